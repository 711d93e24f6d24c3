#include <algorithm>
#include <array>
#include <cmath>

#include "Passes.h"

namespace platform::tess {

namespace {

constexpr double kSecondLookEnlargement = 1.75;
// Where a line runs a custom phrase together, the sizes it is read at again, relative to the first.
constexpr std::array<double, 2> kRunTogetherRereadScales{0.8, 0.65};

std::string withoutSpaces(std::string text) {
    std::erase(text, ' ');
    return text;
}

// The custom phrase of several words that the text spells only with its spaces left out, as the
// engine reads narrowly set words ("OnCally" for "On Call"); empty when there is none.
std::string runTogetherPhrase(const std::string& text, const std::vector<std::string>& customWords) {
    for (const auto& phrase : customWords) {
        if (phrase.find(' ') == std::string::npos || text.find(phrase) != std::string::npos) continue;
        if (withoutSpaces(text).find(withoutSpaces(phrase)) != std::string::npos) return phrase;
    }
    return {};
}

}  // namespace

// Another reading of each doubtful line: cut out with a margin, enlarged, read as a single line.
// A line that runs a custom phrase together is read again smaller instead, however sure the
// engine was: it tells a narrow word gap from letter spacing by the letters' size, and sets the
// space at a smaller size. A reading that then spells the phrase as given is taken as the
// better one, as the custom words ask.
void takeSecondLook(Engine& engine, const Study& studied, double scale, const Image& image, float sure,
                    bool choices, const std::vector<std::string>& customWords, std::vector<Line>& lines) {
    const double toWork = studied.workToSource;
    for (auto& line : lines) {
        const Reading first = line.readings.front();
        const std::string phrase = runTogetherPhrase(first.text, customWords);
        if (first.confidence >= sure && phrase.empty()) continue;
        const int margin = std::max(2, static_cast<int>(line.box.height * toWork / 4));
        const PixelRect area{static_cast<int>(line.box.x * toWork) - margin, static_cast<int>(line.box.y * toWork) - margin,
                             static_cast<int>(std::ceil(line.box.width * toWork)) + 2 * margin,
                             static_cast<int>(std::ceil(line.box.height * toWork)) + 2 * margin};
        const GreyImage piece = cropped(studied.normalised.grey, area);
        if (piece.width == 0 || piece.height == 0) continue;
        auto readAt = [&](double factor) -> std::optional<Reading> {
            const Frame frame{factor * toWork, std::max(area.x, 0) / toWork, std::max(area.y, 0) / toWork};
            const EngineCall call{tesseract::PSM_SINGLE_LINE, resolutionAt(frame.scale), false, choices, 0};
            auto again = engine.read(withBorder(scaled(piece, factor), kBorder), call, frame, image);
            if (again.empty()) return std::nullopt;
            return std::move(again.front().readings.front());
        };
        if (!phrase.empty()) {
            std::optional<Reading> spaced;
            for (const double smaller : kRunTogetherRereadScales) {
                spaced = readAt(scale * smaller);
                if (spaced && spaced->text.find(phrase) != std::string::npos) break;
                spaced.reset();
            }
            if (spaced) {
                spaced->confidence = std::max(spaced->confidence, first.confidence);
                line.readings.insert(line.readings.begin(), std::move(*spaced));
                continue;
            }
        }
        if (first.confidence >= sure) continue;
        if (auto reading = readAt(scale * kSecondLookEnlargement)) line.readings.push_back(std::move(*reading));
    }
}

}  // namespace platform::tess

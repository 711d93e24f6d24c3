#include "Lines.h"

#include <algorithm>

namespace platform::tess {

namespace {

// This many digits in a row may be a time whose separators were lost.
constexpr int kRunTogetherDigits = 3;

}  // namespace

std::string digitsOf(std::string text) {
    std::erase_if(text, [](unsigned char c) { return std::isdigit(c) == 0; });
    return text;
}

bool hasDigitRun(const std::string& text) {
    int run = 0;
    for (const unsigned char c : text) {
        run = std::isdigit(c) != 0 ? run + 1 : 0;
        if (run >= kRunTogetherDigits) return true;
    }
    return false;
}

bool sameLine(const PixelRect& a, const PixelRect& b) {
    const int w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const int h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    if (w <= 0 || h <= 0) return false;
    const long long larger = std::max(static_cast<long long>(a.width) * a.height, static_cast<long long>(b.width) * b.height);
    return 5LL * w * h >= 4 * larger;
}

bool inside(const PixelRect& inner, const PixelRect& outer) {
    const int cx = inner.x + inner.width / 2;
    const int cy = inner.y + inner.height / 2;
    return cx >= outer.x && cx < outer.x + outer.width && cy >= outer.y && cy < outer.y + outer.height;
}

void merge(std::vector<Line>& lines, std::vector<Line> others) {
    for (auto& other : others) {
        if (other.readings.front().confidence < kOtherImageMinConfidence) continue;
        const std::string& text = other.readings.front().text;
        const bool known = std::any_of(lines.begin(), lines.end(), [&](const Line& line) {
            return std::any_of(line.readings.begin(), line.readings.end(), [&](const Reading& r) { return r.text == text; });
        });
        if (known) continue;
        const auto same = std::find_if(lines.begin(), lines.end(), [&](const Line& line) { return sameLine(line.box, other.box); });
        if (same == lines.end()) {
            lines.push_back(std::move(other));
        } else {
            same->readings.push_back(std::move(other.readings.front()));
        }
    }
}

void sortInReadingOrder(std::vector<Line>& lines) {
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.box.y < b.box.y; });
    std::size_t rowStart = 0;
    while (rowStart < lines.size()) {
        const PixelRect& first = lines[rowStart].box;
        std::size_t rowEnd = rowStart + 1;
        while (rowEnd < lines.size() && lines[rowEnd].box.y + lines[rowEnd].box.height / 2 <= first.y + first.height) {
            ++rowEnd;
        }
        std::stable_sort(lines.begin() + static_cast<std::ptrdiff_t>(rowStart),
                         lines.begin() + static_cast<std::ptrdiff_t>(rowEnd),
                         [](const Line& a, const Line& b) { return a.box.x < b.box.x; });
        rowStart = rowEnd;
    }
}

std::vector<std::string> candidatesOf(Line& line, int wanted) {
    std::stable_sort(line.readings.begin(), line.readings.end(),
                     [](const Reading& a, const Reading& b) { return a.confidence > b.confidence; });
    std::vector<std::string> candidates;
    auto add = [&](const std::string& text) {
        if (static_cast<int>(candidates.size()) < wanted &&
            std::find(candidates.begin(), candidates.end(), text) == candidates.end()) {
            candidates.push_back(text);
        }
    };
    for (const auto& reading : line.readings) add(reading.text);
    for (const auto& text : line.runnersUp) add(text);
    return candidates;
}

}  // namespace platform::tess

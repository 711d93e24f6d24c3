#include "Engine.h"

#include <omp.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>

#include "LineText.h"

namespace platform::tess {

namespace {

// A letter's second choice is offered when it costs at most this much more than the first.
constexpr float kRunnerUpCostGap = 8.0f;

struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};
using EngineText = std::unique_ptr<char, TextDeleter>;

std::string withoutTrailingBreaks(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

PixelRect toSource(const Frame& frame, int left, int top, int right, int bottom, int width, int height) {
    auto x = [&](int v) { return frame.originX + (v - kBorder) / frame.scale; };
    auto y = [&](int v) { return frame.originY + (v - kBorder) / frame.scale; };
    const int x0 = std::clamp(static_cast<int>(std::floor(x(left))), 0, width);
    const int y0 = std::clamp(static_cast<int>(std::floor(y(top))), 0, height);
    const int x1 = std::clamp(static_cast<int>(std::ceil(x(right))), x0, width);
    const int y1 = std::clamp(static_cast<int>(std::ceil(y(bottom))), y0, height);
    return {x0, y0, x1 - x0, y1 - y0};
}

bool isDashLike(const char* text) {
    const std::string_view t(text);
    return t == "-" || t == "_" || t == "\u2013" || t == "\u2014";
}

// Whether the engine image shows any dark pixel inside the box.
bool hasInk(const GreyImage& image, int left, int top, int right, int bottom) {
    for (int y = std::max(top, 0); y < std::min(bottom, image.height); ++y) {
        for (int x = std::max(left, 0); x < std::min(right, image.width); ++x) {
            if (image.at(x, y) < 128) return true;
        }
    }
    return false;
}

// The engine's letters of the line the iterator stands on, with their boxes and, when the
// engine kept them, its other choices per letter. In wide gaps between words the engine now and
// then reports a dash where there is nothing; a dash without ink under it is left out.
std::vector<WordReading> lettersOfLine(const tesseract::ResultIterator& line, const GreyImage& image) {
    std::vector<WordReading> words;
    tesseract::ResultIterator word(line);
    do {
        WordReading letters;
        tesseract::ResultIterator symbol(word);
        do {
            EngineText text(symbol.GetUTF8Text(tesseract::RIL_SYMBOL));
            if (!text) continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            symbol.BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom);
            const bool phantom = isDashLike(text.get()) && !hasInk(image, left, top, right, bottom);
            letters.push_back({text.get(), right - left, bottom - top, {}, phantom});
        } while (!symbol.IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL) &&
                 symbol.Next(tesseract::RIL_SYMBOL));
        // The engine's choices per time step; blanks stand between words. They are used only
        // when they line up with the letters one to one.
        if (const auto* steps = word.GetBestLSTMSymbolChoices()) {
            std::vector<const std::vector<std::pair<const char*, float>>*> lettersSteps;
            for (const auto& step : *steps) {
                if (!step.empty() && std::string_view(step.front().first) != " ") lettersSteps.push_back(&step);
            }
            bool aligned = lettersSteps.size() == letters.size();
            for (std::size_t i = 0; aligned && i < letters.size(); ++i) {
                aligned = letters[i].text == lettersSteps[i]->front().first;
            }
            for (std::size_t i = 0; aligned && i < letters.size(); ++i) {
                const auto& step = *lettersSteps[i];
                for (std::size_t c = 1; c < step.size(); ++c) {
                    letters[i].alternatives.emplace_back(step[c].first, step[c].second - step.front().second);
                }
            }
        }
        words.push_back(std::move(letters));
    } while (!word.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) && word.Next(tesseract::RIL_WORD));
    return words;
}

// The words of the line the iterator stands on, given the line's letters word by word as
// lettersOfLine reads them: each with its box and its letters but the phantom ones. Words the
// engine gives no box are left out.
std::vector<EngineWord> wordsOfLine(const tesseract::ResultIterator& line, const std::vector<WordReading>& words) {
    std::vector<EngineWord> found;
    tesseract::ResultIterator word(line);
    for (const auto& letters : words) {
        EngineWord seen;
        for (const auto& letter : letters) {
            if (!letter.phantom) seen.text += letter.text;
        }
        EngineBox& box = seen.box;
        if (word.BoundingBox(tesseract::RIL_WORD, &box.left, &box.top, &box.right, &box.bottom)) {
            found.push_back(std::move(seen));
        }
        if (word.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) || !word.Next(tesseract::RIL_WORD)) break;
    }
    return found;
}

// Hands a prepared grey image to the engine and reads its text lines, in the engine's order.
std::vector<EngineLine> recogniseLines(tesseract::TessBaseAPI& api, const GreyImage& prepared, const EngineCall& call) {
    std::vector<EngineLine> lines;
    api.SetPageSegMode(call.mode);
    api.SetImage(prepared.pixels.data(), prepared.width, prepared.height, 1, prepared.width);
    api.SetSourceResolution(call.resolution);
    if (api.Recognize(nullptr) != 0) return lines;
    std::unique_ptr<tesseract::ResultIterator> iterator(api.GetIterator());
    if (!iterator) return lines;
    do {
        EngineText raw(iterator->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (!raw) continue;
        std::string text = withoutTrailingBreaks(raw.get());
        if (isBlank(text)) continue;
        EngineLine line;
        if (!iterator->BoundingBox(tesseract::RIL_TEXTLINE, &line.left, &line.top, &line.right, &line.bottom)) continue;
        auto letters = lettersOfLine(*iterator, prepared);
        auto words = wordsOfLine(*iterator, letters);
        for (const auto& word : words) {
            if (hasDigitRun(word.text)) line.digitRuns.push_back(word.box);
        }
        if (spell(letters) == text) {
            dropPhantoms(letters);
            settleDashes(letters);
            text = spell(letters);
            if (text.empty()) continue;
            if (call.runnersUp > 0) line.runnersUp = runnersUp(letters, call.runnersUp, kRunnerUpCostGap);
            // The words as spelt now, when each still has its box.
            std::erase_if(words, [](const EngineWord& word) { return word.text.empty(); });
            if (words.size() == letters.size()) {
                for (std::size_t i = 0; i < words.size(); ++i) words[i].text = spell({letters[i]});
                line.words = std::move(words);
            }
        }
        line.text = std::move(text);
        line.confidence = iterator->Confidence(tesseract::RIL_TEXTLINE);
        lines.push_back(std::move(line));
    } while (iterator->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

// The engine's lines placed in the caller's image.
std::vector<Line> placed(const std::vector<EngineLine>& engineLines, const Frame& frame, const Image& source) {
    std::vector<Line> lines;
    for (const auto& engineLine : engineLines) {
        Line line;
        line.box = toSource(frame, engineLine.left, engineLine.top, engineLine.right, engineLine.bottom, source.width(),
                            source.height());
        std::vector<Word> words;
        for (const auto& word : engineLine.words) {
            const auto& b = word.box;
            words.push_back({word.text, toSource(frame, b.left, b.top, b.right, b.bottom, source.width(), source.height())});
        }
        line.readings.push_back({engineLine.text, engineLine.confidence, std::move(words)});
        line.runnersUp = engineLine.runnersUp;
        for (const auto& run : engineLine.digitRuns) {
            line.digitRuns.push_back(toSource(frame, run.left, run.top, run.right, run.bottom, source.width(), source.height()));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

int resolutionAt(double scale) { return std::max(70, static_cast<int>(std::lround(kCaptureResolution * scale))); }

std::vector<Line> Engine::read(const GreyImage& prepared, const EngineCall& call, const Frame& frame, const Image& source) {
    const std::uint64_t key = RecentAnswers::keyOf(prepared);
    if (const auto* known = answers_.find(key, prepared, call)) return placed(*known, frame, source);
    if (call.choices != choices_) {
        api_->SetVariable("lstm_choice_mode", call.choices ? "2" : "0");
        choices_ = call.choices;
    }
    if (call.localThreshold != localThreshold_) {
        api_->SetVariable("thresholding_method", call.localThreshold ? "2" : "0");
        localThreshold_ = call.localThreshold;
    }
    auto lines = recogniseLines(*api_, prepared, call);
    auto result = placed(lines, frame, source);
    answers_.add(key, prepared, call, std::move(lines));
    return result;
}

void keepRecognitionOnThisThread() {
    omp_set_max_active_levels(0);
    omp_set_num_threads(1);
}

}  // namespace platform::tess

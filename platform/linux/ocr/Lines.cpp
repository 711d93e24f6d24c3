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

std::vector<PixelRect> rowsOfMarks(std::vector<PixelRect> marks) {
    std::sort(marks.begin(), marks.end(), [](const PixelRect& a, const PixelRect& b) { return a.x < b.x; });
    std::vector<PixelRect> rows;
    std::vector<int> members;
    for (const auto& mark : marks) {
        bool joined = false;
        for (std::size_t r = 0; r < rows.size() && !joined; ++r) {
            PixelRect& row = rows[r];
            const int overlap = std::min(row.y + row.height, mark.y + mark.height) - std::max(row.y, mark.y);
            const int gap = mark.x - (row.x + row.width);
            if (2 * overlap < std::min(row.height, mark.height) || gap > std::max(row.height, mark.height)) continue;
            row = around(row, mark);
            ++members[r];
            joined = true;
        }
        if (!joined) {
            rows.push_back(mark);
            members.push_back(1);
        }
    }
    std::vector<PixelRect> text;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (members[r] >= 2 || rows[r].width >= 2 * rows[r].height) text.push_back(rows[r]);
    }
    return text;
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

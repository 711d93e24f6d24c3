#pragma once

// The lines of one reading, as the passes of a reading (see TesseractRecognizer.cpp) build them up:
// each pass adds readings to the lines before it or lines of their own. Boxes stand in the
// caller's pixels.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Image.h"

namespace platform::tess {

// Readings of other images than the first (the plain grey levels, a row read alone) that the
// engine is less sure of are left out: on textures they are mostly noise.
constexpr float kOtherImageMinConfidence = 50.0f;

// A word of a reading and where it stands.
struct Word {
    std::string text;
    PixelRect box;
};

struct Reading {
    std::string text;
    float confidence = 0;
    std::vector<Word> words;   // `text` word by word, when known
};

struct Line {
    PixelRect box;                       // in the caller's image
    std::vector<Reading> readings;       // every reading of this line, best first once sorted
    std::vector<std::string> runnersUp;  // the first reading with one doubtful letter changed
    std::vector<PixelRect> digitRuns;    // its words the engine read as runs of digits
};

// Whether the text holds a run of digits as long as a time whose separators were lost ("1207").
bool hasDigitRun(const std::string& text);
// The text's digits alone.
std::string digitsOf(std::string text);

// Whether two boxes share a pixel.
inline bool meets(const PixelRect& a, const PixelRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}
// The box around both.
inline PixelRect around(const PixelRect& a, const PixelRect& b) {
    const int x = std::min(a.x, b.x);
    const int y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.width, b.x + b.width) - x, std::max(a.y + a.height, b.y + b.height) - y};
}

// Whether two boxes frame the same text: their overlap covers most of the larger one.
bool sameLine(const PixelRect& a, const PixelRect& b);
// Whether the middle of `inner` lies inside `outer`.
bool inside(const PixelRect& inner, const PixelRect& outer);

// The rows that marks (letters, or groups of them) make: marks of about one height that stand side
// by side, no further apart than they are high (a word space; a UI's items stand further apart).
// A row of one mark counts only when it is as wide as a word (a word or a timer grown together).
std::vector<PixelRect> rowsOfMarks(std::vector<PixelRect> marks);

// Adds the sure lines read from another image: a further reading of the line it frames alike,
// or else a line of its own (a part of a line, or a line the first reading missed or saw in
// pieces), unless some line already reads so.
void merge(std::vector<Line>& lines, std::vector<Line> others);

// Lines in reading order: rows from top to bottom, each row from left to right. A line belongs
// to a row when its vertical middle lies within the row's first line. `boxOf` gives an item's box.
template <typename Item, typename BoxOf>
void sortInReadingOrder(std::vector<Item>& lines, BoxOf boxOf) {
    std::stable_sort(lines.begin(), lines.end(), [&](const Item& a, const Item& b) { return boxOf(a).y < boxOf(b).y; });
    std::size_t rowStart = 0;
    while (rowStart < lines.size()) {
        const PixelRect first = boxOf(lines[rowStart]);
        std::size_t rowEnd = rowStart + 1;
        while (rowEnd < lines.size() && boxOf(lines[rowEnd]).y + boxOf(lines[rowEnd]).height / 2 <= first.y + first.height) {
            ++rowEnd;
        }
        std::stable_sort(lines.begin() + static_cast<std::ptrdiff_t>(rowStart),
                         lines.begin() + static_cast<std::ptrdiff_t>(rowEnd),
                         [&](const Item& a, const Item& b) { return boxOf(a).x < boxOf(b).x; });
        rowStart = rowEnd;
    }
}
inline void sortInReadingOrder(std::vector<Line>& lines) {
    sortInReadingOrder(lines, [](const Line& line) { return line.box; });
}

// The line's distinct readings, surest first, then the engine's runners-up, at most `wanted`.
std::vector<std::string> candidatesOf(Line& line, int wanted);

}  // namespace platform::tess

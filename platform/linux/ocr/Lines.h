#pragma once

// The lines of one reading, as the passes of a reading (see TesseractRecognizer.cpp) build them up:
// each pass adds readings to the lines before it or lines of their own. Boxes stand in the
// caller's pixels.

#include <string>
#include <vector>

#include "platform/Image.h"

namespace platform::tess {

// Readings of other images than the first (the plain grey levels, a row read alone) that the
// engine is less sure of are left out: on textures they are mostly noise.
constexpr float kOtherImageMinConfidence = 50.0f;

struct Reading {
    std::string text;
    float confidence = 0;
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

// Whether two boxes frame the same text: their overlap covers most of the larger one.
bool sameLine(const PixelRect& a, const PixelRect& b);
// Whether the middle of `inner` lies inside `outer`.
bool inside(const PixelRect& inner, const PixelRect& outer);

// Adds the sure lines read from another image: a further reading of the line it frames alike,
// or else a line of its own (a part of a line, or a line the first reading missed or saw in
// pieces), unless some line already reads so.
void merge(std::vector<Line>& lines, std::vector<Line> others);

// Lines in reading order: rows from top to bottom, each row from left to right. A line belongs
// to a row when its vertical middle lies within the row's first line.
void sortInReadingOrder(std::vector<Line>& lines);

// The line's distinct readings, surest first, then the engine's runners-up, at most `wanted`.
std::vector<std::string> candidatesOf(Line& line, int wanted);

}  // namespace platform::tess

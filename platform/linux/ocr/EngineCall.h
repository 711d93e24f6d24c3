#pragma once

// What is handed to the engine besides the image, and what it answers: plain data, shared by the
// engine and the memory of its answers.

#include <tesseract/publictypes.h>

#include <string>
#include <vector>

namespace platform::tess {

// Captures are taken at twice the window's size in points (72 per inch).
constexpr int kCaptureResolution = 144;

// Everything besides the image that shapes the engine's answer.
struct EngineCall {
    tesseract::PageSegMode mode = tesseract::PSM_SPARSE_TEXT;
    int resolution = kCaptureResolution;
    bool localThreshold = false;   // Sauvola instead of the engine's default Otsu
    bool choices = false;          // the engine keeps its choices per letter
    int runnersUp = 0;
    bool operator==(const EngineCall&) const = default;
};

// The resolution to tell the engine of an image scaled by `scale` from a capture.
int resolutionAt(double scale);

// A box in the engine image's pixels.
struct EngineBox {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// A word of a line as the engine reads it.
struct EngineWord {
    EngineBox box;
    std::string text;
};

// A line as the engine reads it, boxed in the engine image's pixels.
struct EngineLine {
    int left = 0, top = 0, right = 0, bottom = 0;
    std::string text;
    float confidence = 0;
    std::vector<std::string> runnersUp;
    std::vector<EngineBox> digitRuns;
    std::vector<EngineWord> words;   // the words `text` is spelt of, when the engine boxed each
};

}  // namespace platform::tess

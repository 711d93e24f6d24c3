#pragma once

// Where text may stand, told cheaply and without the engine: the pixels that stand out from the
// mean of their neighbourhood by as much as letters do from their ground, darker or lighter. Text
// is made of them; flat fills, gradients and soft pictures have none, so what moves behind text
// (a video under a translucent bar) leaves the text's ink as it was.

#include <cstdint>
#include <vector>

#include "platform/Image.h"

namespace platform::tess {

// A pixel's ink: none, dark or light.
enum InkClass : std::uint8_t { kGround = 0, kDarkInk = 1, kLightInk = 2 };

// The ink of an image, pixel by pixel, at full or at half size (`step` caller pixels a side),
// with the pixels' grey levels.
struct InkMap {
    int width = 0;
    int height = 0;
    int step = 1;
    std::vector<std::uint8_t> classes;   // InkClass per pixel
    std::vector<std::uint8_t> levels;    // luminance per pixel

    InkMap() = default;
    // The image's levels, all of it ground until classified.
    InkMap(const Image& image, int step);
    std::uint8_t at(int x, int y) const { return classes[static_cast<std::size_t>(y) * width + x]; }
    std::uint8_t& at(int x, int y) { return classes[static_cast<std::size_t>(y) * width + x]; }
    // The map's pixels under a rectangle of caller pixels (clipped to the map).
    PixelRect under(const PixelRect& callerPixels) const;
};

// The luminance of the map pixels (`step` caller pixels a side) in `rows`, in map pixels: the
// mean of the caller pixels each stands for, row by row into `out`, `outStride` apart.
void levelsOf(const Image& image, int step, const PixelRect& rows, std::uint8_t* out, int outStride);

// A pixel is ink when it stands kInkContrast grey levels from the mean of the square
// kInkNeighbourhood around it each way (in the map's pixels): letters on their ground do, the rims
// of soft shapes do not. So where the levels within a neighbourhood lie no further apart than
// kInkContrast, all is ground.
constexpr int kInkNeighbourhood = 16;
constexpr int kInkContrast = 40;

// Classes the pixels of the parts (in the map's pixels) by the map's levels.
void classify(const std::vector<PixelRect>& parts, InkMap& map);

// Whether ink of this class (dark or light) stands within one pixel of (x, y).
bool inkNear(const InkMap& map, int x, int y, std::uint8_t inkClass);

// Rows of marks in `area` (in the map's pixels) that look like text: groups of ink of a letter's
// height in rows (Lines.h, rowsOfMarks). In caller pixels.
std::vector<PixelRect> textRows(const InkMap& map, const PixelRect& area);

}  // namespace platform::tess

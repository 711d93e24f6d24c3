#include "Ink.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>

#include "Lines.h"

namespace platform::tess {

namespace {

// Groups of ink that may be letters: as high as these (in the map's pixels at full size; half
// at half size), no wider than this many times their height.
constexpr int kMinLetterHeight = 8;
constexpr int kMaxLetterHeight = 120;
constexpr int kMaxLetterAspect = 12;

// The boxes of the groups of 4-connected pixels of one class within `area`.
std::vector<PixelRect> groups(const InkMap& map, const PixelRect& area, std::uint8_t inkClass) {
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(area.width) * area.height, 0);
    std::vector<PixelRect> boxes;
    std::vector<int> stack;
    const auto index = [&](int x, int y) { return static_cast<std::size_t>(y - area.y) * area.width + (x - area.x); };
    for (int y0 = area.y; y0 < area.y + area.height; ++y0) {
        for (int x0 = area.x; x0 < area.x + area.width; ++x0) {
            if (map.at(x0, y0) != inkClass || seen[index(x0, y0)]) continue;
            seen[index(x0, y0)] = 1;
            stack.assign(1, y0 * map.width + x0);
            PixelRect box{x0, y0, 1, 1};
            while (!stack.empty()) {
                const int x = stack.back() % map.width;
                const int y = stack.back() / map.width;
                stack.pop_back();
                box = around(box, {x, y, 1, 1});
                const auto visit = [&](int nx, int ny) {
                    if (nx < area.x || ny < area.y || nx >= area.x + area.width || ny >= area.y + area.height) return;
                    if (map.at(nx, ny) != inkClass || seen[index(nx, ny)]) return;
                    seen[index(nx, ny)] = 1;
                    stack.push_back(ny * map.width + nx);
                };
                visit(x - 1, y);
                visit(x + 1, y);
                visit(x, y - 1);
                visit(x, y + 1);
            }
            boxes.push_back(box);
        }
    }
    return boxes;
}

}  // namespace

void levelsOf(const Image& image, int step, const PixelRect& rows, std::uint8_t* out, int outStride) {
    const std::uint8_t* rgba = image.rgba().data();
    const std::size_t stride = static_cast<std::size_t>(image.width()) * 4;
    const auto luma = [](const std::uint8_t* c) { return 77 * c[0] + 150 * c[1] + 29 * c[2]; };
    for (int y = 0; y < rows.height; ++y, out += outStride) {
        const std::uint8_t* row = rgba + static_cast<std::size_t>(step * (rows.y + y)) * stride +
                                  static_cast<std::size_t>(step * rows.x) * 4;
        if (step == 1) {
            for (int x = 0; x < rows.width; ++x) out[x] = static_cast<std::uint8_t>((luma(row + 4 * x) + 128) >> 8);
            continue;
        }
        const std::uint8_t* below = row + stride;
        int x = 0;
#if defined(__SSE2__)
        // Two map pixels from each 16 bytes of the two rows, summed and weighed exactly as below.
        const __m128i zero = _mm_setzero_si128();
        const __m128i weights = _mm_setr_epi16(77, 150, 29, 0, 77, 150, 29, 0);
        const __m128i rounding = _mm_set1_epi32(512);
        for (; x + 2 <= rows.width; x += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8 * x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + 8 * x));
            const __m128i left = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            const __m128i right = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
            // Each map pixel's four channel sums, side by side, then weighed and added up.
            const __m128i sums = _mm_add_epi16(_mm_unpacklo_epi64(left, right), _mm_unpackhi_epi64(left, right));
            const __m128i weighed = _mm_madd_epi16(sums, weights);
            const __m128i level =
                _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(weighed, _mm_srli_epi64(weighed, 32)), rounding), 10);
            out[x] = static_cast<std::uint8_t>(_mm_cvtsi128_si32(level));
            out[x + 1] = static_cast<std::uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(level, 8)));
        }
#endif
        for (; x < rows.width; ++x) {
            // The four pixels' channels summed, then weighed: the sum of their luminances.
            const std::uint8_t* a = row + 8 * x;
            const std::uint8_t* b = below + 8 * x;
            const int red = a[0] + a[4] + b[0] + b[4];
            const int green = a[1] + a[5] + b[1] + b[5];
            const int blue = a[2] + a[6] + b[2] + b[6];
            out[x] = static_cast<std::uint8_t>((77 * red + 150 * green + 29 * blue + 512) >> 10);
        }
    }
}

InkMap::InkMap(const Image& image, int pixelStep)
    : width(image.width() / pixelStep), height(image.height() / pixelStep), step(pixelStep) {
    classes.assign(static_cast<std::size_t>(width) * height, kGround);
    levels.assign(classes.size(), 0);
    levelsOf(image, step, {0, 0, width, height}, levels.data(), width);
}

PixelRect InkMap::under(const PixelRect& callerPixels) const {
    const int x0 = callerPixels.x / step;
    const int y0 = callerPixels.y / step;
    const int x1 = (callerPixels.x + callerPixels.width + step - 1) / step;
    const int y1 = (callerPixels.y + callerPixels.height + step - 1) / step;
    return clippedRect({x0, y0, x1 - x0, y1 - y0}, width, height);
}

void classify(const std::vector<PixelRect>& parts, InkMap& map) {
    if (parts.empty()) return;
    PixelRect area = parts.front();
    for (const auto& part : parts) area = around(area, part);
    // The levels of the parts and their neighbourhood, summed from the corner.
    const PixelRect seen = clippedRect({area.x - kInkNeighbourhood, area.y - kInkNeighbourhood, area.width + 2 * kInkNeighbourhood,
                                        area.height + 2 * kInkNeighbourhood},
                                       map.width, map.height);
    const int w = seen.width;
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(w + 1) * (seen.height + 1), 0);
    for (int y = 0; y < seen.height; ++y) {
        std::uint32_t row = 0;
        const std::uint8_t* levels = &map.levels[static_cast<std::size_t>(seen.y + y) * map.width + seen.x];
        std::uint32_t* above = &sums[static_cast<std::size_t>(y) * (w + 1) + 1];
        std::uint32_t* here = above + (w + 1);
        for (int x = 0; x < w; ++x) {
            row += levels[x];
            here[x] = above[x] + row;
        }
    }
    const auto sumTo = [&](int x, int y) { return sums[static_cast<std::size_t>(y) * (w + 1) + x]; };
    for (const auto& part : parts) {
        for (int y = part.y; y < part.y + part.height; ++y) {
            const int y0 = std::max(0, y - seen.y - kInkNeighbourhood);
            const int y1 = std::min(seen.height, y - seen.y + kInkNeighbourhood + 1);
            for (int x = part.x; x < part.x + part.width; ++x) {
                const int x0 = std::max(0, x - seen.x - kInkNeighbourhood);
                const int x1 = std::min(w, x - seen.x + kInkNeighbourhood + 1);
                const int count = (x1 - x0) * (y1 - y0);
                const int sum = static_cast<int>(sumTo(x1, y1) - sumTo(x0, y1) - sumTo(x1, y0) + sumTo(x0, y0));
                const std::size_t at = static_cast<std::size_t>(y) * map.width + x;
                const int difference = map.levels[at] * count - sum;
                map.classes[at] = difference < -kInkContrast * count   ? kDarkInk
                                  : difference > kInkContrast * count ? kLightInk
                                                                      : kGround;
            }
        }
    }
}

bool inkNear(const InkMap& map, int x, int y, std::uint8_t inkClass) {
    for (int ny = std::max(0, y - 1); ny <= std::min(map.height - 1, y + 1); ++ny) {
        for (int nx = std::max(0, x - 1); nx <= std::min(map.width - 1, x + 1); ++nx) {
            if (map.at(nx, ny) == inkClass) return true;
        }
    }
    return false;
}

std::vector<PixelRect> textRows(const InkMap& map, const PixelRect& area) {
    const int minHeight = std::max(2, kMinLetterHeight / map.step);
    const int maxHeight = kMaxLetterHeight / map.step;
    std::vector<PixelRect> marks;
    for (const std::uint8_t inkClass : {kDarkInk, kLightInk}) {
        for (const auto& box : groups(map, area, inkClass)) {
            if (box.height >= minHeight && box.height <= maxHeight && box.width <= kMaxLetterAspect * box.height) {
                marks.push_back(box);
            }
        }
    }
    std::vector<PixelRect> found;
    for (const auto& row : rowsOfMarks(std::move(marks))) {
        found.push_back({map.step * row.x, map.step * row.y, map.step * row.width, map.step * row.height});
    }
    return found;
}

}  // namespace platform::tess

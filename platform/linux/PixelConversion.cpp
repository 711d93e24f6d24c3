#include "platform/linux/PixelConversion.h"

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace platform::x11 {

namespace {

constexpr std::uintptr_t kHugePage = 2u << 20;

// Makes `buffer` ready for `size` bytes. A buffer that has the room already is given that size
// and written over in place (true). Otherwise it is emptied with room to be filled by appending
// (false): nothing is written twice. A new one mapped apart (a large window's pixels at twice
// their size) is offered to the kernel for huge pages first: filling it then costs a few page
// faults instead of thousands, and in a virtual machine each fault costs microseconds.
bool makeRoom(std::vector<std::uint8_t>& buffer, std::size_t size) {
    if (buffer.capacity() >= size) {
        buffer.resize(size);
        return true;
    }
    buffer = {};
    buffer.reserve(size);
    if (size >= kMappedApartBytes) {
        const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
        const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
        // Only advice: where huge pages are off or cannot be had, nothing changes.
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
    return false;
}

// One colour channel of a pixel value: where its bits are, and a table from its value to 0..255.
class Channel {
public:
    static std::optional<Channel> fromMask(std::uint32_t mask) {
        if (mask == 0) return std::nullopt;
        const int shift = std::countr_zero(mask);
        const int bits = std::popcount(mask);
        if (bits > 16 || std::countr_one(mask >> shift) != bits) return std::nullopt;   // contiguous only
        Channel channel;
        channel.mask_ = mask;
        channel.shift_ = shift;
        const std::uint32_t maximum = (1u << bits) - 1;
        channel.table_.resize(maximum + 1);
        for (std::uint32_t value = 0; value <= maximum; ++value) {
            channel.table_[value] = static_cast<std::uint8_t>((value * 255 + maximum / 2) / maximum);
        }
        return channel;
    }

    std::uint8_t operator()(std::uint32_t pixel) const { return table_[(pixel & mask_) >> shift_]; }

private:
    std::uint32_t mask_ = 0;
    int shift_ = 0;
    std::vector<std::uint8_t> table_;
};

std::uint32_t readPixel(const std::uint8_t* p, int bytesPerPixel, bool mostSignificantFirst) {
    std::uint32_t value = 0;
    if (mostSignificantFirst) {
        for (int i = 0; i < bytesPerPixel; ++i) value = (value << 8) | p[i];
    } else {
        for (int i = bytesPerPixel - 1; i >= 0; --i) value = (value << 8) | p[i];
    }
    return value;
}

// For each target position along one axis, the source positions it draws from and their
// weights in 1/2^14, summing to exactly 2^14.
struct Kernel {
    static constexpr int kOne = 1 << 14;
    std::vector<std::size_t> first;   // index into taps of each target position's first tap
    std::vector<int> index;
    std::vector<int> weight;

    Kernel(int sourceSize, int targetSize) {
        const double scale = static_cast<double>(targetSize) / sourceSize;
        const double radius = std::max(1.0, 1.0 / scale);   // a wider tent averages when shrinking
        first.reserve(targetSize + 1);
        for (int target = 0; target < targetSize; ++target) {
            first.push_back(index.size());
            const double centre = (target + 0.5) / scale - 0.5;
            const int low = static_cast<int>(std::ceil(centre - radius));
            const int high = static_cast<int>(std::floor(centre + radius));
            std::vector<std::pair<int, double>> taps;   // source position (edges repeat), weight
            double total = 0;
            for (int source = low; source <= high; ++source) {
                const double w = std::max(0.0, 1.0 - std::abs(source - centre) / radius);
                if (w <= 0) continue;
                const int clamped = std::clamp(source, 0, sourceSize - 1);
                if (!taps.empty() && taps.back().first == clamped) {
                    taps.back().second += w;
                } else {
                    taps.emplace_back(clamped, w);
                }
                total += w;
            }
            int given = 0;
            std::size_t heaviest = index.size();
            for (const auto& [source, w] : taps) {
                const int fixed = static_cast<int>(std::lround(w / total * kOne));
                if (index.size() == heaviest || fixed > weight[heaviest]) heaviest = index.size();
                index.push_back(source);
                weight.push_back(fixed);
                given += fixed;
            }
            weight[heaviest] += kOne - given;   // the rounding left-over, so that flat colours stay flat
        }
        first.push_back(index.size());
    }
};

std::uint8_t toByte(int fixedValue) {
    return static_cast<std::uint8_t>(std::clamp((fixedValue + Kernel::kOne / 2) >> 14, 0, 255));
}

// Doubling puts each target pixel a quarter of a pixel from its nearest source pixel: it weighs
// 3/4 of that one and 1/4 of the next one outward (the edge pixel itself at the edges), which
// is what the general kernel computes, rounded the same way.
std::uint8_t quarterMix(unsigned near, unsigned far) { return static_cast<std::uint8_t>((3 * near + far + 2) >> 2); }

// out[i] = quarterMix(near[i], far[i]) for `count` bytes, sixteen at a time where the processor
// has SSE2 (every x86-64 does), through byte averages: with m = (near + far) >> 1, the mix is
// (near + m + 1) >> 1 exactly. The processor's average rounds up, so m is its average less the
// odd bit it rounded up.
void mixBytes(const std::uint8_t* near, const std::uint8_t* far, std::uint8_t* out, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 16 <= count; i += 16) {
        const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(near + i));
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(far + i));
        const __m128i halfway = _mm_sub_epi8(_mm_avg_epu8(n, f), _mm_and_si128(_mm_xor_si128(n, f), one));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_avg_epu8(n, halfway));
    }
#endif
    for (; i < count; ++i) out[i] = quarterMix(near[i], far[i]);
}

// Turns the rows of one Z-format image into RGBA rows, one at a time.
class RowConverter {
public:
    // Nothing when the layout is not one of a true-colour visual or the data is shorter than it says.
    static std::optional<RowConverter> of(std::span<const std::uint8_t> data, int width, int height,
                                          const PixelLayout& layout) {
        if (width <= 0 || height <= 0) return std::nullopt;
        if (layout.bitsPerPixel != 16 && layout.bitsPerPixel != 24 && layout.bitsPerPixel != 32) return std::nullopt;
        auto red = Channel::fromMask(layout.redMask);
        auto green = Channel::fromMask(layout.greenMask);
        auto blue = Channel::fromMask(layout.blueMask);
        if (!red || !green || !blue) return std::nullopt;
        const int bytesPerPixel = layout.bitsPerPixel / 8;
        const std::size_t usedPerRow = static_cast<std::size_t>(width) * bytesPerPixel;
        if (layout.bytesPerRow < usedPerRow) return std::nullopt;
        if (data.size() < layout.bytesPerRow * (height - 1) + usedPerRow) return std::nullopt;
        return RowConverter(data, width, layout, std::move(*red), std::move(*green), std::move(*blue));
    }

    // Row y as RGBA, into `out` (4 bytes per pixel).
    void convert(int y, std::uint8_t* out) const {
        const std::uint8_t* in = data_.data() + layout_.bytesPerRow * y;
        if (usual_) {
            int x = 0;
#if defined(__SSE2__)
            // Four pixels at a time: red and blue change places, the unused byte becomes opaque.
            const __m128i low = _mm_set1_epi32(0xFF);
            const __m128i green = _mm_set1_epi32(0xFF00);
            const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
            for (; x + 4 <= width_; x += 4, in += 16, out += 16) {
                const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
                const __m128i swapped = _mm_or_si128(
                    _mm_or_si128(_mm_slli_epi32(_mm_and_si128(pixels, low), 16), _mm_and_si128(pixels, green)),
                    _mm_or_si128(_mm_and_si128(_mm_srli_epi32(pixels, 16), low), opaque));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), swapped);
            }
#endif
            for (; x < width_; ++x, in += 4, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 255;
            }
            return;
        }
        const int bytesPerPixel = layout_.bitsPerPixel / 8;
        for (int x = 0; x < width_; ++x, in += bytesPerPixel, out += 4) {
            const std::uint32_t pixel = readPixel(in, bytesPerPixel, layout_.mostSignificantFirst);
            out[0] = red_(pixel);
            out[1] = green_(pixel);
            out[2] = blue_(pixel);
            out[3] = 255;
        }
    }

private:
    RowConverter(std::span<const std::uint8_t> data, int width, const PixelLayout& layout, Channel red, Channel green,
                 Channel blue)
        : data_(data), width_(width), layout_(layout), red_(std::move(red)), green_(std::move(green)),
          blue_(std::move(blue)),
          // The usual layout of a true-colour screen, byte by byte: blue, green, red, unused.
          usual_(layout.bitsPerPixel == 32 && !layout.mostSignificantFirst && layout.redMask == 0xFF0000 &&
                 layout.greenMask == 0xFF00 && layout.blueMask == 0xFF) {}

    std::span<const std::uint8_t> data_;
    int width_;
    PixelLayout layout_;
    Channel red_;
    Channel green_;
    Channel blue_;
    bool usual_;
};

// Rows are widened first and then mixed down, like the general kernel, but through a ring of
// three widened rows rather than a whole widened image: the doubled picture of a large window
// is the scan's largest buffer already. A row is widened as two rows of its own width, each
// pixel mixed with its left and with its right neighbour (the edge pixel with itself), whose
// pixels are then laid in turn. `rowAt(y)` gives source row y as RGBA, valid until the next call;
// rows are asked for in order. Into `result`, whatever it held.
template <typename RowAt>
void doubleRows(std::vector<std::uint8_t>& result, int width, int height, RowAt rowAt) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const std::size_t wideBytes = rowBytes * 2;
    std::vector<std::uint8_t> ring(wideBytes * 3);
    std::vector<std::uint8_t> towardLeft(rowBytes);
    std::vector<std::uint8_t> towardRight(rowBytes);
    auto wideRow = [&](int y) { return ring.data() + wideBytes * static_cast<std::size_t>(y % 3); };
    auto widen = [&](int y) {
        const std::uint8_t* in = rowAt(y);
        std::copy(in, in + 4, towardLeft.begin());
        mixBytes(in + 4, in, towardLeft.data() + 4, rowBytes - 4);
        mixBytes(in, in + 4, towardRight.data(), rowBytes - 4);
        std::copy(in + rowBytes - 4, in + rowBytes, towardRight.end() - 4);
        std::uint8_t* out = wideRow(y);
        int x = 0;
#if defined(__SSE2__)
        for (; x + 4 <= width; x += 4) {
            const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(towardLeft.data() + 4 * x));
            const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(towardRight.data() + 4 * x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * x), _mm_unpacklo_epi32(left, right));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * x + 16), _mm_unpackhi_epi32(left, right));
        }
#endif
        for (; x < width; ++x) {
            std::memcpy(out + 8 * x, towardLeft.data() + 4 * x, 4);
            std::memcpy(out + 8 * x + 4, towardRight.data() + 4 * x, 4);
        }
    };
    // Each pair of doubled rows is mixed in place, or in a small buffer the processor keeps at
    // hand and then appended.
    const bool inPlace = makeRoom(result, wideBytes * 2 * height);
    std::vector<std::uint8_t> pair(inPlace ? 0 : wideBytes * 2);
    widen(0);
    for (int y = 0; y < height; ++y) {
        if (y + 1 < height) widen(y + 1);   // into the slot of row y - 2, no longer needed
        const std::uint8_t* above = wideRow(std::max(y - 1, 0));
        const std::uint8_t* centre = wideRow(y);
        const std::uint8_t* below = wideRow(std::min(y + 1, height - 1));
        std::uint8_t* upper = inPlace ? result.data() + wideBytes * (2 * y) : pair.data();
        mixBytes(centre, above, upper, wideBytes);
        mixBytes(centre, below, upper + wideBytes, wideBytes);
        if (!inPlace) result.insert(result.end(), pair.begin(), pair.end());
    }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> convertToRgba(std::span<const std::uint8_t> data, int width, int height,
                                                       const PixelLayout& layout) {
    const auto rows = RowConverter::of(data, width, height, layout);
    if (!rows) return std::nullopt;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) rows->convert(y, rgba.data() + static_cast<std::size_t>(width) * 4 * y);
    return rgba;
}

bool convertDoubled(std::span<const std::uint8_t> data, int width, int height, const PixelLayout& layout,
                    std::vector<std::uint8_t>& doubled) {
    const auto rows = RowConverter::of(data, width, height, layout);
    if (!rows) return false;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
    doubleRows(doubled, width, height, [&](int y) {
        rows->convert(y, row.data());
        return row.data();
    });
    return true;
}

std::vector<std::uint8_t> resizeRgba(std::span<const std::uint8_t> rgba, int width, int height, int targetWidth,
                                     int targetHeight) {
    if (width == targetWidth && height == targetHeight) return {rgba.begin(), rgba.end()};
    if (targetWidth == 2 * width && targetHeight == 2 * height) {
        std::vector<std::uint8_t> doubled;
        doubleRows(doubled, width, height, [&](int y) { return rgba.data() + static_cast<std::size_t>(width) * 4 * y; });
        return doubled;
    }
    return resampleRgba(rgba, width, height, targetWidth, targetHeight);
}

PixelRect doubledSource(const PixelRect& part, int width, int height) {
    const int left = std::max(0, part.x / 2 - 1);
    const int top = std::max(0, part.y / 2 - 1);
    const int right = std::min(width, (part.x + part.width - 1) / 2 + 2);
    const int bottom = std::min(height, (part.y + part.height - 1) / 2 + 2);
    return {left, top, right - left, bottom - top};
}

std::vector<std::uint8_t> resampleRgba(std::span<const std::uint8_t> rgba, int width, int height, int targetWidth,
                                       int targetHeight) {
    // Rows first, into an intermediate image of the target width and the source height.
    const Kernel across(width, targetWidth);
    std::vector<std::uint8_t> wide(static_cast<std::size_t>(targetWidth) * height * 4);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = rgba.data() + static_cast<std::size_t>(y) * width * 4;
        std::uint8_t* out = wide.data() + static_cast<std::size_t>(y) * targetWidth * 4;
        for (int x = 0; x < targetWidth; ++x) {
            int sum[4] = {0, 0, 0, 0};
            for (std::size_t tap = across.first[x]; tap < across.first[x + 1]; ++tap) {
                const std::uint8_t* pixel = in + across.index[tap] * 4;
                const int w = across.weight[tap];
                for (int channel = 0; channel < 4; ++channel) sum[channel] += w * pixel[channel];
            }
            for (int channel = 0; channel < 4; ++channel) out[x * 4 + channel] = toByte(sum[channel]);
        }
    }

    // Then columns, a whole row at a time.
    const Kernel down(height, targetHeight);
    const std::size_t rowBytes = static_cast<std::size_t>(targetWidth) * 4;
    std::vector<std::uint8_t> result(rowBytes * targetHeight);
    std::vector<int> sum(rowBytes);
    for (int y = 0; y < targetHeight; ++y) {
        std::fill(sum.begin(), sum.end(), 0);
        for (std::size_t tap = down.first[y]; tap < down.first[y + 1]; ++tap) {
            const std::uint8_t* row = wide.data() + static_cast<std::size_t>(down.index[tap]) * rowBytes;
            const int w = down.weight[tap];
            for (std::size_t i = 0; i < rowBytes; ++i) sum[i] += w * row[i];
        }
        std::uint8_t* out = result.data() + static_cast<std::size_t>(y) * rowBytes;
        for (std::size_t i = 0; i < rowBytes; ++i) out[i] = toByte(sum[i]);
    }
    return result;
}

}  // namespace platform::x11

#include "ViewMemory.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform::tess {

namespace {

// A fingerprint of one tile's pixels: FNV-1a in four lanes, each taking every fourth word of a
// row, so that the processor works on them side by side.
std::uint64_t tilePrint(const Image& image, const PixelRect& tile) {
    const std::size_t rowBytes = static_cast<std::size_t>(tile.width) * 4;
    const std::uint8_t* pixels = image.rgba().data();
    std::uint64_t lanes[4] = {14695981039346656037ULL, 1099511628211ULL, 0x9E3779B97F4A7C15ULL, 0xC2B2AE3D27D4EB4FULL};
    for (int y = tile.y; y < tile.y + tile.height; ++y) {
        const std::uint8_t* p = pixels + (static_cast<std::size_t>(y) * image.width() + tile.x) * 4;
        std::size_t i = 0;
        for (; i + 32 <= rowBytes; i += 32) {
            for (int lane = 0; lane < 4; ++lane) {
                std::uint64_t word;
                std::memcpy(&word, p + i + 8 * lane, 8);
                lanes[lane] = (lanes[lane] ^ word) * 1099511628211ULL;
            }
        }
        for (; i < rowBytes; ++i) lanes[0] = (lanes[0] ^ p[i]) * 1099511628211ULL;
    }
    std::uint64_t hash = lanes[0];
    for (int lane = 1; lane < 4; ++lane) hash = (hash ^ lanes[lane]) * 1099511628211ULL + static_cast<std::uint64_t>(lane);
    return hash;
}

bool levelsDiffer(const InkMap& was, const InkMap& now, const PixelRect& area) {
    for (int y = area.y; y < area.y + area.height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * now.width + area.x;
        if (!std::equal(&now.levels[row], &now.levels[row] + area.width, &was.levels[row])) return true;
    }
    return false;
}

// Text shows at least this share of its box as ink; fainter text, next to none. Its ground is flat
// when nine in ten of the levels in a ring this wide around it lie this close to their median.
constexpr int kLeastInkShare = 20;   // one pixel in
constexpr int kFaintGroundRing = 3;
constexpr int kFlatGround = 12;

bool anyInkNear(const InkMap& map, int x, int y) { return inkNear(map, x, y, kDarkInk) || inkNear(map, x, y, kLightInk); }

// Where what `area` shows in `now` may read differently from what it showed in `was` (the image
// before), in the maps' pixels; nothing when it reads the same. On a ground that stayed, any
// change may: the pixels whose level changed (the whole area when none did at this size). Where
// the ground moved (a picture behind text, or a picture alone), only a change in the shape of the
// ink does: ink in either image with no ink of its kind within a pixel in the other. Opaque text
// over a moving picture keeps its shape while its rims take the picture's colours. Ground is what
// has no ink within a pixel in either image, in the area or a little around it. It moved when a
// share of it changed (looked at in every other pixel of every other row), not a pixel here and
// there: text drawn again a fraction of a pixel off (a centred word whose width changed) changes
// the faintest rims of its letters by a level or two, which on a page that stayed had a meeting
// timer's next digit, drawn small and looked at in half size, go unseen.
std::optional<PixelRect> differenceIn(const InkMap& was, const InkMap& now, const PixelRect& area) {
    constexpr int kGroundAround = 8;
    constexpr long kMovedShare = 16;   // one pixel in, of those looked at
    bool groundMoved = false;
    std::optional<PixelRect> changed;
    std::optional<PixelRect> inkChanged;
    const auto add = [](std::optional<PixelRect>& box, int x, int y) {
        box = box ? around(*box, {x, y, 1, 1}) : PixelRect{x, y, 1, 1};
    };
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
            const std::size_t p = static_cast<std::size_t>(y) * now.width + x;
            if (now.levels[p] == was.levels[p] && now.classes[p] == was.classes[p]) continue;
            add(changed, x, y);
            const std::uint8_t before = was.classes[p];
            const std::uint8_t after = now.classes[p];
            if (before == after) continue;
            if ((after != kGround && !inkNear(was, x, y, after)) || (before != kGround && !inkNear(now, x, y, before))) {
                add(inkChanged, x, y);
            }
        }
    }
    // The ground is looked for around the area too: text can fill a tile.
    const PixelRect nearby = clippedRect({area.x - kGroundAround, area.y - kGroundAround, area.width + 2 * kGroundAround,
                                          area.height + 2 * kGroundAround},
                                         now.width, now.height);
    const long enough = std::max(1L, static_cast<long>((nearby.width + 1) / 2) * ((nearby.height + 1) / 2) / kMovedShare);
    long moved = 0;
    for (int y = nearby.y; y < nearby.y + nearby.height && !groundMoved; y += 2) {
        for (int x = nearby.x; x < nearby.x + nearby.width && !groundMoved; x += 2) {
            const std::size_t p = static_cast<std::size_t>(y) * now.width + x;
            if (now.levels[p] != was.levels[p] && !anyInkNear(was, x, y) && !anyInkNear(now, x, y)) groundMoved = ++moved >= enough;
        }
    }
    if (groundMoved) return inkChanged;
    return changed ? changed : area;
}

}  // namespace

PixelChanges::PixelChanges(const Image& image, int step)
    : columns_((image.width() + kTile - 1) / kTile), rows_((image.height() + kTile - 1) / kTile), ink_(image, step) {
    const std::size_t tiles = static_cast<std::size_t>(columns_) * rows_;
    prints_.resize(tiles);
    lowest_.resize(tiles);
    highest_.resize(tiles);
    inked_.resize(tiles);
    std::vector<std::size_t> all(tiles);
    for (std::size_t index = 0; index < tiles; ++index) {
        all[index] = index;
        prints_[index] = tilePrint(image, tile(index, image));
        measure(index, ink_);
    }
    classifyTiles(all, ink_);
}

void PixelChanges::measure(std::size_t index, const InkMap& map) {
    const PixelRect under = underTile(index, map);
    std::uint8_t low = 255;
    std::uint8_t high = 0;
    int y = under.y;
#if defined(__SSE2__)
    // A whole tile is 16 map pixels wide, or 8 at half size: a row at a time.
    if (under.width == 16 || under.width == 8) {
        __m128i lows = _mm_set1_epi8(static_cast<char>(255));
        __m128i highs = _mm_setzero_si128();
        for (; y < under.y + under.height; ++y) {
            const auto* row = reinterpret_cast<const __m128i*>(&map.levels[static_cast<std::size_t>(y) * map.width + under.x]);
            const __m128i levels = under.width == 16 ? _mm_loadu_si128(row) : _mm_loadl_epi64(row);
            lows = _mm_min_epu8(lows, levels);
            highs = _mm_max_epu8(highs, levels);
        }
        alignas(16) std::uint8_t lowBytes[16];
        alignas(16) std::uint8_t highBytes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(lowBytes), lows);
        _mm_store_si128(reinterpret_cast<__m128i*>(highBytes), highs);
        low = *std::min_element(lowBytes, lowBytes + under.width);
        high = *std::max_element(highBytes, highBytes + under.width);
    }
#endif
    for (; y < under.y + under.height; ++y) {
        const std::uint8_t* row = &map.levels[static_cast<std::size_t>(y) * map.width + under.x];
        for (int x = 0; x < under.width; ++x) {
            low = std::min(low, row[x]);
            high = std::max(high, row[x]);
        }
    }
    lowest_[index] = low;
    highest_[index] = high;
}

void PixelChanges::classifyTiles(const std::vector<std::size_t>& tiles, InkMap& map) {
    // The tiles within a neighbourhood's reach of a tile, each way.
    const int reach = (kInkNeighbourhood * map.step + kTile - 1) / kTile;
    std::vector<PixelRect> parts;
    for (const std::size_t index : tiles) {
        const int column = static_cast<int>(index % columns_);
        const int row = static_cast<int>(index / columns_);
        int low = 255;
        int high = 0;
        for (int r = std::max(0, row - reach); r <= std::min(rows_ - 1, row + reach); ++r) {
            for (int c = std::max(0, column - reach); c <= std::min(columns_ - 1, column + reach); ++c) {
                low = std::min<int>(low, lowest_[static_cast<std::size_t>(r) * columns_ + c]);
                high = std::max<int>(high, highest_[static_cast<std::size_t>(r) * columns_ + c]);
            }
        }
        const PixelRect under = underTile(index, map);
        if (high - low > kInkContrast) {
            parts.push_back(under);
            continue;
        }
        for (int y = under.y; y < under.y + under.height; ++y) {
            std::fill_n(&map.classes[static_cast<std::size_t>(y) * map.width + under.x], under.width, kGround);
        }
    }
    classify(parts, map);
    for (const std::size_t index : tiles) {
        const PixelRect under = underTile(index, map);
        bool ink = false;
        for (int y = under.y; y < under.y + under.height && !ink; ++y) {
            const std::uint8_t* row = &map.classes[static_cast<std::size_t>(y) * map.width + under.x];
            ink = std::any_of(row, row + under.width, [](std::uint8_t c) { return c != kGround; });
        }
        inked_[index] = ink;
    }
}

bool PixelChanges::faintText(const PixelRect& box) const {
    const PixelRect under = ink_.under(box);
    if (under.width <= 0 || under.height <= 0) return false;
    long inked = 0;
    for (int y = under.y; y < under.y + under.height; ++y) {
        const std::uint8_t* row = &ink_.classes[static_cast<std::size_t>(y) * ink_.width + under.x];
        inked += std::count_if(row, row + under.width, [](std::uint8_t c) { return c != kGround; });
    }
    if (static_cast<long>(kLeastInkShare) * inked >= static_cast<long>(under.width) * under.height) return false;
    const PixelRect ring = clippedRect({under.x - kFaintGroundRing, under.y - kFaintGroundRing, under.width + 2 * kFaintGroundRing,
                                        under.height + 2 * kFaintGroundRing},
                                       ink_.width, ink_.height);
    std::vector<int> levels;
    for (int y = ring.y; y < ring.y + ring.height; ++y) {
        for (int x = ring.x; x < ring.x + ring.width; ++x) {
            if (x < under.x || y < under.y || x >= under.x + under.width || y >= under.y + under.height) {
                levels.push_back(ink_.levels[static_cast<std::size_t>(y) * ink_.width + x]);
            }
        }
    }
    if (levels.empty()) return false;
    std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2), levels.end());
    const int median = levels[levels.size() / 2];
    const auto flat = std::count_if(levels.begin(), levels.end(), [&](int level) { return std::abs(level - median) <= kFlatGround; });
    return 10 * flat >= 9 * static_cast<long>(levels.size());
}

PixelRect PixelChanges::tile(std::size_t index, const Image& image) const {
    const int x = static_cast<int>(index % columns_) * kTile;
    const int y = static_cast<int>(index / columns_) * kTile;
    return {x, y, std::min(kTile, image.width() - x), std::min(kTile, image.height() - y)};
}

PixelRect PixelChanges::underTile(std::size_t index, const InkMap& map) const {
    // A tile's side is a whole number of map pixels.
    const int side = kTile / map.step;
    const int x = static_cast<int>(index % columns_) * side;
    const int y = static_cast<int>(index / columns_) * side;
    return {x, y, std::max(0, std::min(side, map.width - x)), std::max(0, std::min(side, map.height - y))};
}

std::vector<PixelRect> PixelChanges::update(const Image& image, const std::optional<std::vector<PixelRect>>& drawn,
                                            const std::vector<PixelRect>& text) {
    // The tiles to look at: all, or those the drawn rectangles meet.
    std::vector<std::uint8_t> looked(prints_.size(), drawn ? 0 : 1);
    if (drawn) {
        for (const PixelRect& rect : *drawn) {
            const PixelRect inImage = clippedRect(rect, image.width(), image.height());
            if (inImage.width <= 0 || inImage.height <= 0) continue;
            for (int row = inImage.y / kTile; row <= (inImage.y + inImage.height - 1) / kTile; ++row) {
                std::fill_n(&looked[static_cast<std::size_t>(row) * columns_ + inImage.x / kTile],
                            (inImage.x + inImage.width - 1) / kTile - inImage.x / kTile + 1, 1);
            }
        }
    }
    // The tiles whose pixels changed, and the ink around them as it is now.
    InkMap now = ink_;
    std::vector<std::size_t> redrawn;
    for (std::size_t index = 0; index < prints_.size(); ++index) {
        if (!looked[index]) continue;
        const std::uint64_t print = tilePrint(image, tile(index, image));
        if (print == prints_[index]) continue;
        prints_[index] = print;
        const PixelRect under = underTile(index, ink_);
        redrawn.push_back(index);
        levelsOf(image, ink_.step, under, &now.levels[static_cast<std::size_t>(under.y) * now.width + under.x], now.width);
        measure(index, now);
    }
    if (redrawn.empty()) return {};
    // Text fainter than ink (judged on the image before) changed where its pixels' levels did: its
    // change has no ink to show it and looks like the ground moving, so that a pale grey timer
    // kept its first reading through every tick, and a pale "On Call" through the call's end.
    std::vector<PixelRect> faint;
    std::copy_if(text.begin(), text.end(), std::back_inserter(faint), [&](const PixelRect& box) { return faintText(box); });
    const std::vector<std::uint8_t> wasInked = inked_;
    classifyTiles(redrawn, now);
    std::vector<PixelRect> changed;
    for (const std::size_t index : redrawn) {
        const PixelRect inTile = tile(index, image);
        for (const PixelRect& box : faint) {
            const PixelRect part = clippedRect(box, image.width(), image.height());
            const int x0 = std::max(part.x, inTile.x), y0 = std::max(part.y, inTile.y);
            const int x1 = std::min(part.x + part.width, inTile.x + inTile.width);
            const int y1 = std::min(part.y + part.height, inTile.y + inTile.height);
            if (x1 > x0 && y1 > y0 && levelsDiffer(ink_, now, ink_.under({x0, y0, x1 - x0, y1 - y0}))) {
                changed.push_back({x0, y0, x1 - x0, y1 - y0});
            }
        }
        // The last column or row of an odd image looked at in half size has no pixel of the map
        // (nor of the half image a reading studies).
        const PixelRect under = underTile(index, ink_);
        if (under.width <= 0 || under.height <= 0) continue;
        // A moving picture without ink, before and after, shows nothing to read.
        if (!wasInked[index] && !inked_[index] && levelsDiffer(ink_, now, under)) continue;
        if (const auto difference = differenceIn(ink_, now, under)) {
            const int step = ink_.step;
            changed.push_back(clippedRect({step * difference->x, step * difference->y, step * difference->width,
                                           step * difference->height},
                                          image.width(), image.height()));
        }
    }
    ink_ = std::move(now);
    return changed;
}

ViewReading* ViewMemory::find(std::uint64_t view) {
    const auto found = std::find_if(views_.begin(), views_.end(), [&](const auto& entry) { return entry.first == view; });
    if (found == views_.end()) return nullptr;
    views_.splice(views_.begin(), views_, found);
    return &views_.front().second;
}

void ViewMemory::remember(std::uint64_t view, ViewReading reading) {
    forget(view);
    views_.emplace_front(view, std::move(reading));
    if (views_.size() > kViews) views_.pop_back();
}

void ViewMemory::forget(std::uint64_t view) {
    std::erase_if(views_, [&](const auto& entry) { return entry.first == view; });
}

}  // namespace platform::tess

#pragma once

// What the recogniser remembers of the views it reads scan after scan (a watched window, or the
// region of it a monitor reads; see TextRecognizer::recognizeView), so that a new image of a view
// costs a reading of what changed in it, not of all of it. The memory has two levels:
//
// - Per view, its last reading line by line: each line's box and what was read there (every
//   candidate, and its words with their boxes), the image's pixels as fingerprints of small tiles
//   and its ink, and the facts of the reading that a reading of a part must share to read alike
//   (the scale the engine was handed the image at, whether it was studied at half size, how much
//   of it is no flat fill, how high its usual marks stand), and the glyphs of its times
//   (KnownGlyphs.h). Kept for the most recently read views; an image of another size or read with
//   other settings starts afresh.
// - Per engine, its answers to recent strips of pixels (RecentAnswers.h): a line that comes back
//   exactly as it was read before costs no reading either.
//
// Nothing is written anywhere.

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <vector>

#include "Ink.h"
#include "KnownGlyphs.h"
#include "Lines.h"
#include "platform/Platform.h"

namespace platform::tess {

// What a reading of a part of an image takes from the reading of the whole.
struct PageFacts {
    double scale = 1;             // engine pixels per studied pixel
    bool halved = false;          // studied at half size
    double unflatFraction = 0;    // share of the studied pixels on no fill and in no glyph
    std::optional<double> usualMarkHeight;   // see Study
};

// Where a new image of a view differs from the one before in what it may read: tile by tile, a
// fingerprint of the pixels and, where they differ, the ink (Ink.h). On a ground that stayed,
// every change counts. Where the ground moved (text over a moving picture, or the picture alone),
// a tile whose ink kept its shape still shows what it showed: opaque text takes the picture's new
// colours only at its rims. Text fainter than ink (a pale grey on a pale ground) has none, and a
// change of it looks like the ground moving: where such text was read, on a flat ground, any
// change of its pixels counts.
class PixelChanges {
public:
    static constexpr int kTile = 16;   // caller pixels a side

    PixelChanges() = default;
    // `step` 2 looks at the ink at half size (an image studied at half size).
    PixelChanges(const Image& image, int step);

    // Where `image` (of the same size) differs from the image before in what it may read: for
    // each tile that does, the part of it that does, clipped to the image. With `drawn`, only the
    // tiles meeting those rectangles are looked at: elsewhere the caller vouches for the pixels.
    // `text` holds the boxes of the words read in the image before. The fingerprints and the ink
    // become the new image's.
    std::vector<PixelRect> update(const Image& image, const std::optional<std::vector<PixelRect>>& drawn,
                                  const std::vector<PixelRect>& text = {});

    // The ink of the latest image, for a look at what changed.
    const InkMap& ink() const { return ink_; }

private:
    // The caller pixels of a tile (by index, row after row), clipped to the image.
    PixelRect tile(std::size_t index, const Image& image) const;

    // The map pixels under a tile (InkMap::under, for a whole tile).
    PixelRect underTile(std::size_t index, const InkMap& map) const;
    // Notes the lowest and the highest level of the map under a tile.
    void measure(std::size_t index, const InkMap& map);

    // Whether the map shows next to no ink in the box (caller pixels) while a flat ground lies around
    // it: text there is fainter than ink, and only its pixels tell a change of it.
    bool faintText(const PixelRect& box) const;

    // Classes the ink of the tiles (by index, measured) from the map's levels; a tile among whose
    // neighbourhood's levels no pixel can stand out as ink is ground without looking closer
    // (smooth pictures, gradients, flat fills).
    void classifyTiles(const std::vector<std::size_t>& tiles, InkMap& map);

    int columns_ = 0;
    int rows_ = 0;
    std::vector<std::uint64_t> prints_;
    std::vector<std::uint8_t> lowest_;    // the lowest and highest level in each tile
    std::vector<std::uint8_t> highest_;
    std::vector<std::uint8_t> inked_;     // whether the tile shows any ink
    InkMap ink_;
};

// A line of a view's reading: what the caller got, and the words of its best reading with their
// boxes, when the engine gave them, so that the words of a line that did not change keep their
// reading when others of it are read again.
struct RememberedLine {
    TextObservation observation;
    std::vector<Word> words;
};

// The last reading of one view.
struct ViewReading {
    int width = 0;
    int height = 0;
    RecognitionSettings settings;
    PageFacts facts;
    PixelChanges changes;
    std::vector<RememberedLine> lines;   // in reading order
    KnownGlyphs glyphs;                  // of its times, kept from reading to reading of the view
};

class ViewMemory {
public:
    static constexpr std::size_t kViews = 8;

    // The view's last reading, when it is remembered; it becomes the most recent.
    ViewReading* find(std::uint64_t view);
    // Remembers a reading of the view in place of any earlier one.
    void remember(std::uint64_t view, ViewReading reading);
    void forget(std::uint64_t view);

private:
    std::list<std::pair<std::uint64_t, ViewReading>> views_;   // most recently used first
};

}  // namespace platform::tess

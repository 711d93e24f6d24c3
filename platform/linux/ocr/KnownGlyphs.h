#pragma once

// Words of a view read from glyphs it has shown before, without the engine. A call's timer ticks
// every second, and each tick draws the word again from the same digits, at the same size, on the
// same ground; the engine costs a few milliseconds a word whatever it reads. So the glyphs of a
// time the engine read surely are remembered with their letters, and a changed word whose every
// glyph matches remembered glyphs of one letter is spelt from them. Anything else is left to the
// engine, whose reading then teaches what was missing: a glyph not seen yet, glyphs that touch, a
// ground that is not flat (text over a picture), a change beside the word (the timer grew a
// digit), or a word that would not spell a time.
//
// Glyphs are told apart by their pixels' grey levels, on the word's ground, at the caller's size:
// a view's images all come at one size, so a digit drawn again is the same pixels. Two glyphs
// alike that the engine read as different letters leave the view's words to the engine for good.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Lines.h"
#include "platform/Image.h"

namespace platform::tess {

// Whether the text is a time as a timer shows it: "0:07", "12:34", "1:02:03".
bool isTime(const std::string& text);

// A glyph's pixels: grey levels, row after row, from the word's top ink row to its bottom one.
struct GlyphPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> levels;
};

class KnownGlyphs {
public:
    static constexpr std::size_t kMostGlyphs = 64;

    // Remembers the glyphs of `word`, which the engine read surely in `image`, when it is a time
    // and shows one glyph per letter.
    void learn(const Image& image, const Word& word);

    // What stands now in `image` where `word` stood, spelt from known glyphs, with its box, given
    // the parts of the image that changed since the view's last image; nothing unless every glyph
    // is known, each as one letter, they spell a time, and nothing changed around them.
    std::optional<Word> read(const Image& image, const Word& word, const std::vector<PixelRect>& changed) const;

    std::size_t size() const { return glyphs_.size(); }

private:
    struct Glyph {
        GlyphPixels pixels;
        char letter = 0;
    };
    // Where the engine's word box stands around the word's ink, side by side, as last learnt: a
    // word spelt here gets the box the engine would give it.
    struct Margins {
        int left = 0, top = 0, right = 0, bottom = 0;
    };

    std::vector<Glyph> glyphs_;
    Margins margins_;
    bool inDoubt_ = false;
};

}  // namespace platform::tess

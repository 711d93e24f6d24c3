#include "KnownGlyphs.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "Preprocess.h"

namespace platform::tess {

namespace {

// How far around a word's box its ground is looked at: a quarter of the box's height, at least
// this many pixels.
constexpr int kLeastReach = 3;
// The ground around a word is flat when nine in ten of its levels lie this close to their median.
constexpr int kFlatGround = 12;
// A pixel this far from the ground's level is ink, a letter's soft rim included.
constexpr int kInkLevel = 24;
// A glyph matches a known one of its size when their levels differ by at most this much on
// average, and nowhere by more than kMostDifference: drawn again, a glyph is the same pixels;
// two digits differ over whole strokes.
constexpr int kMostMeanDifference = 3;
constexpr int kMostDifference = 40;
// The changes a view reports are whole pixels of its ink map, which may stand at half size, and
// take in the faintest rims of glyphs; a glyph that came beside the word reaches further.
constexpr int kChangeSlack = 4;

// A word cut into its glyphs: runs of columns of strong ink, as high as the word's ink.
struct CutWord {
    PixelRect area;   // what was looked at around the word
    PixelRect ink;
    std::vector<GlyphPixels> glyphs;
};

// The word's ink: the ink in its box and the ink that runs on from it past the box's sides (an
// engine's box may cut a soft rim), on a flat ground that shows all round it but where the image
// ends (a region's edge may cut a word; what is beyond, no reading sees).
std::optional<CutWord> cutWord(const Image& image, const PixelRect& box) {
    const int reach = std::max(kLeastReach, box.height / 4);
    const PixelRect area =
        clippedRect({box.x - reach, box.y - reach, box.width + 2 * reach, box.height + 2 * reach}, image.width(), image.height());
    const auto piece = area.width >= 3 && area.height >= 3 ? image.cropped(area) : std::nullopt;
    if (!piece || piece->rgba().size() != static_cast<std::size_t>(area.width) * area.height * 4) return std::nullopt;
    const GreyImage levels = luminance(*piece);
    const auto at = [&](int x, int y) { return static_cast<int>(levels.at(x, y)); };

    // The ground: the level of the area's outermost pixels inside the image, nearly all of them.
    const bool openLeft = area.x == 0, openTop = area.y == 0;
    const bool openRight = area.x + area.width == image.width(), openBottom = area.y + area.height == image.height();
    std::vector<int> rim;
    for (int x = 0; x < area.width; ++x) {
        if (!openTop) rim.push_back(at(x, 0));
        if (!openBottom) rim.push_back(at(x, area.height - 1));
    }
    for (int y = 0; y < area.height; ++y) {
        if (!openLeft) rim.push_back(at(0, y));
        if (!openRight) rim.push_back(at(area.width - 1, y));
    }
    if (rim.size() < static_cast<std::size_t>(area.width + area.height)) return std::nullopt;
    std::nth_element(rim.begin(), rim.begin() + static_cast<std::ptrdiff_t>(rim.size() / 2), rim.end());
    const int ground = rim[rim.size() / 2];
    const auto flat = std::count_if(rim.begin(), rim.end(), [&](int level) { return std::abs(level - ground) <= kFlatGround; });
    if (10 * flat < 9 * static_cast<long>(rim.size())) return std::nullopt;
    const auto inked = [&](int x, int y) { return std::abs(at(x, y) - ground) > kInkLevel; };

    // The box, grown while ink runs on past a side; the ink must stop short of the area's sides.
    int left = std::clamp(box.x - area.x, 0, area.width - 1);
    int top = std::clamp(box.y - area.y, 0, area.height - 1);
    int right = std::clamp(box.x + box.width - 1 - area.x, left, area.width - 1);
    int bottom = std::clamp(box.y + box.height - 1 - area.y, top, area.height - 1);
    const auto columnInked = [&](int x) {
        for (int y = top; y <= bottom; ++y) {
            if (inked(x, y)) return true;
        }
        return false;
    };
    const auto rowInked = [&](int y) {
        for (int x = left; x <= right; ++x) {
            if (inked(x, y)) return true;
        }
        return false;
    };
    for (bool grown = true; grown;) {
        grown = false;
        const auto grow = [&](bool inkBeyond, int& side, int by) {
            if (!inkBeyond) return;
            side += by;
            grown = true;
        };
        grow(left > 0 && columnInked(left - 1), left, -1);
        grow(right + 1 < area.width && columnInked(right + 1), right, 1);
        grow(top > 0 && rowInked(top - 1), top, -1);
        grow(bottom + 1 < area.height && rowInked(bottom + 1), bottom, 1);
    }
    // Nothing else stands near: no ink in the area beyond the word's, which stops short of the
    // area's sides.
    if ((!openLeft && left == 0) || (!openRight && right == area.width - 1) || (!openTop && top == 0) ||
        (!openBottom && bottom == area.height - 1)) {
        return std::nullopt;
    }
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            if ((y < top || y > bottom || x < left || x > right) && inked(x, y)) return std::nullopt;
        }
    }
    while (top <= bottom && !rowInked(top)) ++top;
    while (bottom >= top && !rowInked(bottom)) --bottom;
    if (bottom < top) return std::nullopt;

    while (left <= right && !columnInked(left)) ++left;
    while (right >= left && !columnInked(right)) --right;

    // Glyphs stand apart where a column's ink is less than half the word's strongest: the soft
    // rims of two digits may meet between them.
    std::vector<int> strength(static_cast<std::size_t>(right - left + 1), 0);
    for (int x = left; x <= right; ++x) {
        for (int y = top; y <= bottom; ++y) {
            strength[static_cast<std::size_t>(x - left)] = std::max(strength[static_cast<std::size_t>(x - left)], std::abs(at(x, y) - ground));
        }
    }
    const int strongest = *std::max_element(strength.begin(), strength.end());
    CutWord word{area, {area.x + left, area.y + top, right - left + 1, bottom - top + 1}, {}};
    for (int x = left, start = -1; x <= right + 1; ++x) {
        const bool ink = x <= right && 2 * strength[static_cast<std::size_t>(x - left)] >= strongest;
        if (ink && start < 0) start = x;
        if (ink || start < 0) continue;
        GlyphPixels glyph{x - start, bottom - top + 1, {}};
        glyph.levels.reserve(static_cast<std::size_t>(glyph.width) * glyph.height);
        for (int y = top; y <= bottom; ++y) {
            for (int gx = start; gx < x; ++gx) glyph.levels.push_back(static_cast<std::uint8_t>(at(gx, y)));
        }
        word.glyphs.push_back(std::move(glyph));
        start = -1;
    }
    return word;
}

bool alike(const GlyphPixels& a, const GlyphPixels& b) {
    if (a.width != b.width || a.height != b.height) return false;
    long total = 0;
    for (std::size_t i = 0; i < a.levels.size(); ++i) {
        const int difference = std::abs(static_cast<int>(a.levels[i]) - static_cast<int>(b.levels[i]));
        if (difference > kMostDifference) return false;
        total += difference;
    }
    return total <= static_cast<long>(kMostMeanDifference) * static_cast<long>(a.levels.size());
}

}  // namespace

bool isTime(const std::string& text) {
    // Hours or minutes of one or two digits, then one or two groups of two.
    std::size_t digits = 0, groups = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++digits;
            continue;
        }
        if (i < text.size() && text[i] != ':') return false;
        if (groups == 0 ? digits < 1 || digits > 2 : digits != 2) return false;
        ++groups;
        digits = 0;
    }
    return groups >= 2 && groups <= 3;
}

void KnownGlyphs::learn(const Image& image, const Word& word) {
    if (inDoubt_ || !isTime(word.text)) return;
    const auto cut = cutWord(image, word.box);
    if (!cut || cut->glyphs.size() != word.text.size()) return;
    for (std::size_t i = 0; i < cut->glyphs.size(); ++i) {
        const char letter = word.text[i];
        bool known = false;
        for (const auto& glyph : glyphs_) {
            if (!alike(glyph.pixels, cut->glyphs[i])) continue;
            if (glyph.letter != letter) {
                inDoubt_ = true;
                glyphs_.clear();
                return;
            }
            known = true;
        }
        if (!known && glyphs_.size() < kMostGlyphs) glyphs_.push_back({cut->glyphs[i], letter});
    }
    const PixelRect& ink = cut->ink;
    margins_ = {ink.x - word.box.x, ink.y - word.box.y, word.box.x + word.box.width - (ink.x + ink.width),
                word.box.y + word.box.height - (ink.y + ink.height)};
}

std::optional<Word> KnownGlyphs::read(const Image& image, const Word& word, const std::vector<PixelRect>& changed) const {
    if (inDoubt_ || glyphs_.empty()) return std::nullopt;
    const auto cut = cutWord(image, word.box);
    if (!cut) return std::nullopt;
    // Nothing changed near the word but the word: no change reaches out of what was looked at,
    // and none stands beside the word's ink, where a glyph could have come or gone.
    const PixelRect& ink = cut->ink;
    for (const auto& part : changed) {
        if (!meets(part, cut->area)) continue;
        if (around(part, cut->area) != cut->area || part.x < ink.x - kChangeSlack ||
            part.x + part.width > ink.x + ink.width + kChangeSlack) {
            return std::nullopt;
        }
    }
    std::string text;
    for (const auto& pixels : cut->glyphs) {
        char letter = 0;
        for (const auto& glyph : glyphs_) {
            if (!alike(glyph.pixels, pixels)) continue;
            if (letter != 0 && letter != glyph.letter) return std::nullopt;
            letter = glyph.letter;
        }
        if (letter == 0) return std::nullopt;
        text += letter;
    }
    if (!isTime(text)) return std::nullopt;
    const PixelRect box = clippedRect({ink.x - margins_.left, ink.y - margins_.top,
                                       ink.width + margins_.left + margins_.right, ink.height + margins_.top + margins_.bottom},
                                      image.width(), image.height());
    return Word{std::move(text), box};
}

}  // namespace platform::tess

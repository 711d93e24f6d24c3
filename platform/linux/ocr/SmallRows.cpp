#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

#include "Passes.h"

namespace platform::tess {

namespace {

// Secondary text (small labels and timers beside larger text) is scaled with the image for its
// usual text and can stay too small for the engine. Rows of marks lower than kSmallRowHeight
// engine pixels (the usual text's capitals stand 21 high or more), or much lower than the
// image's usual marks, are read again on their own, prepared at full size and enlarged so that
// their capitals stand kSmallRowTarget high; the smallest few per image. A row that a sure line
// of the first reading covers is read again only when that line holds a run of digits or nearly
// spells a custom phrase: at these sizes the points of a timer's colon blur into the digits beside
// them and a letter into its neighbour, and the engine is sure of the rest ("1207", "On Cal"). Rows cut by the image's top or bottom
// edge cannot be read whole and are left out.
constexpr double kSmallRowHeight = 17.0;
constexpr double kSmallerThanUsual = 0.85;
constexpr double kSmallRowTarget = 26.0;
constexpr std::size_t kMaxSmallRows = 4;
constexpr std::size_t kMaxSmallRowsLooked = 12;
constexpr int kMaxSmallMarkAspect = 12;
constexpr int kSmallInkGain = 180;   // percent
// A row read as a run of digits is read once more from its plain grey levels, which keep faint
// points that the drawing by fills merges into the digit beside them, at each of these sizes
// relative to the first; a reading of the same digits with separators between them is taken as
// the better one.
constexpr std::array<double, 2> kPlainRowRereadScales{0.8, 1.25};
// Tesseract 5.5 (Debian 13) finds no line at all in some rows of heavy ink at the target size that
// 5.3 reads whole ("In call 3:18" in 9 px grey): such a row is read once more a fifth smaller,
// where 5.5 reads it too.
constexpr double kEmptyRowRereadScale = 0.8;

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Whether the text misspells a custom phrase by a letter or two ("On Cal", "Avallable") without
// spelling it anywhere, whatever the case: the engine can be sure of such a reading of small text.
bool nearlySpellsCustomPhrase(const std::string& text, const std::vector<std::string>& customWords) {
    std::vector<std::string> words;
    std::istringstream stream(lowerCase(text));
    for (std::string word; stream >> word;) words.push_back(word);
    bool near = false;
    for (const auto& phrase : customWords) {
        const std::string wanted = lowerCase(phrase);
        const auto length = static_cast<std::size_t>(std::count(wanted.begin(), wanted.end(), ' ') + 1);
        for (std::size_t start = 0; start + length <= words.size(); ++start) {
            std::string window = words[start];
            for (std::size_t w = start + 1; w < start + length; ++w) window += ' ' + words[w];
            const std::size_t distance = editDistance(window, wanted);
            if (distance == 0) return false;
            near = near || distance <= std::max<std::size_t>(1, wanted.size() / 4);
        }
    }
    return near;
}

// Marks no wider than a word, in the caller's pixels; those as high as text may make rows.
std::vector<PixelRect> marksOf(const Study& studied) {
    const double toWork = studied.workToSource;
    std::vector<PixelRect> marks;
    for (const auto* list : {&studied.normalised.glyphs, &studied.normalised.strayMarks}) {
        for (const auto& mark : *list) {
            if (mark.width > kMaxSmallMarkAspect * std::max(mark.height, 1)) continue;
            marks.push_back({static_cast<int>(mark.x / toWork), static_cast<int>(mark.y / toWork),
                             static_cast<int>(std::ceil(mark.width / toWork)), static_cast<int>(std::ceil(mark.height / toWork))});
        }
    }
    return marks;
}

// Rows of small marks (see rowsOfMarks), in the caller's pixels, smallest first: text the image's
// scale leaves too small for the engine.
std::vector<PixelRect> smallTextRows(const Study& studied, double scale) {
    const double toWork = studied.workToSource;
    const std::vector<PixelRect> marks = marksOf(studied);
    const auto usualHeight = studied.usualMarkHeight ? studied.usualMarkHeight : usualMarkHeight(studied);
    if (!usualHeight) return {};
    const double usual = *usualHeight;
    const double toEngine = scale * toWork;
    std::vector<PixelRect> small;
    for (const auto& mark : marks) {
        if (mark.height >= kMinSmallRowSourceHeight &&
            (mark.height * toEngine < kSmallRowHeight || mark.height < kSmallerThanUsual * usual)) {
            small.push_back(mark);
        }
    }
    const int height = static_cast<int>(std::lround(studied.normalised.grey.height / toWork));
    std::vector<PixelRect> text;
    for (const auto& row : rowsOfMarks(std::move(small))) {
        const bool cut = row.y <= 0 || row.y + row.height >= height;
        if (!cut) text.push_back(row);
    }
    std::stable_sort(text.begin(), text.end(), [](const PixelRect& a, const PixelRect& b) { return a.height < b.height; });
    if (text.size() > kMaxSmallRowsLooked) text.resize(kMaxSmallRowsLooked);
    // A row takes in the taller letters of its words (an "ll" beside small letters) and the marks
    // right beside it (points, dashes), so that no word is cut.
    for (auto& row : text) {
        for (bool grown = true; grown;) {
            grown = false;
            for (const auto& mark : marks) {
                const int overlap = std::min(row.y + row.height, mark.y + mark.height) - std::max(row.y, mark.y);
                const int gap = std::max(mark.x - (row.x + row.width), row.x - (mark.x + mark.width));
                const bool within = mark.x >= row.x && mark.x + mark.width <= row.x + row.width;
                if (within || 2 * overlap < std::min(row.height, mark.height) || gap > row.height / 2) continue;
                const int right = std::max(row.x + row.width, mark.x + mark.width);
                row.x = std::min(row.x, mark.x);
                row.width = right - row.x;
                grown = true;
            }
        }
    }
    // Rows grown from two parts of one line come out alike.
    for (auto row = text.begin(); row != text.end(); ++row) text.erase(std::remove(row + 1, text.end(), *row), text.end());
    return text;
}

// Small text's strokes are thinner than a pixel or two and come out grey, the points of a colon
// palest: the ink is deepened so that what is half dark becomes black.
GreyImage darkened(GreyImage image) {
    for (auto& v : image.pixels) v = static_cast<std::uint8_t>(255 - std::min(255, (255 - v) * kSmallInkGain / 100));
    return image;
}

// The row's plain grey levels, stretched so that its ground (where the prepared row is white) is
// white and its strongest ink black, whichever the polarity; empty when it shows no contrast.
GreyImage plainRow(const Image& image, const PixelRect& area, const GreyImage& prepared) {
    const auto piece = image.cropped(area);
    if (!piece) return {};
    GreyImage grey = luminance(*piece);
    if (grey.width != prepared.width || grey.height != prepared.height || grey.pixels.empty()) return {};
    std::vector<int> ground;
    std::size_t strongest = 0;
    for (std::size_t p = 0; p < grey.pixels.size(); ++p) {
        if (prepared.pixels[p] == 255) ground.push_back(grey.pixels[p]);
        if (prepared.pixels[p] < prepared.pixels[strongest]) strongest = p;
    }
    if (ground.empty()) return {};
    std::nth_element(ground.begin(), ground.begin() + static_cast<std::ptrdiff_t>(ground.size() / 2), ground.end());
    const int paper = ground[ground.size() / 2];
    const int ink = grey.pixels[strongest];
    if (paper == ink) return {};
    for (auto& v : grey.pixels) v = static_cast<std::uint8_t>(std::clamp(255 * (v - ink) / (paper - ink), 0, 255));
    return grey;
}

// Whether `reading` spells the digits of `line`'s best reading with the separators that reading
// lost ("12:07" where the line reads "1207").
bool restoresSeparators(const std::string& reading, const Line& line) {
    const std::string& best = line.readings.front().text;
    return hasDigitRun(best) && !hasDigitRun(reading) && digitsOf(reading) == digitsOf(best);
}

}  // namespace

std::optional<double> usualMarkHeight(const Study& studied) {
    std::vector<int> heights;
    for (const auto& mark : marksOf(studied)) {
        if (mark.height >= kMinSmallRowSourceHeight) heights.push_back(mark.height);
    }
    if (heights.empty()) return std::nullopt;
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
    return heights[heights.size() / 2];
}

// One row cut from the caller's image with a margin, prepared on its own at full size, enlarged
// so that its capitals stand kSmallRowTarget high and read as a single line. A reading of digits
// in a row is checked against the row's plain grey levels. Read at a size that suits it, the row
// is the better reading of a line framed alike when `belowEngineSize` (the first reading saw it
// too small) or when it restores the separators that line lost; a line framed alike that was
// large enough keeps its reading. Any other reading joins as a line of its own (a part of a line
// that also holds larger text).
void readRowAlone(Engine& engine, const Image& image, const PixelRect& row, bool belowEngineSize, bool choices,
                  std::vector<Line>& lines) {
    const int margin = std::max(3, row.height / 2);
    const PixelRect area{std::max(0, row.x - margin), std::max(0, row.y - margin), row.width + 2 * margin,
                         row.height + 2 * margin};
    // Prepared with room around it, so that the fills around the row are told as such
    // (a pill the row fills nearly whole, the page beside it).
    const int room = 2 * row.height;
    const PixelRect context{std::max(0, row.x - room), std::max(0, row.y - room),
                            std::min(image.width(), row.x + row.width + room) - std::max(0, row.x - room),
                            std::min(image.height(), row.y + row.height + room) - std::max(0, row.y - room)};
    const auto piece = image.cropped(context);
    if (!piece || piece->width() == 0 || piece->height() == 0) return;
    const GreyImage rowPixels = cropped(normaliseForText(*piece).grey,
                                        {area.x - context.x, area.y - context.y, area.width, area.height});
    if (rowPixels.width == 0 || rowPixels.height == 0) return;
    double factor = std::clamp(kSmallRowTarget / row.height, 1.0, kMaxUpscale);
    const auto readAt = [&](double at) {
        const Frame frame{at, static_cast<double>(area.x), static_cast<double>(area.y)};
        const EngineCall call{tesseract::PSM_SINGLE_LINE, resolutionAt(at), false, choices, 0};
        return engine.read(withBorder(scaled(darkened(rowPixels), at), kBorder), call, frame, image);
    };
    auto rowLines = readAt(factor);
    if (rowLines.empty() && factor * kEmptyRowRereadScale >= 1.0) {
        factor *= kEmptyRowRereadScale;
        rowLines = readAt(factor);
    }
    const Frame frame{factor, static_cast<double>(area.x), static_cast<double>(area.y)};
    if (rowLines.size() == 1 && hasDigitRun(rowLines.front().readings.front().text)) {
        auto& first = rowLines.front().readings;
        const GreyImage plain = plainRow(image, area, rowPixels);
        for (const double relative : kPlainRowRereadScales) {
            if (plain.pixels.empty()) break;
            const double plainFactor = std::clamp(factor * relative, 1.0, kMaxUpscale);
            const Frame plainFrame{plainFactor, frame.originX, frame.originY};
            const EngineCall plainCall{tesseract::PSM_SINGLE_LINE, resolutionAt(plainFactor), false, choices, 0};
            auto again = engine.read(withBorder(scaled(plain, plainFactor), kBorder), plainCall, plainFrame, image);
            if (again.size() != 1) continue;
            Reading& reading = again.front().readings.front();
            if (hasDigitRun(reading.text) || digitsOf(reading.text) != digitsOf(first.front().text)) continue;
            reading.confidence = std::max(reading.confidence, first.front().confidence);
            first.insert(first.begin(), std::move(reading));
            break;
        }
    }
    std::vector<Line> others;
    for (auto& other : rowLines) {
        auto& reading = other.readings.front();
        const auto same = std::find_if(lines.begin(), lines.end(), [&](const Line& line) { return sameLine(line.box, other.box); });
        if (same == lines.end()) {
            others.push_back(std::move(other));
            continue;
        }
        if (!(belowEngineSize || restoresSeparators(reading.text, *same)) || reading.confidence < kOtherImageMinConfidence) {
            continue;
        }
        std::erase_if(same->readings, [&](const Reading& r) { return r.text == reading.text; });
        for (const auto& r : same->readings) reading.confidence = std::max(reading.confidence, r.confidence);
        same->readings.insert(same->readings.begin(), std::move(reading));
    }
    merge(lines, std::move(others));
}

std::vector<PixelRect> readSmallRows(Engine& engine, const Study& studied, double scale, const Image& image,
                                     bool choices, const std::vector<std::string>& customWords, std::vector<Line>& lines) {
    std::vector<PixelRect> readAlone;
    for (const auto& row : smallTextRows(studied, scale)) {
        if (readAlone.size() == kMaxSmallRows) break;
        const bool readSurely = std::any_of(lines.begin(), lines.end(), [&](const Line& line) {
            return inside(row, line.box) && std::any_of(line.readings.begin(), line.readings.end(), [&](const Reading& r) {
                       return r.confidence >= kSureConfidence && !hasDigitRun(r.text) &&
                              !nearlySpellsCustomPhrase(r.text, customWords);
                   });
        });
        if (readSurely) continue;
        readAlone.push_back(row);
        readRowAlone(engine, image, row, row.height * scale * studied.workToSource < kSmallRowHeight, choices, lines);
    }
    return readAlone;
}

}  // namespace platform::tess

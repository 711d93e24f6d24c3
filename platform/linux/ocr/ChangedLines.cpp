// A new image of a view read line by line: only what changed since the view's last reading is
// read again (see ViewMemory.h).
//
// The tiles whose ink changed (ViewMemory.h) tell which lines are stale: a line they meet is read
// again, or, when they meet only some of its words, those words, and the others keep their reading
// as a line of their own. A change where no line stood is looked at for new text: ink in rows of
// letter-like marks (Ink.h; without the engine, so that a moving picture costs a look and not a
// reading). What is to be read again is read in bands around it, each with a margin of its
// surroundings, through the same passes as a whole image, with the whole image's settings and
// scale; the lines found there take the place of the stale ones. When the bands would cover most
// of the image (another screen), the image is read whole instead.

#include <algorithm>
#include <cctype>
#include <cmath>

#include "Passes.h"
#include "ViewMemory.h"

namespace platform::tess {

namespace {

// Reading in bands saves work only while they cover less than this share of the image, and while
// they are few: more are another screen.
constexpr double kMostOfTheImage = 0.5;
constexpr std::size_t kMostBands = 6;
// A band takes in this much of its surroundings on every side, in caller pixels: its line's height,
// within these bounds; around new text, whose row the look may have found only in part, this many
// times as much to its sides.
constexpr int kMinBandMargin = 12;
constexpr int kMaxBandMargin = 48;
constexpr int kNewTextSideMargins = 4;
// A reading of a part that is this much less sure than the reading it replaces is not trusted.
constexpr float kLessSure = 0.15f;
// The glyphs of a time read at least this surely are learnt.
constexpr float kSureOfGlyphs = kSureConfidence / 100.0f;

long long areaOf(const PixelRect& rect) { return static_cast<long long>(rect.width) * rect.height; }

long long overlapOf(const PixelRect& a, const PixelRect& b) {
    const int w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const int h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? static_cast<long long>(w) * h : 0;
}

// Rectangles that meet or touch, merged into the rectangles around them.
std::vector<PixelRect> merged(std::vector<PixelRect> rects) {
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t a = 0; a < rects.size(); ++a) {
            for (std::size_t b = a + 1; b < rects.size(); ++b) {
                if (!meets({rects[a].x - 1, rects[a].y - 1, rects[a].width + 2, rects[a].height + 2}, rects[b])) continue;
                rects[a] = around(rects[a], rects[b]);
                rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(b--));
                joined = true;
            }
        }
    }
    return rects;
}

// Whether the text shows a time: a digit, a colon and two digits ("0:07", "12:34:56").
bool showsTime(const std::string& text) {
    for (std::size_t i = 1; i + 2 < text.size(); ++i) {
        const auto digit = [&](std::size_t at) { return std::isdigit(static_cast<unsigned char>(text[at])) != 0; };
        if (text[i] == ':' && digit(i - 1) && digit(i + 1) && digit(i + 2)) return true;
    }
    return false;
}

int bandMargin(const PixelRect& core) { return std::clamp(core.height, kMinBandMargin, kMaxBandMargin); }

// What is read again: where, and what stood there before (how surely it was read, whether it
// showed a time). A part that read as nothing, clearly less surely, or as a time no longer where a
// time stood is not trusted: the text may have gone, or may read well only with the whole image
// around it, which is read instead.
struct Core {
    PixelRect box;
    float sureness = -1;   // below 0: no text stood there
    bool time = false;
    const Word* word = nullptr;   // the one word of the view's last reading that stood there, alone

    static Core of(const PixelRect& box, const TextObservation& observation, const std::string& text = {}) {
        const std::string& shown = text.empty() ? observation.candidates.front() : text;
        return {box, observation.confidence.value_or(0.0f), showsTime(shown), nullptr};
    }
    static Core of(const Word& word, const TextObservation& observation) {
        Core core = of(word.box, observation, word.text);
        core.word = &word;
        return core;
    }
    void join(const Core& other) {
        box = around(box, other.box);
        sureness = std::max(sureness, other.sureness);
        time = time || other.time;
        word = nullptr;
    }
    // Whether `found`, what reads there now, may stand for what stood there.
    bool stillReads(const Core& found) const {
        return sureness < 0 || (found.sureness >= sureness - kLessSure && (!time || found.time));
    }
};

// A run of a line's words that keeps its reading, as a line of its own.
RememberedLine partOf(const RememberedLine& line, std::vector<Word> words) {
    std::string text;
    PixelRect box = words.front().box;
    for (const auto& word : words) {
        text += (text.empty() ? "" : " ") + word.text;
        box = around(box, word.box);
    }
    return {{{std::move(text)}, box, line.observation.confidence}, std::move(words)};
}

// Reads one band of the image through the passes, as the whole image was read: at its scale,
// studied at its size, with its share of busy pixels. The lines stand in the image's pixels.
std::vector<Line> readBand(Engine& engine, const Image& image, PixelRect band, const ViewReading& view) {
    const PageFacts& facts = view.facts;
    if (facts.halved) {
        // Halved from the same pixel pairs as the whole image was.
        band.width += band.x % 2;
        band.x -= band.x % 2;
        band.height += band.y % 2;
        band.y -= band.y % 2;
        band = clippedRect(band, image.width() / 2 * 2, image.height() / 2 * 2);
    }
    const auto piece = image.cropped(band);
    if (!piece || piece->width() < 2 || piece->height() < 2) return {};
    Study studied;
    if (facts.halved) {
        const Image half = halved(*piece);
        studied.normalised = normaliseForText(half, 2);
        studied.workToSource = 0.5;
        studied.halfGrey = luminance(half);
    } else {
        studied.normalised = normaliseForText(*piece);
    }
    studied.normalised.unflatFraction = facts.unflatFraction;
    studied.usualMarkHeight = facts.usualMarkHeight;
    std::vector<Line> lines = readPasses(engine, *piece, studied, facts.scale, view.settings, nullptr);
    for (auto& line : lines) {
        line.box.x += band.x;
        line.box.y += band.y;
        for (auto& reading : line.readings) {
            for (auto& word : reading.words) {
                word.box.x += band.x;
                word.box.y += band.y;
            }
        }
    }
    return lines;
}

}  // namespace

bool readChanges(Engine& engine, const Image& image, const std::optional<std::vector<PixelRect>>& drawn,
                 ViewReading& view) {
    std::vector<PixelRect> text;
    for (const auto& line : view.lines) {
        if (line.words.empty()) text.push_back(*line.observation.box);
        for (const auto& word : line.words) text.push_back(word.box);
    }
    const std::vector<PixelRect> changed = view.changes.update(image, drawn, text);
    if (changed.empty()) return true;
    const int width = image.width();
    const int height = image.height();
    const auto changedThere = [&](const PixelRect& box) {
        return std::any_of(changed.begin(), changed.end(), [&](const PixelRect& part) { return meets(part, box); });
    };
    // What the change meets of each line is read again: the line, or the words of it that changed.
    std::vector<Core> cores;
    std::vector<RememberedLine> lines;
    for (const auto& line : view.lines) {
        const PixelRect& box = *line.observation.box;
        if (!changedThere(box)) {
            lines.push_back(line);
        } else if (line.words.empty()) {
            cores.push_back(Core::of(box, line.observation));
        } else {
            std::vector<Word> unchanged;
            for (const auto& word : line.words) {
                if (!changedThere(word.box)) {
                    unchanged.push_back(word);
                    continue;
                }
                cores.push_back(Core::of(word, line.observation));
                if (!unchanged.empty()) lines.push_back(partOf(line, std::move(unchanged)));
                unchanged.clear();
            }
            if (!unchanged.empty()) lines.push_back(partOf(line, std::move(unchanged)));
        }
    }
    // A change where no line stood is looked at for new text.
    std::vector<PixelRect> open;
    for (const auto& part : changed) {
        const auto meetsPart = [&](const PixelRect& box) { return meets(box, part); };
        if (std::none_of(cores.begin(), cores.end(), [&](const Core& core) { return meetsPart(core.box); }) &&
            std::none_of(lines.begin(), lines.end(), [&](const RememberedLine& line) { return meetsPart(*line.observation.box); })) {
            open.push_back(part);
        }
    }
    const InkMap& ink = view.changes.ink();
    for (const auto& area : merged(open)) {
        for (const auto& row : textRows(ink, ink.under(area))) cores.push_back({row});
    }
    // A band's margins stop short of the kept lines beside its core: a word cut by a band reads as
    // something else.
    const auto bandOf = [&](const Core& core) {
        const int margin = bandMargin(core.box);
        const int side = core.sureness < 0 ? kNewTextSideMargins * margin : margin;
        PixelRect band = clippedRect({core.box.x - side, core.box.y - margin, core.box.width + 2 * side,
                                      core.box.height + 2 * margin},
                                     width, height);
        for (const auto& line : lines) {
            const PixelRect& box = *line.observation.box;
            const PixelRect& c = core.box;
            if (meets(box, c) || box.y >= c.y + c.height || c.y >= box.y + box.height) continue;
            const int right = band.x + band.width;
            if (box.x + box.width <= c.x) band.x = std::max(band.x, box.x + box.width + 1);
            if (box.x >= c.x + c.width) band.width = std::min(right, box.x - 1) - band.x;
            else band.width = right - band.x;
        }
        return band;
    };
    // Each core takes in every line it meets, and cores whose bands meet are read as one, until
    // nothing more joins.
    for (bool joined = true; joined;) {
        joined = false;
        for (auto& core : cores) {
            for (const auto& line : lines) {
                const PixelRect& box = *line.observation.box;
                if (!meets(box, core.box) || around(core.box, box) == core.box) continue;
                core.join(Core::of(box, line.observation));
                joined = true;
            }
        }
        for (std::size_t a = 0; a < cores.size(); ++a) {
            for (std::size_t b = a + 1; b < cores.size(); ++b) {
                if (!meets(bandOf(cores[a]), bandOf(cores[b]))) continue;
                cores[a].join(cores[b]);
                cores.erase(cores.begin() + static_cast<std::ptrdiff_t>(b--));
                joined = true;
            }
        }
    }
    long long banded = 0;
    for (const auto& core : cores) banded += areaOf(bandOf(core));
    if (cores.size() > kMostBands || static_cast<double>(banded) > kMostOfTheImage * width * height) return false;

    // The lines of each band that stand mostly in its core are its new lines; a kept line that
    // meets a core or that a new line takes in was read again with them.
    std::vector<RememberedLine> read;
    const int wanted = std::max(view.settings.maximumCandidates, 1);
    const bool oneReading = wanted == 1;
    for (const auto& core : cores) {
        // A time that ticked, spelt from glyphs the view has shown before.
        if (core.word && core.time && oneReading) {
            if (auto spelt = view.glyphs.read(image, *core.word, changed)) {
                read.push_back({{{spelt->text}, spelt->box, core.sureness}, {*spelt}});
                continue;
            }
        }
        const std::size_t before = read.size();
        Core found{core.box};
        for (auto& line : readBand(engine, image, bandOf(core), view)) {
            if (2 * overlapOf(line.box, core.box) < std::min(areaOf(line.box), areaOf(core.box)) ||
                !tallEnough(line.box, view.settings, height)) {
                continue;
            }
            if (auto observation = observationOf(line, wanted)) {
                found.join(Core::of(line.box, *observation));
                read.push_back({std::move(*observation), line.readings.front().words});
            }
        }
        if (!core.stillReads(found)) return false;
        learnGlyphs(image, {read.begin() + static_cast<std::ptrdiff_t>(before), read.end()}, view);
    }
    std::erase_if(lines, [&](const RememberedLine& line) {
        const PixelRect& box = *line.observation.box;
        return std::any_of(cores.begin(), cores.end(), [&](const Core& core) { return meets(core.box, box); }) ||
               std::any_of(read.begin(), read.end(), [&](const RememberedLine& now) { return inside(box, *now.observation.box); });
    });
    lines.insert(lines.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    sortInReadingOrder(lines, [](const RememberedLine& line) { return *line.observation.box; });
    view.lines = std::move(lines);
    return true;
}

void learnGlyphs(const Image& image, const std::vector<RememberedLine>& lines, ViewReading& view) {
    if (view.settings.maximumCandidates > 1) return;
    for (const auto& line : lines) {
        if (line.observation.confidence.value_or(0.0f) < kSureOfGlyphs) continue;
        for (const auto& word : line.words) view.glyphs.learn(image, word);
    }
}

}  // namespace platform::tess

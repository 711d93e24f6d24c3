#include <algorithm>
#include <cmath>

#include "Passes.h"

namespace platform::tess {

namespace {

// The flat-fill drawing can miss text on stripes, textures and translucent bars. The image's
// plain grey levels are then read again, thresholded locally by the engine (Sauvola), as they
// are and inverted for light text: all of it when the first reading found nothing or much of the
// image is no fill, else the rows around lines it was unsure of, glyph-like marks it left unread
// and stray marks as high as text (letters grown together with stripes or grain).
constexpr float kUnsureConfidence = 60.0f;
constexpr double kBusyFraction = 0.2;
constexpr int kUnreadGlyphs = 2;
constexpr int kMinBusyRows = 16;   // in caller pixels
// Mean grey levels below which a band is read only as light text, above which only as dark.
constexpr double kDarkBandMean = 90.0;
constexpr double kLightBandMean = 170.0;

// The mean of each pixel's 3x3 neighbourhood: takes the grain out of noisy textures.
GreyImage smoothed(const GreyImage& image) {
    GreyImage out = image;
    for (int y = 1; y + 1 < image.height; ++y) {
        for (int x = 1; x + 1 < image.width; ++x) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) sum += image.at(x + dx, y + dy);
            }
            out.pixels[static_cast<std::size_t>(y) * image.width + x] = static_cast<std::uint8_t>((sum + 4) / 9);
        }
    }
    return out;
}

GreyImage inverted(GreyImage image) {
    for (auto& v : image.pixels) v = static_cast<std::uint8_t>(255 - v);
    return image;
}

}  // namespace

// The rows where the first reading may have left text unread: around each line it was unsure of
// and each glyph-like mark no line covers. The whole image when it read nothing or much of the
// image is no fill at all; none when all is well. UI text runs in rows, so a band spans the
// image's width and a line's neighbours are read along with it.
std::vector<Band> doubtfulBands(const Study& studied, const std::vector<Line>& lines) {
    const int height = studied.normalised.grey.height;
    if (lines.empty() || studied.normalised.unflatFraction >= kBusyFraction) return {{0, height}};
    const double toWork = studied.workToSource;
    std::vector<Band> bands;
    auto around = [&](double top, double bottom) {
        const double margin = (bottom - top) / 2 + 2;
        bands.push_back({std::max(0, static_cast<int>(top - margin)), std::min(height, static_cast<int>(std::ceil(bottom + margin)))});
    };
    for (const auto& line : lines) {
        const auto surest = std::max_element(line.readings.begin(), line.readings.end(),
                                             [](const Reading& a, const Reading& b) { return a.confidence < b.confidence; });
        if (surest->confidence < kUnsureConfidence) around(line.box.y * toWork, (line.box.y + line.box.height) * toWork);
    }
    std::vector<Band> unread;
    for (const auto& glyph : studied.normalised.glyphs) {
        const PixelRect inSource{static_cast<int>(glyph.x / toWork), static_cast<int>(glyph.y / toWork),
                                 static_cast<int>(glyph.width / toWork), static_cast<int>(glyph.height / toWork)};
        const bool read = std::any_of(lines.begin(), lines.end(), [&](const Line& line) { return inside(inSource, line.box); });
        if (!read) unread.push_back({glyph.y, glyph.y + glyph.height});
    }
    // Marks no line covers that are neither letters nor rims, as high as text at least: letters
    // grown together with stripes, with the edges of what moves behind a translucent bar, with
    // grain. A line that reads them surely stands for them.
    for (const auto& stray : studied.normalised.strayMarks) {
        if (stray.height < kMinBusyRows * toWork) continue;
        const PixelRect inSource{static_cast<int>(stray.x / toWork), static_cast<int>(stray.y / toWork),
                                 static_cast<int>(stray.width / toWork), static_cast<int>(stray.height / toWork)};
        const bool read = std::any_of(lines.begin(), lines.end(), [&](const Line& line) {
            return inside(inSource, line.box) &&
                   std::any_of(line.readings.begin(), line.readings.end(), [](const Reading& r) { return r.confidence >= kUnsureConfidence; });
        });
        if (!read) bands.push_back({stray.y, stray.y + stray.height});
    }
    // A lone unread mark is mostly an icon.
    if (unread.size() >= static_cast<std::size_t>(kUnreadGlyphs)) {
        for (const auto& band : unread) around(band.top, band.bottom);
    }
    std::sort(bands.begin(), bands.end(), [](const Band& a, const Band& b) { return a.top < b.top; });
    std::vector<Band> merged;
    for (const auto& band : bands) {
        if (!merged.empty() && band.top <= merged.back().bottom) merged.back().bottom = std::max(merged.back().bottom, band.bottom);
        else merged.push_back(band);
    }
    return merged;
}

// The plain grey levels of each band, as they are and inverted, read with the engine's local
// thresholding.
void readOtherImages(Engine& engine, const Study& studied, double scale, const Image& image, bool choices,
                     int wantedRunnersUp, const std::vector<Band>& bands, std::vector<Line>& lines) {
    // On a grainy picture the grain is taken out first.
    GreyImage grey = studied.halfGrey ? *studied.halfGrey : luminance(image);
    if (studied.normalised.unflatFraction >= kBusyFraction) grey = smoothed(grey);
    for (const auto& band : bands) {
        const GreyImage rows = scaled(cropped(grey, {0, band.top, grey.width, band.bottom - band.top}), scale);
        if (rows.width == 0 || rows.height == 0) continue;
        const Frame frame{scale * studied.workToSource, 0, band.top / studied.workToSource};
        const EngineCall call{tesseract::PSM_SPARSE_TEXT, resolutionAt(frame.scale), true, choices, wantedRunnersUp};
        // Dark text on a dark band or light text on a light one would hardly be legible: such a
        // band is read in the one polarity that suits it.
        long long sum = 0;
        for (const auto v : rows.pixels) sum += v;
        const double mean = static_cast<double>(sum) / static_cast<double>(rows.pixels.size());
        if (mean >= kDarkBandMean) merge(lines, engine.read(withBorder(rows, kBorder), call, frame, image));
        if (mean <= kLightBandMean) merge(lines, engine.read(withBorder(inverted(rows), kBorder), call, frame, image));
    }
}

}  // namespace platform::tess

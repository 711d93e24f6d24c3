// The recogniser's reading of one image, pass by pass (see Passes.h): the passes in the order they
// run, then the lines kept and put in reading order.

#include "TesseractRecognizer.h"

#include <algorithm>

#include "Engine.h"
#include "LeptonicaQuiet.h"
#include "Passes.h"

namespace platform::tess {

namespace {

// Lines below this are read again, enlarged, at the fast level too.
constexpr float kRereadConfidence = 75.0f;
// The minimum text height asked for is the text's size. A line's box holds its ink, which for
// capitals and digits alone ("00:59") stands about this share of the size.
constexpr double kLowestInkOfText = 0.7;

bool readable(const Image& image) {
    const auto expected = static_cast<std::size_t>(std::max(image.width(), 0)) * std::max(image.height(), 0) * 4;
    return image.readable() && image.width() > 0 && image.height() > 0 && image.rgba().size() == expected;
}

}  // namespace

TesseractRecognizer::TesseractRecognizer(std::size_t answerBudgetBytes)
    : engines_(std::make_unique<Engines>(answerBudgetBytes)), views_(std::make_unique<ViewMemory>()) {
    silenceLeptonica();
}

TesseractRecognizer::~TesseractRecognizer() = default;

RecognitionOutcome TesseractRecognizer::recognize(const Image& image, const RecognitionSettings& settings) {
    return read(image, settings, nullptr, nullptr);
}

RecognitionOutcome TesseractRecognizer::recognizeShowingInput(const Image& image, const RecognitionSettings& settings,
                                                              std::optional<Image>& engineInput) {
    GreyImage input;
    RecognitionOutcome outcome = read(image, settings, &input, nullptr);
    engineInput.reset();
    if (input.width > 0 && input.height > 0) {
        std::vector<std::uint8_t> rgba;
        rgba.reserve(input.pixels.size() * 4);
        for (const std::uint8_t level : input.pixels) rgba.insert(rgba.end(), {level, level, level, 255});
        engineInput = Image(input.width, input.height, std::move(rgba));
    }
    return outcome;
}

std::vector<Line> readPasses(Engine& engine, const Image& image, const Study& studied, double scale,
                             const RecognitionSettings& settings, GreyImage* engineInput) {
    const int wanted = std::max(settings.maximumCandidates, 1);
    // The engine keeps its choices per letter only when asked; they make the runners-up.
    const bool choices = wanted > 1;

    std::vector<Line> lines = readFirst(engine, studied, scale, image, choices, wanted - 1, engineInput);
    // Both levels look again at lines the engine was unsure of; the accurate one at every line
    // short of sure.
    takeSecondLook(engine, studied, scale, image,
                   settings.level == RecognitionLevel::accurate ? kSureConfidence : kRereadConfidence, choices,
                   settings.customWords, lines);
    const std::vector<PixelRect> rowsReadAlone =
        readSmallRows(engine, studied, scale, image, choices, settings.customWords, lines);
    readDigitRuns(engine, image, choices, rowsReadAlone, lines);
    if (const auto bands = doubtfulBands(studied, lines); !bands.empty()) {
        readOtherImages(engine, studied, scale, image, choices, wanted - 1, bands, lines);
    }
    engine.api().Clear();
    return lines;
}

bool tallEnough(const PixelRect& box, const RecognitionSettings& settings, int imageHeight) {
    return box.height >= static_cast<double>(settings.minimumTextHeight) * imageHeight * kLowestInkOfText;
}

std::optional<TextObservation> observationOf(Line& line, int wanted) {
    auto candidates = candidatesOf(line, wanted);
    if (candidates.empty()) return std::nullopt;
    // The engine's confidence runs from 0 to 100; the best reading's is the line's.
    const float confidence = std::clamp(line.readings.front().confidence / 100.0f, 0.0f, 1.0f);
    return TextObservation{std::move(candidates), line.box, confidence};
}

RecognitionOutcome TesseractRecognizer::recognizeView(const Image& image, const RecognitionSettings& settings,
                                                      const ImageSource& source) {
    if (source.view == 0) return recognize(image, settings);
    ViewReading* last = views_->find(source.view);
    if (last && last->width == image.width() && last->height == image.height() && last->settings == settings &&
        readable(image)) {
        if (Engine* engine = engines_->forProfile(settings)) {
            keepRecognitionOnThisThread();
            if (readChanges(*engine, image, source.drawn, *last)) {
                RecognitionOutcome outcome;
                for (const auto& line : last->lines) outcome.observations.push_back(line.observation);
                return outcome;
            }
        }
    }
    ViewReading reading;
    RecognitionOutcome outcome = read(image, settings, nullptr, &reading);
    if (outcome.succeeded && reading.width > 0) {
        // Glyphs seen at this size with these settings stay known.
        if (last && last->width == image.width() && last->height == image.height() && last->settings == settings) {
            reading.glyphs = std::move(last->glyphs);
        }
        learnGlyphs(image, reading.lines, reading);
        views_->remember(source.view, std::move(reading));
    } else {
        views_->forget(source.view);
    }
    return outcome;
}

RecognitionOutcome TesseractRecognizer::read(const Image& image, const RecognitionSettings& settings,
                                             GreyImage* engineInput, ViewReading* remembered) {
    if (!readable(image)) return {true, {}};
    Engine* engine = engines_->forProfile(settings);
    if (engine == nullptr) return {false, {}};
    keepRecognitionOnThisThread();

    const Study studied = study(image);
    const double scale = engineScale(studied);
    std::vector<Line> lines = readPasses(*engine, image, studied, scale, settings, engineInput);
    std::erase_if(lines, [&](const Line& line) { return !tallEnough(line.box, settings, image.height()); });
    sortInReadingOrder(lines);

    RecognitionOutcome outcome;
    std::vector<RememberedLine> kept;
    const int wanted = std::max(settings.maximumCandidates, 1);
    for (auto& line : lines) {
        auto observation = observationOf(line, wanted);
        if (!observation) continue;
        outcome.observations.push_back(*observation);
        if (remembered) kept.push_back({std::move(*observation), line.readings.front().words});
    }
    if (remembered) {
        const bool halved = studied.workToSource != 1.0;
        *remembered = {image.width(), image.height(), settings,
                       {scale, halved, studied.normalised.unflatFraction, usualMarkHeight(studied)},
                       PixelChanges(image, halved ? 2 : 1), std::move(kept), {}};
    }
    return outcome;
}

}  // namespace platform::tess

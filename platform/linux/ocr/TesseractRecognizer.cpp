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

}  // namespace

TesseractRecognizer::TesseractRecognizer(std::size_t answerBudgetBytes)
    : engines_(std::make_unique<Engines>(answerBudgetBytes)) {
    silenceLeptonica();
}

TesseractRecognizer::~TesseractRecognizer() = default;

RecognitionOutcome TesseractRecognizer::recognize(const Image& image, const RecognitionSettings& settings) {
    return read(image, settings, nullptr);
}

RecognitionOutcome TesseractRecognizer::recognizeShowingInput(const Image& image, const RecognitionSettings& settings,
                                                              std::optional<Image>& engineInput) {
    GreyImage input;
    RecognitionOutcome outcome = read(image, settings, &input);
    engineInput.reset();
    if (input.width > 0 && input.height > 0) {
        std::vector<std::uint8_t> rgba;
        rgba.reserve(input.pixels.size() * 4);
        for (const std::uint8_t level : input.pixels) rgba.insert(rgba.end(), {level, level, level, 255});
        engineInput = Image(input.width, input.height, std::move(rgba));
    }
    return outcome;
}

RecognitionOutcome TesseractRecognizer::read(const Image& image, const RecognitionSettings& settings,
                                             GreyImage* engineInput) {
    const auto expected = static_cast<std::size_t>(std::max(image.width(), 0)) * std::max(image.height(), 0) * 4;
    if (!image.readable() || image.width() <= 0 || image.height() <= 0 || image.rgba().size() != expected) {
        return {true, {}};
    }
    Engine* engine = engines_->forProfile(settings);
    if (engine == nullptr) return {false, {}};
    keepRecognitionOnThisThread();

    const Study studied = study(image);
    const double scale = engineScale(studied);
    const int wanted = std::max(settings.maximumCandidates, 1);
    // The engine keeps its choices per letter only when asked; they make the runners-up.
    const bool choices = wanted > 1;

    std::vector<Line> lines = readFirst(*engine, studied, scale, image, choices, wanted - 1, engineInput);
    // Both levels look again at lines the engine was unsure of; the accurate one at every line
    // short of sure.
    takeSecondLook(*engine, studied, scale, image,
                   settings.level == RecognitionLevel::accurate ? kSureConfidence : kRereadConfidence, choices,
                   settings.customWords, lines);
    const std::vector<PixelRect> rowsReadAlone =
        readSmallRows(*engine, studied, scale, image, choices, settings.customWords, lines);
    readDigitRuns(*engine, image, choices, rowsReadAlone, lines);
    if (const auto bands = doubtfulBands(studied, lines); !bands.empty()) {
        readOtherImages(*engine, studied, scale, image, choices, wanted - 1, bands, lines);
    }
    engine->api().Clear();

    const double minimumHeight = static_cast<double>(settings.minimumTextHeight) * image.height() * kLowestInkOfText;
    std::erase_if(lines, [&](const Line& line) { return line.box.height < minimumHeight; });
    sortInReadingOrder(lines);

    RecognitionOutcome outcome;
    for (auto& line : lines) {
        auto candidates = candidatesOf(line, wanted);
        // The engine's confidence runs from 0 to 100; the best reading's is the line's.
        const float confidence = std::clamp(line.readings.front().confidence / 100.0f, 0.0f, 1.0f);
        if (!candidates.empty()) outcome.observations.push_back({std::move(candidates), line.box, confidence});
    }
    return outcome;
}

}  // namespace platform::tess

#include <algorithm>

#include "Passes.h"

namespace platform::tess {

namespace {

// The engine reads capitals best at about 20-30 pixels. Images are scaled so that the smaller
// glyphs (lower-case letters of the smallest text, mostly) stand about this high.
constexpr double kTargetSmallTextHeight = 16.0;
constexpr double kMinScale = 0.5;
// Large images are studied at half size unless their small text would get too small there.
constexpr long long kHalveAbovePixels = 1'200'000;
constexpr double kMinHalvedTextHeight = 7.0;

}  // namespace

// Large windows are studied at half size, which costs a quarter, unless that makes their
// smaller text too small to tell fills from strokes.
Study study(const Image& image) {
    Study result;
    if (static_cast<long long>(image.width()) * image.height() > kHalveAbovePixels) {
        const Image half = halved(image);
        result.normalised = normaliseForText(half, 2);
        const double small = result.normalised.smallTextHeight;
        if (small == 0 || small >= kMinHalvedTextHeight) {
            result.workToSource = 0.5;
            result.halfGrey = luminance(half);
            return result;
        }
    }
    result.normalised = normaliseForText(image);
    return result;
}

double engineScale(const Study& studied) {
    const double small = studied.normalised.smallTextHeight;
    return small > 0 ? std::clamp(kTargetSmallTextHeight / small, kMinScale, kMaxUpscale) : 1.0;
}

std::vector<Line> readFirst(Engine& engine, const Study& studied, double scale, const Image& image, bool choices,
                            int runnersUp, GreyImage* engineInput) {
    const GreyImage& work = studied.normalised.grey;
    const GreyImage enlarged = scale == 1.0 ? work : scaled(work, scale);
    if (engineInput) *engineInput = withBorder(enlarged, kBorder);
    // Sparse text: UI text is scattered words and labels, not a page of paragraphs.
    const double toEngine = scale * studied.workToSource;
    const EngineCall firstCall{tesseract::PSM_SPARSE_TEXT, resolutionAt(toEngine), false, choices, runnersUp};
    return engine.read(withBorder(enlarged, kBorder), firstCall, Frame{toEngine, 0, 0}, image);
}

}  // namespace platform::tess

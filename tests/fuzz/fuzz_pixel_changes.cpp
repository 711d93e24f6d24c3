// Where a view's next image differs from the one before (the recogniser's memory of a view), over
// any pixels, any places drawn and any boxes of text read before: partly or wholly outside the
// image, of any size. Every part found lies inside the image, and the same image again shows no
// change.

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"
#include "platform/linux/ocr/ViewMemory.h"

namespace {

platform::PixelRect someRect(FuzzedDataProvider& data) {
    return {data.ConsumeIntegralInRange<int>(-16, 80), data.ConsumeIntegralInRange<int>(-16, 56),
            data.ConsumeIntegralInRange<int>(-8, 96), data.ConsumeIntegralInRange<int>(-8, 64)};
}

// An image of few levels: flat grounds, strong marks and marks fainter than ink.
platform::Image someImage(FuzzedDataProvider& data, int width, int height) {
    static constexpr std::uint8_t kLevels[] = {255, 248, 236, 214, 128, 40, 0, 255};
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> chosen = data.ConsumeBytes<std::uint8_t>(pixels);
    chosen.resize(pixels, 0);
    std::vector<std::uint8_t> rgba(pixels * 4, 255);
    for (std::size_t p = 0; p < pixels; ++p) std::fill_n(rgba.begin() + static_cast<std::ptrdiff_t>(4 * p), 3, kLevels[chosen[p] & 7]);
    return platform::Image(width, height, std::move(rgba));
}

std::vector<platform::PixelRect> someRects(FuzzedDataProvider& data) {
    std::vector<platform::PixelRect> rects;
    for (int i = data.ConsumeIntegralInRange(0, 4); i > 0; --i) rects.push_back(someRect(data));
    return rects;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    // An image looked at in half size is at least two pixels a side (a large one, in use).
    const int step = data.ConsumeBool() ? 2 : 1;
    const int width = data.ConsumeIntegralInRange<int>(step, 64);
    const int height = data.ConsumeIntegralInRange<int>(step, 40);
    platform::tess::PixelChanges changes(someImage(data, width, height), step);
    while (data.remaining_bytes() > 0) {
        const platform::Image image = someImage(data, width, height);
        std::optional<std::vector<platform::PixelRect>> drawn;
        if (data.ConsumeBool()) drawn = someRects(data);
        const std::vector<platform::PixelRect> text = someRects(data);
        for (const auto& part : changes.update(image, drawn, text)) {
            fuzz_support::require(part.width > 0 && part.height > 0 && part.x >= 0 && part.y >= 0 &&
                                      part.x + part.width <= width && part.y + part.height <= height,
                                  "a change lies inside the image");
        }
        fuzz_support::require(changes.update(image, drawn, text).empty(), "the same image again shows no change");
    }
    return 0;
}

// A view's known glyphs, learnt and read over pixels as a screen shows them and boxes and words
// as the engine gives them: any size, boxes partly or wholly outside the image, any text. What is
// spelt is always a time, boxed inside the image.

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"
#include "platform/linux/ocr/KnownGlyphs.h"

namespace {

platform::PixelRect someRect(FuzzedDataProvider& data) {
    return {data.ConsumeIntegralInRange<int>(-8, 56), data.ConsumeIntegralInRange<int>(-8, 32),
            data.ConsumeIntegralInRange<int>(-4, 64), data.ConsumeIntegralInRange<int>(-4, 40)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const int width = data.ConsumeIntegralInRange<int>(0, 48);
    const int height = data.ConsumeIntegralInRange<int>(0, 24);
    const std::size_t length = static_cast<std::size_t>(width) * height * 4;
    // Two images of one view: few levels, so that grounds are flat and glyphs repeat.
    std::vector<platform::Image> images;
    for (int i = 0; i < 2; ++i) {
        std::vector<std::uint8_t> pixels = data.ConsumeBytes<std::uint8_t>(length / 4);
        pixels.resize(length / 4, 0);
        std::vector<std::uint8_t> rgba(length, 255);
        for (std::size_t p = 0; p < pixels.size(); ++p) {
            const auto level = static_cast<std::uint8_t>(pixels[p] & 0x80 ? 0 : pixels[p] & 0x40 ? 255 : 128);
            std::fill_n(rgba.begin() + static_cast<std::ptrdiff_t>(4 * p), 3, level);
        }
        images.emplace_back(width, height, std::move(rgba));
    }
    platform::tess::KnownGlyphs glyphs;
    while (data.remaining_bytes() > 0) {
        const platform::Image& image = images[data.ConsumeBool() ? 1 : 0];
        const platform::tess::Word word{data.ConsumeRandomLengthString(12), someRect(data)};
        if (data.ConsumeBool()) {
            glyphs.learn(image, word);
            continue;
        }
        std::vector<platform::PixelRect> changed;
        for (int i = data.ConsumeIntegralInRange(0, 3); i > 0; --i) changed.push_back(someRect(data));
        if (const auto spelt = glyphs.read(image, word, changed)) {
            const auto& box = spelt->box;
            fuzz_support::require(platform::tess::isTime(spelt->text), "what is spelt is a time");
            fuzz_support::require(box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height,
                                  "a spelt word's box lies inside the image");
        }
        fuzz_support::require(glyphs.size() <= platform::tess::KnownGlyphs::kMostGlyphs, "the glyphs known are bounded");
    }
    return 0;
}

#include "platform/Platform.h"

namespace platform {

std::optional<RegionCapture> ScreenCapture::captureWindowRegion(const ShareableWindow& window, int widthPixels,
                                                                int heightPixels, const RegionOfCapture& regionOf) {
    auto image = captureWindow(window, widthPixels, heightPixels);
    if (!image) return std::nullopt;
    return cutRegion(*image, regionOf);
}

RegionCapture cutRegion(const Image& capture, const RegionOfCapture& regionOf) {
    RegionCapture cut{capture.width(), capture.height(), capture.readable(), {}, std::nullopt};
    cut.region = clippedRect(regionOf(cut.width, cut.height), cut.width, cut.height);
    cut.pixels = capture.cropped(cut.region);
    return cut;
}

}  // namespace platform

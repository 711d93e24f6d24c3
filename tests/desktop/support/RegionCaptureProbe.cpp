// Run inside a Wayland test session by e2e_wayland_sway_test, where the accessibility bus and the
// compositor are: `region-capture-probe TITLE X,Y,W,H...` finds the window titled TITLE on the
// session's desktop (as linewarden opens it), captures it whole at twice its size until two
// captures agree (the page has settled), and writes one line per region of that capture: the
// region as given, then "same" when a capture of the region alone gives exactly the pixels of the
// whole capture cut there, else "differs". A last line says whether the desktop then vouches for
// the last region ("unchanged") or not ("changed"). Exits with 1, saying why on standard error,
// when the window cannot be found or captured.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "linewarden/app/Applications.h"
#include "platform/LinuxDesktop.h"

namespace {

std::optional<platform::ShareableWindow> windowTitled(platform::Platform& platform, const std::string& title) {
    const auto listed = platform.windowList.onScreenWindows().value_or(std::vector<platform::WindowListEntry>{});
    const auto shareable = platform.screenCapture.shareableWindows(false, true);
    for (const auto& entry : listed) {
        if (entry.windowName != title || !entry.windowNumber || !shareable) continue;
        for (const auto& window : *shareable) {
            if (window.windowID == *entry.windowNumber) return window;
        }
    }
    return std::nullopt;
}

bool samePixels(const std::optional<platform::Image>& a, const std::optional<platform::Image>& b) {
    return a && b && a->width() == b->width() && a->height() == b->height() && a->rgba() == b->rgba();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    platform::RecordingConsole quiet;
    auto desktop = platform::LinuxDesktop::open(quiet, linewarden::knownApplications());
    auto& platform = desktop->platform();
    const auto window = windowTitled(platform, argv[1]);
    if (!window) {
        std::cerr << "no window titled " << argv[1] << "\n";
        return 1;
    }
    const int width = static_cast<int>(2 * window->frame.width);
    const int height = static_cast<int>(2 * window->frame.height);
    std::optional<platform::Image> whole;
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto again = platform.screenCapture.captureWindow(*window, width, height);
        if (again && whole && again->rgba() == whole->rgba()) break;
        whole = std::move(again);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (!whole) {
        std::cerr << "the window cannot be captured\n";
        return 1;
    }
    platform::PixelRect region;
    for (int i = 2; i < argc; ++i) {
        if (std::sscanf(argv[i], "%d,%d,%d,%d", &region.x, &region.y, &region.width, &region.height) != 4) return 2;
        const auto part = platform.screenCapture.captureWindowRegion(*window, width, height,
                                                                    [&](int, int) { return region; });
        const bool same = part && part->width == width && part->height == height &&
                          samePixels(part->pixels, whole->cropped(platform::clippedRect(region, width, height)));
        std::cout << argv[i] << (same ? " same" : " differs") << "\n";
    }
    const bool unchanged = platform.screenCapture.regionUnchangedSinceLastCapture(
        *window, width, height, platform::clippedRect(region, width, height));
    std::cout << (unchanged ? "unchanged" : "changed") << "\n";
    return 0;
}

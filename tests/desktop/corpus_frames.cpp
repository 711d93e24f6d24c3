#include "corpus_frames.h"

namespace corpus {

namespace {

using namespace std::chrono_literals;

// The window as the backend lists it, once chromium has set the page's title.
std::optional<platform::ShareableWindow> findWindow(platform::Platform& platform, const std::string& title) {
    std::optional<platform::ShareableWindow> found;
    desktop_test::waitUntil(
        [&] {
            for (const auto& entry : platform.windowList.onScreenWindows().value_or(std::vector<platform::WindowListEntry>{})) {
                if (entry.windowName != title || !entry.windowNumber) continue;
                for (const auto& window : platform.screenCapture.shareableWindows(true, true).value_or(
                         std::vector<platform::ShareableWindow>{})) {
                    if (window.windowID == *entry.windowNumber && window.frame.width > 0) found = window;
                }
            }
            return found.has_value();
        },
        20s);
    return found;
}

}  // namespace

bool showFrames(e2e::PageServer& pages, platform::Platform& platform, const std::string& display,
                const Sequence& sequence, const std::function<void(const Case&, const platform::Image&)>& seen,
                std::string& why) {
    if (sequence.frames.empty()) return true;
    const Case& first = sequence.frames.front();
    int version = pages.setState({{"query", pageQuery(first)}});
    const auto browser = desktop_test::Chromium::start(
        display, "", pages.url(first.page) + "?" + pageQuery(first) + "&follow=" + std::to_string(version),
        first.windowWidth, first.windowHeight);
    const auto window = browser ? findWindow(platform, first.name) : std::nullopt;
    if (!window) {
        why = "no window titled " + first.name + (browser ? "; chromium wrote:\n" + browser->log() : "");
        return false;
    }
    for (const auto& frame : sequence.frames) {
        if (&frame != &first) version = pages.setState({{"query", pageQuery(frame)}});
        const auto capture = pages.waitShown(version, 20s) ? steadyCapture(platform, *window, false) : std::nullopt;
        const auto region = capture ? capture->cropped(regionOf(frame.dialer, capture->width(), capture->height()))
                                    : std::nullopt;
        if (!region) {
            why = frame.name + " did not show";
            return false;
        }
        seen(frame, *region);
    }
    return true;
}

}  // namespace corpus

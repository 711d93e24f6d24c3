#include "linewarden/monitors/ZoomMonitor.h"

#include <algorithm>

#include "linewarden/app/DialerCatalogue.h"
#include "linewarden/capture/RecognitionProfiles.h"
#include "linewarden/capture/TextRecognition.h"
#include "linewarden/capture/WindowCapture.h"
#include "linewarden/monitors/ZoomWindows.h"

namespace linewarden {

ZoomMonitor::ZoomMonitor(platform::Platform& platform) : platform_(platform), bundleId_(dialer(DialerType::zoom).ownApplication) {}

bool ZoomMonitor::scanElements(bool) {
    return status_.handleStatusChange(platform_.console, detectCallViaOCR());
}

namespace {
std::string windowNumbers(const std::vector<platform::WindowNumber>& numbers) {
    std::string text;
    for (const platform::WindowNumber number : numbers) text += (text.empty() ? "window " : ", window ") + std::to_string(number);
    return text;
}
}  // namespace

void ZoomMonitor::noteWindows(const std::vector<platform::ShareableWindow>& windows) {
    std::vector<platform::WindowNumber> numbers;
    for (const auto& window : windows) numbers.push_back(window.windowID);
    if (numbers.empty() && !shown_.empty()) {
        platform_.console.err("[Scan] Zoom's windows are gone (closed, or Zoom quit): " + windowNumbers(shown_) +
                              "; looking for them again\n");
        lost_ = true;
    } else if (!numbers.empty() && lost_) {
        platform_.console.err("[Scan] Found Zoom's windows again: " + windowNumbers(numbers) + "\n");
        lost_ = false;
    }
    shown_ = std::move(numbers);
}

bool ZoomMonitor::detectCallViaOCR() {
    if (platform_.workspace.runningApplications(bundleId_).empty()) {
        memories_.clear();
        noteWindows({});
        return false;
    }
    // A listing that failed says nothing about whether the windows are still there.
    const auto listed = listZoomWindows(platform_, bundleId_);
    if (listed) noteWindows(*listed);
    const auto windows = listed.value_or(std::vector<platform::ShareableWindow>{});
    std::erase_if(memories_, [&](const auto& entry) {
        return std::none_of(windows.begin(), windows.end(),
                            [&](const platform::ShareableWindow& w) { return w.windowID == entry.first; });
    });
    if (windows.empty()) return false;

    static const platform::RecognitionSettings settings = zoomRecognitionSettings();
    for (const auto& window : windows) {
        Kept& kept = memories_[window.windowID];
        const auto image = captureListedWindow(platform_, window, kept.reading);
        if (!image) continue;
        const ZoomWindowSight sight{window.title ? std::string_view(*window.title) : std::string_view(),
                                    platform_.clock.now(), &kept.ticks};
        if (markers_.detectMarkers(platform_.console, kept.reading.recognize(platform_, *image, settings), sight)) {
            platform_.console.err("[detectCallViaOCR] \u2705 Call markers found\n");
            return true;
        }
    }
    platform_.console.err("[detectCallViaOCR] \u274C No call markers found\n");
    return false;
}

}  // namespace linewarden

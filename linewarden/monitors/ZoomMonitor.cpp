#include "linewarden/monitors/ZoomMonitor.h"

#include <algorithm>

#include "linewarden/app/DialerCatalogue.h"
#include "linewarden/capture/RecognitionProfiles.h"
#include "linewarden/capture/TextRecognition.h"
#include "linewarden/capture/WindowCapture.h"
#include "linewarden/detect/ZoomTimes.h"
#include "linewarden/monitors/ZoomWindows.h"

namespace linewarden {

ZoomMonitor::ZoomMonitor(platform::Platform& platform) : platform_(platform), bundleId_(dialer(DialerType::zoom).ownApplication) {}

bool ZoomMonitor::scanElements(bool) {
    const auto verdict = detectCallViaOCR();
    if (!verdict) return status_.isDialing();
    return status_.handleStatusChange(platform_.console, *verdict);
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

bool ZoomMonitor::holdsCall(const std::vector<platform::ShareableWindow>& listed,
                            const std::vector<platform::WindowNumber>& failed) {
    if (!status_.isDialing() || !callWindow_) return false;
    const bool shown = std::any_of(listed.begin(), listed.end(),
                                   [&](const platform::ShareableWindow& w) { return w.windowID == *callWindow_; });
    // Read, and without markers: the call is over.
    if (shown && std::find(failed.begin(), failed.end(), *callWindow_) == failed.end()) return false;
    const platform::WindowPresence presence = platform_.screenCapture.windowPresence(*callWindow_);
    if (!platform::outOfSight(presence)) return false;
    sight_.outOfSight(platform_.console, "Zoom's window " + std::to_string(*callWindow_), presence);
    return true;
}

bool ZoomMonitor::meetingGoesOn(const std::vector<platform::ShareableWindow>& listed,
                                const std::vector<platform::WindowNumber>& failed) {
    if (!status_.isDialing() || !callWindow_ || meetingUnmarked_) return false;
    const auto window = std::find_if(listed.begin(), listed.end(),
                                     [&](const platform::ShareableWindow& w) { return w.windowID == *callWindow_; });
    if (window == listed.end() || !window->title || !isZoomMeetingTitle(*window->title) ||
        std::find(failed.begin(), failed.end(), *callWindow_) != failed.end()) {
        return false;
    }
    meetingUnmarked_ = true;
    platform_.console.err("[detectCallViaOCR] No call markers in the meeting's window " + std::to_string(*callWindow_) +
                          ", which is still open: the call stays on unless the next scan finds none either\n");
    return true;
}

std::optional<bool> ZoomMonitor::detectCallViaOCR() {
    if (platform_.workspace.runningApplications(bundleId_).empty()) {
        memories_.clear();
        noteWindows({});
        callWindow_.reset();
        sight_.forget();
        return false;
    }
    // A listing that failed says nothing about whether the windows are still there.
    const auto listed = listZoomWindows(platform_, bundleId_);
    const auto windows = listed.value_or(std::vector<platform::ShareableWindow>{});
    // Windows out of sight (another workspace, a locked screen) are not gone.
    if (listed && windows.empty() && holdsCall(windows, {})) return std::nullopt;
    if (listed) noteWindows(*listed);
    std::erase_if(memories_, [&](const auto& entry) {
        return std::none_of(windows.begin(), windows.end(),
                            [&](const platform::ShareableWindow& w) { return w.windowID == entry.first; });
    });
    if (windows.empty()) return false;

    static const platform::RecognitionSettings settings = zoomRecognitionSettings();
    std::vector<platform::WindowNumber> failed;
    for (const auto& window : windows) {
        Kept& kept = memories_[window.windowID];
        const auto image = captureListedWindow(platform_, window, kept.reading);
        if (!image) {
            failed.push_back(window.windowID);
            continue;
        }
        if (window.windowID == callWindow_) sight_.inSight(platform_.console);
        const ZoomWindowSight seen{window.title ? std::string_view(*window.title) : std::string_view(),
                                    platform_.clock.now(), &kept.ticks};
        if (markers_.detectMarkers(platform_.console, kept.reading.recognize(platform_, *image, settings), seen)) {
            platform_.console.err("[detectCallViaOCR] \u2705 Call markers found\n");
            if (callWindow_ != window.windowID) sight_.forget();
            callWindow_ = window.windowID;
            meetingUnmarked_ = false;
            return true;
        }
    }
    if (holdsCall(windows, failed)) return std::nullopt;
    if (meetingGoesOn(windows, failed)) return std::nullopt;
    platform_.console.err("[detectCallViaOCR] \u274C No call markers found\n");
    meetingUnmarked_ = false;
    callWindow_.reset();
    sight_.forget();
    return false;
}

}  // namespace linewarden

#pragma once

#include <map>
#include <string>
#include <vector>

#include "linewarden/capture/ReadingMemory.h"
#include "linewarden/detect/ZoomDetector.h"
#include "linewarden/monitors/LineWarden.h"
#include "linewarden/monitors/OutOfSight.h"
#include "platform/Platform.h"

namespace linewarden {

// Watches the Zoom desktop application: every visible Zoom window is captured whole and read,
// smallest first, until one shows a call marker. Each window is a view of its own for the
// recogniser (see ReadingMemory), which reads again only what changed in it: a meeting whose
// timer ticks over moving video costs the timer's line and a look at what moved. Each window's
// times that may be clocks are followed from one reading to the next (ZoomTicks).
class ZoomMonitor final : public LineWarden {
public:
    explicit ZoomMonitor(platform::Platform& platform);

    bool scanElements(bool initialScan = true) override;
    const ZoomStatusMachine& status() const { return status_; }

private:
    // The verdict of this scan; nothing while the window that showed the call is out of the
    // person's sight (see holdsCall), when the status is held.
    std::optional<bool> detectCallViaOCR();
    // Whether the window that showed the call cannot be seen for now (another workspace, the
    // screen locked or blanked): true, with its line said once, when the status is to be held.
    // `failed` holds the windows listed in this scan whose capture failed.
    bool holdsCall(const std::vector<platform::ShareableWindow>& listed,
                   const std::vector<platform::WindowNumber>& failed);
    // Whether the meeting whose window showed the call goes on for all this scan could tell: its
    // window is still open and was read, without a marker, for the first scan in a row. A
    // meeting's timer sits over moving video, which now and then hides it from the recogniser
    // for a scan; a meeting that ends closes its window, or shows no timer at the next scan too.
    bool meetingGoesOn(const std::vector<platform::ShareableWindow>& listed,
                       const std::vector<platform::WindowNumber>& failed);
    // Reports, as the browser monitors report their dialer's window, when the Zoom windows of
    // earlier scans are all gone and when Zoom shows windows again after that.
    void noteWindows(const std::vector<platform::ShareableWindow>& windows);

    platform::Platform& platform_;
    const std::string bundleId_;
    ZoomMarkerDetector markers_;
    ZoomStatusMachine status_;
    // What the monitor keeps of each listed window; windows that are no longer listed are
    // forgotten at the next scan.
    struct Kept {
        ReadingMemory reading;
        ZoomTicks ticks;
    };
    std::map<platform::WindowNumber, Kept> memories_;
    std::vector<platform::WindowNumber> shown_;   // the Zoom windows the last listing found
    bool lost_ = false;                           // Zoom's windows went and none came back yet
    std::optional<platform::WindowNumber> callWindow_;   // the window whose markers started or last showed the call
    SightLog sight_;                                     // of callWindow_
    bool meetingUnmarked_ = false;                       // callWindow_, a meeting's, read without a marker last scan
};

}  // namespace linewarden

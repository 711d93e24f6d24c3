#pragma once

#include <optional>
#include <string>

#include "platform/Console.h"
#include "platform/Platform.h"

namespace linewarden {

// What the person would see of a watched window: while it is out of their sight for a reason that
// is not the window's (another window over it, another workspace, the screen locked or blanked),
// the monitor holds its status, and says so once when it happens and once when it is over, not at
// every scan: a person covers, locks and switches away from the dialer many times a day.
class SightLog {
public:
    // `window` names the window in the lines ("Window 4711", "Zoom's window 4711"). A change of
    // reason while out of sight is said too.
    void outOfSight(platform::Console& console, const std::string& window, platform::WindowPresence why);
    // After a capture of the window succeeded.
    void inSight(platform::Console& console);
    // The window is let go (gone, or no longer watched): nothing more is said of it.
    void forget() { out_.reset(); }
    bool out() const { return out_.has_value(); }

private:
    struct Out {
        std::string window;
        platform::WindowPresence why;
    };
    std::optional<Out> out_;
};

// Why a window out of sight cannot be seen, as the lines say it: "the screen is locked".
std::string outOfSightReason(platform::WindowPresence why);

}  // namespace linewarden

#pragma once

// Whether an X server's screen is out of the person's sight as a whole: locked or blanked. X11
// lets any client read a window's own pixels whatever lies over it, a locker's window too; but a
// locker hides the desktop on purpose, and a blanked screen shows nothing: the monitor reads
// neither as the dialer. Asked at every scan for a fraction of a millisecond: one round trip to
// the server for all it tells, and a look at the processes started since the last scan.

#include <chrono>
#include <optional>

#include "platform/Platform.h"
#include "platform/linux/ProgramWatch.h"
#include "platform/linux/x11/XConnection.h"

namespace platform::x11 {

class ScreenState {
public:
    ScreenState() : lockers_(kScreenLockers, {"DISPLAY"}) {}

    // Locked while a locker runs, or xscreensaver says it has locked; blanked while the server's
    // screen saver is on (its own blanking, `xset s activate`, or DPMS powering the monitors off,
    // which turns it on too), DPMS has the monitors in another mode than on, or xscreensaver says
    // it has blanked; shown otherwise, and always on Xwayland (its compositor's screen is asked
    // instead) or when the server cannot be asked.
    WindowPresence now(const XConnection& connection);

private:
    WindowPresence ask(const XConnection& connection);

    ProgramWatch lockers_;
    std::optional<std::chrono::steady_clock::time_point> askedAt_;
    WindowPresence state_ = WindowPresence::shown;
};

}  // namespace platform::x11

#pragma once

// Whether a process of this user runs one of a few programs (a screen locker), asked at every scan
// for next to nothing. Listing /proc and reading every process's name costs about a millisecond;
// the kernel's last process id (/proc/sys/kernel/ns_last_pid) costs a microsecond and tells whether
// any process or thread was made since the last look. So a look reads the names of the ids handed
// out since then (or, after a burst of them, those of the processes that were not listed last
// time), and checks that the processes found still run. A process made by a shell that then runs
// the program (`sh -c swaylock`) carries the shell's name for a moment: each new id is read again
// at the next look, and every name at least once a minute.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace platform {

// The programs that lock a screen and run only while it is locked, on Wayland (through
// ext-session-lock-v1, or a layer-shell overlay with input inhibited, which no compositor's window
// list shows) and on X11 (a window over everything that grabs the keyboard): each ends when the
// person unlocks. KDE Plasma's greeter ("kscreenlocker_greet") runs while its screen is locked on
// either. Daemons that run all day and lock now and then (xscreensaver, light-locker) are asked
// otherwise.
extern const std::vector<std::string> kScreenLockers;

class ProgramWatch {
public:
    // `programs`: program names as /proc/PID/comm gives them (their first 15 bytes).
    // `sessionVariables`: the variables that name this process's display ("DISPLAY"; or
    // "WAYLAND_DISPLAY" and "XDG_RUNTIME_DIR"). A locker locks the display it was started on: a
    // process whose environment names another one (a second X server of the same user, another
    // session beside this one) does not count, nor one in another network namespace, where
    // displays of the same name are other servers.
    explicit ProgramWatch(std::vector<std::string> programs, std::vector<std::string> sessionVariables = {});

    // Whether one of the programs runs now as this user, on this display (a process that has
    // ended and waits to be reaped does not count).
    bool running();

private:
    using Clock = std::chrono::steady_clock;

    // Reads the process's name and keeps it when it runs one of the programs; true when it is
    // there at all.
    bool look(ProcessId processId);
    // Whether the process (a process found before) still runs one of the programs.
    bool stillRunning(ProcessId processId) const;
    bool watched(const std::string& name) const;
    // Whether the process runs on this process's display, as far as it can be told.
    bool ofThisSession(ProcessId processId) const;
    // Every process id in /proc; nothing when it cannot be listed.
    static std::optional<std::set<ProcessId>> listed();

    std::vector<std::string> programs_;
    std::vector<std::pair<std::string, std::string>> session_;   // variables set here, with their values
    std::optional<std::string> network_;                          // this process's network namespace
    std::vector<ProcessId> found_;               // processes that run one of the programs
    std::vector<ProcessId> recent_;              // ids read for the first time at the last look
    std::set<ProcessId> listed_;                 // the processes of the last listing
    std::optional<long> lastId_;                 // the kernel's last process id at the last look
    std::optional<Clock::time_point> lastFull_;  // the last look at every process
};

}  // namespace platform

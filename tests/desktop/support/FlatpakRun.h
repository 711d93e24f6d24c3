#pragma once

// An application started as `flatpak run` starts one of Flathub's builds, for tests of sandboxed
// browsers where there is no Flatpak (nor a Flathub runtime): built from Flatpak's own source
// (common/flatpak-run.c, flatpak-run-dbus.c, flatpak-context.c) with the same tools, in the
// session's user. What the monitor meets is what it meets under Flatpak:
// - the instance's folder $XDG_RUNTIME_DIR/.flatpak/INSTANCE with `info` (the keyfile), `pid`
//   (the bwrap process) and `bwrapinfo.json` (bwrap's record, "child-pid" the sandbox's first
//   process);
// - one xdg-dbus-proxy for the session and accessibility buses, with Flatpak's filter arguments
//   (passed through a file descriptor, as Flatpak passes them), in a bwrap of its own that binds
//   the host's folders and adds /.flatpak-info;
// - the application in bwrap with a pid namespace of its own, /.flatpak-info in its root (a file
//   under a read-only bind of the same data), the buses at /run/flatpak/bus and
//   /run/flatpak/at-spi-bus, the Wayland socket in /run/user/UID, the host's /usr standing in for
//   the runtime, the program's folder as /app/NAME, an environment cleared and set as Flatpak sets
//   it (CHROME_DESKTOP naming the id's desktop file, as Flathub's launchers do), and
//   ACCESSIBILITY_ENABLED=1 only when asked for, as `flatpak override --env` gives it.

#include <string>
#include <vector>

namespace desktop_test {

// The command line that runs `program` (a folder's program, made /app/NAME/NAME inside) in such a
// sandbox under `applicationId`, with `arguments`; `writable` is bound into the sandbox writable
// at the same path (the browser's profile), and is its HOME there.
std::vector<std::string> flatpakRunCommand(const std::string& applicationId, const std::string& program,
                                           bool accessibility, const std::string& writable,
                                           const std::vector<std::string>& arguments);

}  // namespace desktop_test

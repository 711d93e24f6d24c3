#pragma once

// Applications in a Flatpak sandbox (Flathub's builds of the browsers). Flatpak runs an
// application in a mount and pid namespace of its own and hands it the session and accessibility
// buses through a bus proxy (xdg-dbus-proxy), so the accessibility bus reports the proxy's process
// for the application, not the application's. What the system says of a process tells its sandbox:
// Flatpak mounts a keyfile at /.flatpak-info in the root of every process of a sandbox, the proxy's
// included, which names the application and the sandbox instance, and which the application cannot
// change. The instance's folder ($XDG_RUNTIME_DIR/.flatpak/INSTANCE) holds bwrapinfo.json, in which
// bubblewrap recorded the sandbox's first process as the session numbers it; the application's main
// process runs under it (after Flathub's launcher scripts), and that is the process the compositor
// knows the application's windows by.
//
// Everything here is read from files that other programs write, of processes that may end at any
// moment: any part may be missing, odd or gone halfway, and then the answer is nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Applications.h"
#include "platform/Platform.h"
#include "platform/linux/ApplicationTable.h"

namespace platform::wayland {

struct SandboxIdentity {
    std::string applicationId;   // "com.brave.Browser"
    std::string instanceId;      // the name of the instance's folder; empty when none is named
    bool operator==(const SandboxIdentity&) const = default;
};

// The application and instance a /.flatpak-info keyfile names ([Application] name, [Instance]
// instance-id); nothing when the text is no keyfile or names no application. An instance id that
// could not be a folder's name (a path, "..", blanks) counts as none.
std::optional<SandboxIdentity> parseFlatpakInfo(std::string_view keyfile);

// The sandbox's first process as bubblewrap recorded it in bwrapinfo.json ("child-pid"); nothing
// when the text is no JSON object or holds no positive process id.
std::optional<ProcessId> parseBwrapInfo(std::string_view json);

// The processes as the kernel shows them in /proc, or in a folder laid out like it. Every read
// is bounded, and a process that has ended reads as one that never was.
class ProcessTable {
public:
    explicit ProcessTable(std::string root = "/proc") : root_(std::move(root)) {}

    // Its program name (/proc/PID/comm, at most 15 bytes).
    std::optional<std::string> programName(ProcessId processId) const;
    // A helper process of a browser built on Chromium (renderer, zygote, GPU: "--type=..." on its
    // command line): it carries the browser's program name but is not the browser.
    bool chromiumHelper(ProcessId processId) const;
    // The processes it started that still run (those of each of its threads), lowest id first.
    std::vector<ProcessId> children(ProcessId processId) const;
    // The sandbox it runs in, from /.flatpak-info in its root; nothing outside a sandbox.
    std::optional<SandboxIdentity> sandbox(ProcessId processId) const;

private:
    std::optional<std::string> read(ProcessId processId, const std::string& file, std::size_t most) const;
    std::string root_;
};

struct SandboxedApplication {
    const ApplicationDescription* application = nullptr;   // its catalogue row
    std::string applicationId;                             // as the sandbox names it
    std::optional<ProcessId> mainProcess;                  // the application's own, when found
};

// The catalogue application whose Flatpak sandbox holds `processId` (its bus proxy, or any other
// of its processes), found by the sandbox's application id, with the application's main process:
// the first process under the sandbox's first process, nearest first, that runs one of the row's
// programs and is no helper. `instancesFolder` holds the instances' folders
// ($XDG_RUNTIME_DIR/.flatpak). Nothing outside a sandbox, or in the sandbox of an application
// that is not in the catalogue.
std::optional<SandboxedApplication> sandboxedApplication(x11::ApplicationList applications, const ProcessTable& processes,
                                                         ProcessId processId, const std::string& instancesFolder);

// Where Flatpak keeps its instances' folders for this user: $XDG_RUNTIME_DIR/.flatpak, with
// /run/user/UID standing in when XDG_RUNTIME_DIR is not set, as Flatpak does.
std::string flatpakInstancesFolder();

}  // namespace platform::wayland

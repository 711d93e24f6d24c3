#pragma once

// What GNOME's and KDE Plasma's test sessions both give their clients besides the compositor, and
// what both need of the system here. Their compositors die on logind and UPower when they find the
// machine's own system bus, so the session gets a private system bus on a private /run/dbus, with
// /run/systemd hidden; the portal's D-Bus service files are hidden too, so that the tests start
// the portal's programs themselves, in their order and with the session's environment (a browser
// asks the portal for its settings as it starts, which would otherwise start the frontend before
// a test's backend is there). On request: PipeWire with wireplumber, the real xdg-desktop-portal
// frontend, and a desktop's own portal backend.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/WaylandSession.h"

namespace desktop_test {

class SessionServices {
public:
    // Prepares the system side in `session` (as root inside it); `hiddenServices` are D-Bus names
    // whose service files are hidden besides the portal frontend's. Nothing, with the reason in
    // `why`, when that fails. Must not outlive `session`.
    static std::unique_ptr<SessionServices> prepare(WaylandSession& session,
                                                    const std::vector<std::string>& hiddenServices, std::string& why);
    ~SessionServices();
    SessionServices(const SessionServices&) = delete;
    SessionServices& operator=(const SessionServices&) = delete;

    // PipeWire and wireplumber, the latter told not to use logind (with /run/systemd hidden it
    // would otherwise link nothing). False when the PipeWire socket does not come up.
    bool startPipeWire();
    // Ends PipeWire and wireplumber (SIGTERM), as `systemctl --user stop pipewire` does;
    // startPipeWire starts them again.
    void stopPipeWire();
    // A program the session keeps running until the services end (a portal backend), its output
    // in the session's folder as `name`.log; false when `busName` (if any) is not taken in time.
    bool startService(const std::string& name, const std::vector<std::string>& argv,
                      const std::vector<std::string>& extra = {}, const std::string& busName = {});
    // The real portal frontend (/usr/libexec/xdg-desktop-portal), once every backend it is to find
    // owns its bus name. `extra` goes into its environment ("NAME=value" each). False when the
    // frontend does not take its bus name in time.
    bool startPortalFrontend(const std::vector<std::string>& extra = {});
    // Whether `name` has an owner on the session bus, polled until `timeout`.
    bool waitForBusName(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // gdbus on the session bus, inside the session; its output, or nothing when the call failed.
    std::optional<std::string> busCall(std::vector<std::string> arguments) const;

private:
    explicit SessionServices(WaylandSession& session) : session_(session) {}

    WaylandSession& session_;
    std::unique_ptr<ChildProcess> pipeWire_;
    std::unique_ptr<ChildProcess> wirePlumber_;
    std::vector<std::unique_ptr<ChildProcess>> services_;
    std::unique_ptr<ChildProcess> portal_;
};

}  // namespace desktop_test

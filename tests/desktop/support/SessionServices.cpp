#include "support/SessionServices.h"

#include <filesystem>

namespace desktop_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Run as root inside the session; the service files to hide follow as arguments.
constexpr const char* kSystemSetUp = R"(set -e
[ ! -d /run/systemd ] || mount -t tmpfs -o mode=755 tmpfs /run/systemd
mkdir -p /run/dbus
mount -t tmpfs -o mode=755 tmpfs /run/dbus
for service in org.freedesktop.portal.Desktop "$@"; do
  file=/usr/share/dbus-1/services/$service.service
  [ ! -e "$file" ] || mount --bind /dev/null "$file"
done
dbus-daemon --system --fork
)";

}  // namespace

std::unique_ptr<SessionServices> SessionServices::prepare(WaylandSession& session,
                                                          const std::vector<std::string>& hiddenServices,
                                                          std::string& why) {
    std::vector<std::string> argv{"/bin/sh", "-c", kSystemSetUp, "set-up"};
    argv.insert(argv.end(), hiddenServices.begin(), hiddenServices.end());
    const auto setUp = session.commandInside(argv, {}, true);
    const auto prepared = test_support::runProcess(setUp.front(), {setUp.begin() + 1, setUp.end()}, 30s);
    if (prepared.exitStatus != 0) {
        why = "cannot give the session a system bus of its own: " + prepared.err;
        return nullptr;
    }
    std::unique_ptr<SessionServices> services(new SessionServices(session));
    // The session bus read the service files as it started and keeps what it read: told to read
    // them again, it forgets the hidden ones (dbus 1.16 would otherwise start the portal frontend
    // for the first program that asks, wireplumber 0.5 among them).
    if (!services->busCall({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                            "org.freedesktop.DBus.ReloadConfig"})) {
        why = "the session bus does not read its service files again";
        return nullptr;
    }
    return services;
}

SessionServices::~SessionServices() {
    // The portal before its backends, and those before PipeWire, whose streams they serve.
    portal_.reset();
    services_.clear();
    wirePlumber_.reset();
    pipeWire_.reset();
}

bool SessionServices::startPipeWire() {
    if (pipeWire_) return true;
    const std::string config = session_.runtimeDirectory() + "/.config/wireplumber/bluetooth.lua.d";
    const auto written = session_.run(
        {"/bin/sh", "-c",
         "mkdir -p " + config + " && printf '%s\\n' 'bluez_monitor.enabled = false' "
         "'bluez_monitor.properties[\"with-logind\"] = false' > " + config + "/80-no-logind.lua"});
    if (written.exitStatus != 0) return false;
    const std::string runtime = session_.runtimeDirectory();
    pipeWire_ = session_.launch({"pipewire"}, {}, runtime + "/pipewire.log");
    if (!pipeWire_ || !waitUntil([&] { return fs::exists(runtime + "/pipewire-0"); }, 30s)) return false;
    wirePlumber_ = session_.launch({"wireplumber"}, {}, runtime + "/wireplumber.log");
    return wirePlumber_ != nullptr;
}

void SessionServices::stopPipeWire() {
    wirePlumber_.reset();
    pipeWire_.reset();
}

bool SessionServices::startService(const std::string& name, const std::vector<std::string>& argv,
                                   const std::vector<std::string>& extra, const std::string& busName) {
    auto service = session_.launch(argv, extra, session_.runtimeDirectory() + "/" + name + ".log");
    if (!service) return false;
    services_.push_back(std::move(service));
    return busName.empty() || waitForBusName(busName, 30s);
}

bool SessionServices::startPortalFrontend(const std::vector<std::string>& extra) {
    if (portal_) return true;
    portal_ = session_.launch({"/usr/libexec/xdg-desktop-portal"}, extra,
                              session_.runtimeDirectory() + "/xdg-desktop-portal.log");
    return portal_ && waitForBusName("org.freedesktop.portal.Desktop", 30s);
}

bool SessionServices::waitForBusName(const std::string& name, std::chrono::milliseconds timeout) {
    return waitUntil(
        [&] {
            const auto owned = busCall({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                                        "--method", "org.freedesktop.DBus.NameHasOwner", name});
            return owned && owned->find("true") != std::string::npos;
        },
        timeout);
}

std::optional<std::string> SessionServices::busCall(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"gdbus", "call", "--session", "--timeout", "5"});
    const auto result = session_.run(arguments, {}, 10s);
    if (result.exitStatus != 0) return std::nullopt;
    return result.out;
}

}  // namespace desktop_test

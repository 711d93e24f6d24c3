#include "support/GnomeSession.h"

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace desktop_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kWaylandDisplay = "gnome-0";

std::optional<std::string> xwaylandAuthority(const std::string& runtime) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(runtime, error)) {
        if (entry.path().filename().string().starts_with(".mutter-Xwaylandauth.")) return entry.path().string();
    }
    return std::nullopt;
}

std::string lockFile(int display) { return "/tmp/.X" + std::to_string(display) + "-lock"; }
std::string socketFile(int display) { return "/tmp/.X11-unix/X" + std::to_string(display); }

// Whether the display's lock file names `processId`: mutter locks its Xwayland's displays itself,
// under its process id as the session sees it.
bool lockedBy(int display, pid_t processId) {
    std::istringstream content(readFile(lockFile(display)));
    pid_t owner = 0;
    return (content >> owner) && owner == processId;
}

// The displays mutter's Xwayland uses, as mutter names them in its log ("Using public X11 display
// :4, (using :5 for managed services)"): two sessions started at once may run gnome-shell under the
// same process id of their own namespaces, so their lock files cannot tell their displays apart.
std::vector<int> displaysNamedIn(const std::string& log) {
    static const std::regex named("Using public X11 display :([0-9]{1,6}), \\(using :([0-9]{1,6}) for managed services");
    std::smatch found;
    if (!std::regex_search(log, found, named)) return {};
    return {std::stoi(found[1]), std::stoi(found[2])};
}

// Whether a process has ended (gone, or a zombie its parent has not reaped yet).
bool ended(pid_t process) {
    const std::string status = readFile("/proc/" + std::to_string(process) + "/stat");
    const std::size_t close = status.rfind(')');
    return close == std::string::npos || close + 2 >= status.size() || status[close + 2] == 'Z';
}

}  // namespace

std::unique_ptr<GnomeSession> GnomeSession::start(WaylandSession& session, std::string& why) {
    for (const char* program : {"gnome-shell", "Xwayland", "gdbus"}) {
        if (!programAvailable(program)) {
            why = std::string(program) + " is not installed";
            return nullptr;
        }
    }
    std::unique_ptr<GnomeSession> result(new GnomeSession(session));
    GnomeSession& gnome = *result;
    gnome.services_ = SessionServices::prepare(session, {"org.freedesktop.impl.portal.desktop.gnome"}, why);
    if (!gnome.services_) return nullptr;
    const std::string runtime = session.runtimeDirectory();
    const auto started = std::chrono::steady_clock::now();
    gnome.shell_ = session.launch({"gnome-shell", "--headless", "--wayland", "--virtual-monitor", "1280x800",
                                   std::string("--wayland-display=") + kWaylandDisplay},
                                  {}, runtime + "/gnome-shell.log");
    if (!gnome.shell_) {
        why = "gnome-shell did not start";
        return nullptr;
    }
    std::optional<std::string> authority;
    std::optional<std::string> display;
    const bool xwayland = waitUntil(
        [&] {
            if (!gnome.shell_->running()) return false;
            if (!gnome.shellProcess_) gnome.shellProcess_ = WaylandSession::innerProcessId(gnome.shell_->pid());
            if (!authority) authority = xwaylandAuthority(runtime);
            if (!display && gnome.shellProcess_) {
                gnome.displays_ = displaysNamedIn(gnome.log());
                if (!gnome.displays_.empty() && fs::exists(socketFile(gnome.displays_.front()))) {
                    display = ":" + std::to_string(gnome.displays_.front());
                }
            }
            if (!authority || !display) return false;
            ::setenv("XAUTHORITY", authority->c_str(), 1);
            return TestClient(*display).ok();
        },
        60s);
    if (!xwayland) {
        why = "gnome-shell's Xwayland did not come up; gnome-shell wrote:\n" + gnome.log();
        return nullptr;
    }
    gnome.display_ = *display;
    session.setEnvironment("DISPLAY", *display);
    session.setEnvironment("XAUTHORITY", *authority);
    session.setEnvironment("WAYLAND_DISPLAY", kWaylandDisplay);
    session.setEnvironment("XDG_SESSION_TYPE", "wayland");
    session.setEnvironment("XDG_CURRENT_DESKTOP", "GNOME");

    const std::vector<std::string> shell{"--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell", "--method"};
    const auto shellCall = [&](std::vector<std::string> call) {
        call.insert(call.begin(), shell.begin(), shell.end());
        return gnome.services_->busCall(std::move(call));
    };
    const bool overviewClosed = waitUntil(
        [&] {
            shellCall({"org.freedesktop.DBus.Properties.Set", "org.gnome.Shell", "OverviewActive", "<false>"});
            const auto active = shellCall({"org.freedesktop.DBus.Properties.Get", "org.gnome.Shell", "OverviewActive"});
            return active && active->find("false") != std::string::npos;
        },
        60s);
    if (!overviewClosed) {
        why = "gnome-shell's overview did not close; gnome-shell wrote:\n" + gnome.log();
        return nullptr;
    }
    gnome.startTime_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    return result;
}

GnomeSession::~GnomeSession() {
    // The portal and PipeWire before the compositor whose screen they serve.
    services_.reset();
    if (!shell_) return;
    // Asked alone, gnome-shell ends its Xwayland and gives up its displays; ending its launcher
    // would kill it at once.
    if (const pid_t shell = WaylandSession::launchedProcess(shell_->pid())) {
        ::kill(shell, SIGTERM);
        waitUntil([&] { return ended(shell); }, 5s);
    }
    shell_.reset();
    // The displays of a gnome-shell that was killed stay locked in the shared /tmp under a process
    // id of the session, which may well be in use out here: nobody else would take them again.
    for (const int display : displays_) {
        if (!lockedBy(display, shellProcess_)) continue;
        std::error_code ignored;
        fs::remove(socketFile(display), ignored);
        fs::remove(lockFile(display), ignored);
    }
}

std::string GnomeSession::log() const { return readFile(session_.runtimeDirectory() + "/gnome-shell.log"); }

}  // namespace desktop_test

#include "support/KdeSession.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>

namespace desktop_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kWaylandDisplay = "kde-0";
constexpr const char* kBackendName = "org.freedesktop.impl.portal.desktop.kde";

// The KDE backend's program, as D-Bus would start it.
std::string backendProgram() {
    std::istringstream service(readFile(std::string("/usr/share/dbus-1/services/") + kBackendName + ".service"));
    for (std::string line; std::getline(service, line);) {
        if (line.starts_with("Exec=")) return line.substr(5);
    }
    return {};
}

// The process that a launcher (nsenter) started, as seen from here; 0 when it is gone.
pid_t launchedProcess(pid_t launcher) {
    std::istringstream children(
        readFile("/proc/" + std::to_string(launcher) + "/task/" + std::to_string(launcher) + "/children"));
    pid_t child = 0;
    return (children >> child) ? child : 0;
}

// One variable of an `env` listing, or empty.
std::string variable(const std::string& listing, const std::string& name) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(name + "=")) return line.substr(name.size() + 1);
    }
    return {};
}

}  // namespace

std::string qtStreamString(std::u16string_view text) {
    const auto size = static_cast<std::uint32_t>(text.size() * 2);
    std::string bytes{char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
    for (const char16_t c : text) bytes += {char(c >> 8), char(c & 0xFF)};
    return bytes;
}

std::string plasmaRestorePayload(const std::string& windowUuid) {
    const std::u16string uuid(windowUuid.begin(), windowUuid.end());   // a uuid is ASCII
    return std::string("\0\0\0\2", 4) + qtStreamString(u"windows") + std::string("\0\0\0\x0b\0\0\0\0\1", 9) +
           qtStreamString(uuid) + qtStreamString(u"outputs") + std::string("\0\0\0\x09\0\0\0\0\0", 9);
}

std::unique_ptr<KdeSession> KdeSession::start(WaylandSession& session, std::string& why) {
    for (const char* program : {"kwin_wayland", "Xwayland", "gdbus"}) {
        if (!programAvailable(program)) {
            why = std::string(program) + " is not installed";
            return nullptr;
        }
    }
    if (backendProgram().empty()) {
        why = "xdg-desktop-portal-kde is not installed";
        return nullptr;
    }
    std::unique_ptr<KdeSession> result(new KdeSession(session));
    KdeSession& kde = *result;
    kde.services_ = SessionServices::prepare(session, {kBackendName}, why);
    if (!kde.services_) return nullptr;

    const std::string runtime = session.runtimeDirectory();
    const std::string kwin = runtime + "/kwin_wayland";
    std::error_code error;
    fs::copy_file("/usr/bin/kwin_wayland", kwin, fs::copy_options::overwrite_existing, error);
    if (error || ::chmod(kwin.c_str(), 0755) != 0) {
        why = "cannot copy kwin_wayland: " + error.message();
        return nullptr;
    }
    // KWin starts the session's first program once its Xwayland is up, with the variables Plasma's
    // programs get; that program writes them down for the test and waits.
    const std::string environment = runtime + "/kde-session.env";
    const auto started = std::chrono::steady_clock::now();
    kde.kwin_ = session.launch({kwin, "--virtual", "--width", "1280", "--height", "800", "--socket", kWaylandDisplay,
                                "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities", "--xwayland",
                                "--exit-with-session", "sh -c 'env > " + environment + "; exec sleep 2147483647'"},
                               {"XDG_CURRENT_DESKTOP=KDE", "XDG_SESSION_TYPE=wayland", "KDE_FULL_SESSION=true",
                                "KDE_SESSION_VERSION=5"},
                               runtime + "/kwin.log");
    std::string listing;
    const bool up = kde.kwin_ && waitUntil(
                                     [&] {
                                         listing = readFile(environment);
                                         return !variable(listing, "DISPLAY").empty();
                                     },
                                     30s);
    if (!up) {
        why = "KWin did not start its session; it wrote:\n" + kde.log();
        return nullptr;
    }
    kde.display_ = variable(listing, "DISPLAY");
    session.setEnvironment("DISPLAY", kde.display_);
    if (const std::string authority = variable(listing, "XAUTHORITY"); !authority.empty()) {
        session.setEnvironment("XAUTHORITY", authority);
    }
    session.setEnvironment("WAYLAND_DISPLAY", kWaylandDisplay);
    session.setEnvironment("XDG_SESSION_TYPE", "wayland");
    session.setEnvironment("XDG_CURRENT_DESKTOP", "KDE");
    session.setEnvironment("KDE_FULL_SESSION", "true");
    session.setEnvironment("KDE_SESSION_VERSION", "5");
    // Xwayland lets in the session's user alone: the display is asked from inside.
    if (!waitUntil([&] { return kde.x11Windows().has_value(); }, 30s)) {
        why = "KWin's Xwayland does not answer on " + kde.display_ + "; KWin wrote:\n" + kde.log();
        return nullptr;
    }
    kde.startTime_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    return result;
}

KdeSession::~KdeSession() {
    // The portal and PipeWire before the compositor whose windows they serve.
    services_.reset();
    if (!kwin_) return;
    // Asked alone, KWin ends its Xwayland and gives up its display.
    if (const pid_t kwin = launchedProcess(kwin_->pid())) {
        ::kill(kwin, SIGTERM);
        waitUntil([&] { return !fs::exists("/proc/" + std::to_string(kwin)); }, 5s);
    }
    kwin_.reset();
}

bool KdeSession::startPortal() {
    return services_->startPipeWire() &&
           services_->startService("xdg-desktop-portal-kde", {backendProgram()}, {"QT_QPA_PLATFORM=wayland"},
                                   kBackendName) &&
           services_->startPortalFrontend();
}

bool KdeSession::keepConsentFor(const std::string& title) {
    // KWin's window runner answers any session client with the windows whose caption matches.
    const auto matches = services_->busCall({"--dest", "org.kde.KWin", "--object-path", "/WindowsRunner", "--method",
                                             "org.kde.krunner1.Match", title});
    std::smatch found;
    const std::regex window("'[0-9]+_(\\{[0-9a-f-]+\\})', '([^']*)'");
    std::string uuid;
    for (std::string rest = matches.value_or(""); std::regex_search(rest, found, window); rest = found.suffix()) {
        if (found[2] == title) uuid = found[1];
    }
    if (uuid.empty()) return false;
    std::string token = readFile("/proc/sys/kernel/random/uuid");
    while (!token.empty() && token.back() == '\n') token.pop_back();
    std::string bytes;
    for (const unsigned char c : plasmaRestorePayload(uuid)) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%s0x%02x", bytes.empty() ? "" : ", ", c);
        bytes += hex;
    }
    const std::vector<std::string> store{"--dest", "org.freedesktop.impl.portal.PermissionStore", "--object-path",
                                         "/org/freedesktop/impl/portal/PermissionStore", "--method"};
    const auto call = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), store.begin(), store.end());
        return services_->busCall(std::move(arguments)).has_value();
    };
    // A program outside a sandbox is the application "" to the permission store.
    return call({"org.freedesktop.impl.portal.PermissionStore.SetPermission", "screencast", "true", token, "",
                 "['yes']"}) &&
           call({"org.freedesktop.impl.portal.PermissionStore.SetValue", "screencast", "true", token,
                 "<('KDE', uint32 1, <@ay [" + bytes + "]>)>"}) &&
           session_.run({"/bin/sh", "-c",
                         "mkdir -p \"${0%/*}\" && umask 077 && printf %s \"$1\" > \"$0\"", tokenFile(), token})
                   .exitStatus == 0;
}

std::optional<std::string> KdeSession::x11Windows() const {
    const auto tree = session_.run({"xwininfo", "-root", "-tree"}, {}, 10s);
    if (tree.exitStatus != 0) return std::nullopt;
    return tree.out;
}

bool KdeSession::waitForX11Window(const std::string& title, std::chrono::milliseconds timeout) const {
    return waitUntil([&] { return x11Windows().value_or("").find(" \"" + title + "\": ") != std::string::npos; },
                     timeout);
}

std::string KdeSession::tokenFile() const {
    return session_.runtimeDirectory() + "/.local/state/linewarden/screencast-restore-token";
}

std::string KdeSession::log() const { return readFile(session_.runtimeDirectory() + "/kwin.log"); }

}  // namespace desktop_test

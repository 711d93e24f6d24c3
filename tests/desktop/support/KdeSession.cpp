#include "support/KdeSession.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <vector>

namespace desktop_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kWaylandDisplay = "kde-0";
constexpr const char* kBackendName = "org.freedesktop.impl.portal.desktop.kde";
// Qt 6.8's own KDE theme, which Qt takes in a KDE session when Plasma's platform theme
// (plasma-integration, which every Plasma desktop has) is not installed, as here, announces a
// theme change while it is still being made, and a QApplication then dies: KWin 6.3 ended with
// SIGSEGV in QApplicationPrivate::handleThemeChanged at start. Qt's plain theme stands in for
// Plasma's in KWin and the KDE backend; colours and fonts matter nothing here.
constexpr const char* kPlainQtTheme = "QT_QPA_PLATFORMTHEME=generic";
// KWin 6 lets a program use its restricted Wayland interfaces (screen casting among them) when the
// program's desktop file names them, and finds desktop files through KDE's application menu. KDE
// Frameworks 6 ship no menu: Plasma's own (plasma-workspace) is found through XDG_MENU_PREFIX.
// Without one, KWin knows no program, and the portal backend finds no screen casting
// ("zkde_screencast_unstable_v1 does not seem to be available"). This menu takes in every
// installed application, as Plasma's does.
constexpr const char* kMenuPrefix = "XDG_MENU_PREFIX=plasma-";
constexpr const char* kApplicationMenu = R"(<Menu><Name>Applications</Name><DefaultAppDirs/><Include><All/></Include></Menu>
)";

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

// The first group of `pattern` in `text`, or empty.
std::string firstMatch(const std::string& text, const std::regex& pattern) {
    std::smatch found;
    return std::regex_search(text, found, pattern) ? found[1].str() : std::string();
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

std::string plasma6RestorePayload(const std::string& applicationId, const std::string& title) {
    // The tests' application ids and titles are ASCII.
    const std::u16string application(applicationId.begin(), applicationId.end());
    const std::u16string caption(title.begin(), title.end());
    // A value of a type of the program's own: Qt 6's id for such types (65536), the null flag,
    // then the type's name as a C string (its length counts the closing zero).
    const std::string windowsType = std::string("\0\1\0\0\0\0\0\0\x19", 9) + "QList<WindowRestoreInfo>" + '\0';
    return std::string("\0\0\0\3", 4) + qtStreamString(u"outputs") + std::string("\0\0\0\x09\0\0\0\0\0", 9) +
           // QRect(): left 0, top 0, right -1, bottom -1.
           qtStreamString(u"region") + std::string("\0\0\0\x13\0\0\0\0\0\0\0\0\0", 13) + std::string(8, '\xff') +
           qtStreamString(u"windows") + windowsType + std::string("\0\0\0\1", 4) + qtStreamString(application) +
           qtStreamString(caption);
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
    // PipeWire first, as a login starts it before Plasma: KWin 6's screen casting connects to it
    // once, as KWin starts, and without it offers the portal nothing for the whole session
    // ("kwin_screencast: Failed to connect PipeWire context").
    if (!kde.services_->startPipeWire()) {
        why = "PipeWire did not come up";
        return nullptr;
    }

    const std::string runtime = session.runtimeDirectory();
    const std::string kwin = runtime + "/kwin_wayland";
    std::error_code error;
    fs::copy_file("/usr/bin/kwin_wayland", kwin, fs::copy_options::overwrite_existing, error);
    if (error || ::chmod(kwin.c_str(), 0755) != 0) {
        why = "cannot copy kwin_wayland: " + error.message();
        return nullptr;
    }
    // "kwin 6.3.6"
    const std::string version = firstMatch(session.run({kwin, "--version"}).out, std::regex("kwin ([0-9]+)\\."));
    if (version != "5" && version != "6") {
        why = "kwin_wayland reports no version this session knows (Plasma 5 or 6)";
        return nullptr;
    }
    kde.plasma_ = std::stoi(version);
    std::vector<std::string> environment{"XDG_CURRENT_DESKTOP=KDE", "XDG_SESSION_TYPE=wayland", "KDE_FULL_SESSION=true",
                                         "KDE_SESSION_VERSION=" + version};
    if (kde.plasma_ >= 6) {
        const std::string menus = runtime + "/.config/menus";
        const auto written = session.run(
            {"/bin/sh", "-c", "mkdir -p \"$0\" && printf %s \"$1\" > \"$0/plasma-applications.menu\"", menus,
             kApplicationMenu});
        if (written.exitStatus != 0) {
            why = "cannot write the application menu: " + written.err;
            return nullptr;
        }
        environment.insert(environment.end(), {kPlainQtTheme, kMenuPrefix});
    }
    // KWin starts the session's first program once its Xwayland is up, with the variables Plasma's
    // programs get; that program writes them down for the test and waits.
    const std::string written = runtime + "/kde-session.env";
    const auto started = std::chrono::steady_clock::now();
    kde.kwin_ = session.launch({kwin, "--virtual", "--width", "1280", "--height", "800", "--socket", kWaylandDisplay,
                                "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities", "--xwayland",
                                "--exit-with-session", "sh -c 'env > " + written + "; exec sleep 2147483647'"},
                               environment, runtime + "/kwin.log");
    std::string listing;
    const bool up = kde.kwin_ && waitUntil(
                                     [&] {
                                         listing = readFile(written);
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
    session.setEnvironment("KDE_SESSION_VERSION", version);
    // Xwayland lets in the session's user alone: the display is asked from inside.
    if (!waitUntil([&] { return kde.x11Windows().has_value(); }, 30s)) {
        why = "KWin's Xwayland does not answer on " + kde.display_ + "; KWin wrote:\n" + kde.log();
        return nullptr;
    }
    kde.startTime_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const auto information = kde.services_->busCall(
        {"--dest", "org.kde.KWin", "--object-path", "/KWin", "--method", "org.kde.KWin.supportInformation"});
    kde.openGl_ = information.value_or("").find("Compositing Type: OpenGL") != std::string::npos;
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
    std::vector<std::string> environment{"QT_QPA_PLATFORM=wayland"};
    if (plasma_ >= 6) environment.push_back(kPlainQtTheme);
    return services_->startService("xdg-desktop-portal-kde", {backendProgram()}, environment, kBackendName) &&
           services_->startPortalFrontend();
}

bool KdeSession::keepConsentFor(const std::string& title, const std::string& application) {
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
    std::string payload = plasmaRestorePayload(uuid);
    if (plasma_ >= 6) {
        // Plasma 6 keeps the window's application id: its desktop file's name, else its class.
        const auto info = services_->busCall({"--dest", "org.kde.KWin", "--object-path", "/KWin", "--method",
                                              "org.kde.KWin.getWindowInfo", uuid});
        std::string own = firstMatch(info.value_or(""), std::regex("'desktopFile': <'([^']*)'>"));
        if (own.empty()) own = firstMatch(info.value_or(""), std::regex("'resourceClass': <'([^']*)'>"));
        if (own.empty()) return false;
        payload = plasma6RestorePayload(application.empty() ? own : application, title);
    }
    std::string token = readFile("/proc/sys/kernel/random/uuid");
    while (!token.empty() && token.back() == '\n') token.pop_back();
    std::string bytes;
    for (const unsigned char c : payload) {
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

#include "platform/linux/wayland/WaylandDesktop.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "platform/linux/wayland/AccessibilityBus.h"
#include "platform/linux/wayland/FlatpakSandbox.h"
#include "platform/linux/portal/PortalCapture.h"
#include "platform/linux/wayland/NativeCapture.h"
#include "platform/linux/wayland/SwayCapture.h"
#include "platform/linux/x11/X11Desktop.h"

namespace platform {

namespace {

using wayland::AccessibleRef;
using wayland::BusPresence;
using wayland::NativeCapture;
using wayland::NativeWindow;

// The route by which this session's native windows give their pixels: the one place it is chosen.
// wlroots' screencopy where the compositor offers it (sway), else the ScreenCast portal (GNOME,
// KDE Plasma), the one sanctioned route there.
std::unique_ptr<NativeCapture> chooseNativeCapture(Console& console, portal::WindowThere windowThere) {
    if (auto sway = wayland::openSwayCapture()) return sway;
    return portal::openPortalCapture(console, std::move(windowThere));
}

// X resource ids keep their top three bits clear: numbers with the top bit set never name an X11
// window, so both kinds can share one window list.
constexpr WindowNumber kNativeNumbers = 0x80000000u;
constexpr std::size_t kRememberedNumbers = 4096;
// A browser registers on the bus within a second or two of its start: one that has run longer and
// is not there will not come (and one just started is not named for nothing).
constexpr double kRegistrationSeconds = 5;

// How long the process has run, from its start in /proc/PID/stat (field 22, in clock ticks since
// boot) and the system's uptime; nothing when either cannot be read or the process has ended (a
// zombie that nobody has reaped yet still carries its name).
std::optional<double> secondsRunning(ProcessId processId) {
    std::ifstream stat("/proc/" + std::to_string(processId) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 3 && (field == "Z" || field == "X")) return std::nullopt;
        if (i != 22) continue;
        std::ifstream uptimeFile("/proc/uptime");
        double uptime = 0;
        if (!(uptimeFile >> uptime)) return std::nullopt;
        try {
            return uptime - std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string programLine(const std::string& text) {
    return std::string(program_invocation_short_name) + ": " + text + "\n";
}

// A native application: the process's windows, from X11 when it has any there, else from the bus.
class NativeApplicationElement final : public AXElement {
public:
    explicit NativeApplicationElement(ProcessId processId) : processId(processId) {}
    const ProcessId processId;
};

class NativeWindowElement final : public AXElement {
public:
    NativeWindowElement(AccessibleRef accessible, WindowNumber number) : accessible(std::move(accessible)), number(number) {}
    const AccessibleRef accessible;
    const WindowNumber number;
};

struct ListedWindow {
    NativeWindow window;
    AccessibleRef accessible;
    std::string bundleId;
    std::string key;          // its object on the bus
    int connection = 0;       // the connection to the bus it was listed on
    bool held = false;        // its application cannot be asked now: kept as last listed
    FrameInPoints frame;      // as the capture route places it, else the bus's size at (0, 0)
};

// Why the windows of an application are kept as last listed.
enum class Held { notAnswering, leftWithTheBus };

// What the services share: the bus, the capture route, the X11 desktop within, and the numbers
// given to native windows.
class Session {
public:
    Session(Console& console, std::vector<ApplicationDescription> applications, std::string displayName)
        : console(console),
          bus(console, applications),
          x11(openX11Desktop(console, applications, std::move(displayName))),
          capture(chooseNativeCapture(console, [this](WindowNumber number) { return stillThere(number); })) {}

    Platform& x() { return x11->platform(); }

    // The processes with windows of a known application on X11.
    std::set<ProcessId> x11Processes() {
        std::set<ProcessId> processes;
        for (const RunningApplication& application : x().workspace.runningApplications()) {
            processes.insert(application.processId);
        }
        return processes;
    }

    // The catalogue's applications on the bus that X11 does not serve; nothing when the bus
    // cannot be asked.
    std::optional<std::vector<wayland::BusApplication>> busApplications() {
        auto applications = bus.applications();
        if (!applications) return std::nullopt;
        const auto served = x11Processes();
        std::erase_if(*applications, [&](const wayland::BusApplication& a) { return served.contains(a.processId); });
        for (const auto& application : *applications) seenOnBus_.insert(application.processId);
        return applications;
    }

    // Every native window of the catalogue's applications, numbered. The windows of an application
    // that cannot be asked now (it does not answer in time, the bus is away, or it was on the bus
    // before the bus restarted and is not on the new one) are kept as last listed while its
    // process runs and the compositor shows them, so that they are read on as the screen shows
    // them: a component that does not answer is not a closed window.
    std::vector<ListedWindow> nativeWindows() {
        std::vector<ListedWindow> listed;
        std::set<std::string> seen;
        std::set<ProcessId> answered;
        std::set<ProcessId> silent;
        const auto applications = busApplications();
        for (const auto& application : applications.value_or(std::vector<wayland::BusApplication>{})) {
            std::vector<ListedWindow> own;
            for (const auto& window : bus.windows(application.accessible).value_or(std::vector<wayland::BusWindow>{})) {
                const auto title = bus.name(window.accessible);
                if (!title) continue;   // closed meanwhile
                NativeWindow native{numberOf(window.key), application.processId,
                                    std::string(application.application->displayName), *title};
                // The bus is asked for the size only when the route does not know the window's place.
                auto frame = capture ? capture->frame(native) : std::nullopt;
                if (!frame) {
                    if (const auto size = bus.size(window.accessible)) std::tie(native.width, native.height) = *size;
                    frame = FrameInPoints{0, 0, double(native.width), double(native.height)};
                }
                own.push_back({std::move(native), window.accessible, std::string(application.application->bundleId),
                               window.key, bus.connections(), false, *frame});
            }
            // A listing the application stopped answering during is not the whole list.
            if (bus.silent(application.accessible)) {
                silent.insert(application.processId);
                continue;
            }
            answered.insert(application.processId);
            answersAgain(application.processId);
            listed.insert(listed.end(), own.begin(), own.end());
        }
        const auto served = lastListed_.empty() ? std::set<ProcessId>{} : x11Processes();
        for (const ListedWindow& last : lastListed_) {
            const ProcessId owner = last.window.processId;
            if (answered.contains(owner)) continue;
            std::optional<Held> why;
            if (silent.contains(owner)) why = Held::notAnswering;
            else if (!applications || last.connection != bus.connections()) why = Held::leftWithTheBus;
            if (!why || !secondsRunning(owner) || served.contains(owner)) continue;
            if (!capture || capture->shows(last.window) == false) continue;
            ListedWindow kept = last;
            kept.held = true;
            if (const auto frame = capture->frame(kept.window)) kept.frame = *frame;   // it may have moved
            listed.push_back(std::move(kept));
            if (applications) reportHeld(owner, last.window.applicationName, *why);
        }
        // An application whose held windows went (it quit) is forgotten with them.
        std::erase_if(held_, [&](const auto& entry) {
            return !silent.contains(entry.first) &&
                   std::none_of(listed.begin(), listed.end(),
                                [&](const ListedWindow& w) { return w.held && w.window.processId == entry.first; });
        });
        for (const ListedWindow& window : listed) seen.insert(window.key);
        if (numbers_.size() > kRememberedNumbers) std::erase_if(numbers_, [&](const auto& n) { return !seen.contains(n.first); });
        lastListed_ = listed;
        return listed;
    }

    // The native window with this number as last listed, its title read again unless it is held.
    std::optional<ListedWindow> listedWindow(WindowNumber number) {
        const ListedWindow* listed = lastListedWindow(number);
        if (!listed) return std::nullopt;
        ListedWindow current = *listed;
        if (current.held) return current;
        const auto title = bus.name(listed->accessible);
        if (!title) return std::nullopt;
        current.window.title = *title;
        return current;
    }

    const ListedWindow* lastListedWindow(WindowNumber number) const {
        for (const ListedWindow& listed : lastListed_) {
            if (listed.window.number == number) return &listed;
        }
        return nullptr;
    }

    // Whether the native window with this number, as last listed, is still there: not closed, as
    // far as the bus tells.
    bool stillThere(WindowNumber number) {
        const ListedWindow* listed = lastListedWindow(number);
        return listed && (listed->held || bus.presence(listed->accessible) != BusPresence::gone);
    }

    // Whether the whole screen is out of the person's sight (locked, blanked), for native and X11
    // windows alike; shown when not, or when nobody can tell.
    WindowPresence screen() { return capture ? capture->screen() : WindowPresence::shown; }

    // Where the native window with this number, as last listed, stands for the person: the
    // screen's state first, then the route's view of the window; shown when not listed.
    WindowPresence sight(WindowNumber number) {
        const WindowPresence whole = screen();
        if (outOfSight(whole)) return whole;
        const ListedWindow* listed = lastListedWindow(number);
        if (!listed || !capture) return WindowPresence::shown;
        return capture->sight(listed->window);
    }

    // The applications whose windows are held, one entry per process.
    std::vector<RunningApplication> heldApplications() const {
        std::map<ProcessId, RunningApplication> held;
        for (const ListedWindow& listed : lastListed_) {
            if (listed.held) {
                held.try_emplace(listed.window.processId, RunningApplication{listed.bundleId, listed.window.processId,
                                                                             listed.window.applicationName});
            }
        }
        std::vector<RunningApplication> applications;
        for (auto& [processId, application] : held) applications.push_back(std::move(application));
        return applications;
    }

    WindowNumber numberOf(const std::string& key) {
        const auto [entry, added] = numbers_.try_emplace(key, kNativeNumbers | nextNumber_);
        if (added) nextNumber_ = (nextNumber_ + 1) & ~kNativeNumbers;
        return entry->second;
    }

    // One line when an application's windows are first held, and one when an application that did
    // not answer answers again.
    void reportHeld(ProcessId processId, const std::string& name, Held why) {
        if (held_.contains(processId)) return;
        held_[processId] = why;
        console.err(programLine(why == Held::notAnswering
                                    ? name + " does not answer on the accessibility bus; its windows are read as the "
                                             "compositor shows them until it answers"
                                    : name + " was on the accessibility bus before the bus restarted and is not on "
                                             "the new one; its windows are read as the compositor shows them while "
                                             "they are open"));
    }
    void answersAgain(ProcessId processId) {
        const auto found = held_.find(processId);
        if (found == held_.end()) return;
        if (found->second == Held::notAnswering) {
            for (const ListedWindow& listed : lastListed_) {
                if (listed.window.processId != processId) continue;
                console.err(programLine(listed.window.applicationName + " answers on the accessibility bus again"));
                break;
            }
        }
        held_.erase(found);
    }

    // One line, once per application, for one that runs but is not on the bus. Outside a sandbox
    // it was started before accessibility was on, and only a restart brings it there. In a Flatpak
    // sandbox the session's setting never reaches it (the sandbox's bus proxy keeps the setting
    // from it): only the sandbox's own environment does, which Flatpak sets from the person's
    // override, at the application's next start. A process that was on the bus before left it
    // with the bus (the bus restarted) and is not named.
    void reportUnregistered(std::string_view bundleId) {
        if (reported_.contains(std::string(bundleId))) return;
        const ApplicationDescription* row = nullptr;
        for (const auto& application : bus.catalogue()) {
            if (application.bundleId == bundleId) row = &application;
        }
        const auto process = row ? runningProcess(*row) : std::nullopt;
        if (!process) return;
        reported_.insert(std::string(bundleId));
        const std::string name(row->displayName);
        if (const auto sandbox = processes_.sandbox(*process)) {
            console.err(programLine(name + " runs in a Flatpak sandbox (" + sandbox->applicationId +
                                    "), where the desktop's accessibility setting does not reach it: flatpak override "
                                    "--user --env=ACCESSIBILITY_ENABLED=1 " +
                                    sandbox->applicationId + " turns accessibility on in the sandbox's environment, "
                                    "from " + name + "'s next start"));
            return;
        }
        console.err(programLine(name + " is running but not on the accessibility bus (it was started before "
                                       "accessibility was on): restart " +
                                name + " to let its windows be found"));
    }

    Console& console;
    wayland::AccessibilityBus bus;
    std::unique_ptr<LinuxDesktop> x11;
    std::unique_ptr<NativeCapture> capture;

private:
    // A process of the application, by its program name, that has run long enough to be on the
    // bus if it ever will; nothing when none runs.
    std::optional<ProcessId> runningProcess(const ApplicationDescription& row) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            ProcessId processId = 0;
            try {
                processId = std::stoi(name);
            } catch (const std::exception&) {
                continue;
            }
            if (wayland::applicationOfProcess({&row, 1}, processId) && !processes_.chromiumHelper(processId) &&
                !seenOnBus_.contains(processId) && secondsRunning(processId).value_or(0) >= kRegistrationSeconds) {
                return processId;
            }
        }
        return std::nullopt;
    }

    wayland::ProcessTable processes_;
    std::map<std::string, WindowNumber> numbers_;
    WindowNumber nextNumber_ = 1;
    std::vector<ListedWindow> lastListed_;
    std::set<std::string> reported_;
    std::set<ProcessId> seenOnBus_;
    std::map<ProcessId, Held> held_;   // processes whose windows were reported held
};

class WaylandWorkspace final : public Workspace {
public:
    explicit WaylandWorkspace(Session& session) : session_(session) {}

    // X11's and the bus's, one per process and application, in the order of their process ids.
    std::vector<RunningApplication> runningApplications() override {
        std::map<std::pair<ProcessId, std::string>, RunningApplication> all;
        for (RunningApplication& application : session_.x().workspace.runningApplications()) {
            all.emplace(std::pair{application.processId, application.bundleId}, std::move(application));
        }
        for (const auto& application : session_.busApplications().value_or(std::vector<wayland::BusApplication>{})) {
            RunningApplication entry{std::string(application.application->bundleId), application.processId,
                                     std::string(application.application->displayName)};
            all.emplace(std::pair{entry.processId, entry.bundleId}, std::move(entry));
        }
        // Applications whose windows are held still run and show them.
        for (RunningApplication& application : session_.heldApplications()) {
            all.emplace(std::pair{application.processId, application.bundleId}, std::move(application));
        }
        std::vector<RunningApplication> applications;
        for (auto& [key, application] : all) applications.push_back(std::move(application));
        return applications;
    }

    std::vector<RunningApplication> runningApplications(std::string_view bundleId) override {
        auto applications = runningApplications();
        std::erase_if(applications, [&](const RunningApplication& a) { return a.bundleId != bundleId; });
        if (applications.empty()) session_.reportUnregistered(bundleId);
        return applications;
    }

private:
    Session& session_;
};

class WaylandAccessibility final : public Accessibility {
public:
    WaylandAccessibility(Session& session, std::string& accessProblem)
        : session_(session), accessProblem_(accessProblem) {}

    // The bus reachable and on; failing that, a usable X display serves the X11 clients.
    bool isProcessTrusted() override {
        const std::string problem = session_.bus.problem();
        if (problem.empty() || session_.x().accessibility.isProcessTrusted()) {
            accessProblem_.clear();
            return true;
        }
        accessProblem_ = programLine(problem);
        return false;
    }

    AXElementRef createApplication(ProcessId processId) override {
        return std::make_shared<const NativeApplicationElement>(processId);
    }

    AXAnswer copyAttribute(const AXElementRef& element, std::string_view attribute) override {
        if (const auto* application = dynamic_cast<const NativeApplicationElement*>(element.get())) {
            if (attribute != kAXWindowsAttribute) return {kAXErrorAttributeUnsupported, {}};
            auto& x11 = session_.x().accessibility;
            auto answer = x11.copyAttribute(x11.createApplication(application->processId), attribute);
            if (answer.ok()) return answer;
            return windowsOf(application->processId);
        }
        if (const auto* window = dynamic_cast<const NativeWindowElement*>(element.get())) {
            if (attribute != kAXTitleAttribute) return {kAXErrorAttributeUnsupported, {}};
            auto title = session_.bus.name(window->accessible);
            if (!title) return {missing(*window), {}};
            return {kAXErrorSuccess, std::move(*title)};
        }
        return session_.x().accessibility.copyAttribute(element, attribute);
    }

    // As on X11, making a window the main one would take focus from the user; the request only
    // confirms that the window still answers.
    AXError setAttribute(const AXElementRef& element, std::string_view attribute, bool value) override {
        if (const auto* window = dynamic_cast<const NativeWindowElement*>(element.get())) {
            if (attribute != kAXMainAttribute) return kAXErrorAttributeUnsupported;
            return session_.bus.name(window->accessible) ? kAXErrorSuccess : missing(*window);
        }
        if (dynamic_cast<const NativeApplicationElement*>(element.get())) return kAXErrorFailure;
        return session_.x().accessibility.setAttribute(element, attribute, value);
    }

    // A window that is there but out of the person's sight (the route or the screen says why)
    // says so, whatever else is known of it.
    WindowPresence windowPresence(const AXElementRef& element) override {
        if (const auto* window = dynamic_cast<const NativeWindowElement*>(element.get())) {
            const WindowPresence own = nativePresence(*window);
            if (own == WindowPresence::gone) return own;
            const WindowPresence sight = session_.sight(window->number);
            return outOfSight(sight) ? sight : own;
        }
        if (dynamic_cast<const NativeApplicationElement*>(element.get())) return WindowPresence::unknown;
        return x11Presence(session_.x().accessibility.windowPresence(element));
    }

private:
    // A held window, or one whose application does not answer, is there as long as the
    // compositor shows it, but nobody can tell more; one whose stream is being restored is shown
    // but cannot be read for now.
    WindowPresence nativePresence(const NativeWindowElement& window) {
        const ListedWindow* listed = session_.lastListedWindow(window.number);
        if (listed && listed->held) return WindowPresence::unknown;
        switch (session_.bus.presence(window.accessible)) {
            case BusPresence::minimised: return WindowPresence::minimised;
            case BusPresence::gone: return WindowPresence::gone;
            case BusPresence::unknown:
                if (listed && session_.capture && session_.capture->shows(listed->window) == false) {
                    return WindowPresence::gone;
                }
                return WindowPresence::unknown;
            case BusPresence::shown:
                if (listed && session_.capture && session_.capture->restoring(listed->window)) {
                    return WindowPresence::unknown;
                }
                return WindowPresence::shown;
        }
        return WindowPresence::unknown;
    }

    // An X11 window of the session is out of sight with the screen, unless it is gone.
    WindowPresence x11Presence(WindowPresence own) {
        if (own == WindowPresence::gone) return own;
        const WindowPresence whole = session_.screen();
        return outOfSight(whole) ? whole : own;
    }

    // Why a window element cannot be asked: its application does not answer now, or its windows
    // are held (cannot complete), or it is gone.
    AXError missing(const NativeWindowElement& window) const {
        const ListedWindow* listed = session_.lastListedWindow(window.number);
        return (listed && listed->held) || session_.bus.silent(window.accessible) ? kAXErrorCannotComplete
                                                                                  : kAXErrorInvalidUIElement;
    }

    // Whether the process's windows are held now.
    bool held(ProcessId processId) const {
        const auto applications = session_.heldApplications();
        return std::any_of(applications.begin(), applications.end(),
                           [&](const RunningApplication& a) { return a.processId == processId; });
    }

    // The process's windows on the bus; a process that is not there (quit, or never registered)
    // answers as a dead application's element does, one that does not answer in time (or whose
    // windows are held) as a busy one's.
    AXAnswer windowsOf(ProcessId processId) {
        const auto applications = session_.bus.applications();
        std::vector<AXElementRef> elements;
        for (const auto& application : applications.value_or(std::vector<wayland::BusApplication>{})) {
            if (application.processId != processId) continue;
            const auto windows = session_.bus.windows(application.accessible);
            if (!windows && session_.bus.silent(application.accessible)) return {kAXErrorCannotComplete, {}};
            for (const auto& window : windows.value_or(std::vector<wayland::BusWindow>{})) {
                elements.push_back(
                    std::make_shared<const NativeWindowElement>(window.accessible, session_.numberOf(window.key)));
            }
        }
        if (!elements.empty()) return {kAXErrorSuccess, std::move(elements)};
        return {held(processId) ? kAXErrorCannotComplete : kAXErrorInvalidUIElement, {}};
    }

    Session& session_;
    std::string& accessProblem_;
};

class WaylandWindowList final : public WindowList {
public:
    explicit WaylandWindowList(Session& session) : session_(session) {}

    // The native windows, then X11's (when there is an X display).
    std::optional<std::vector<WindowListEntry>> onScreenWindows() override {
        std::vector<WindowListEntry> entries;
        for (const ListedWindow& listed : session_.nativeWindows()) {
            entries.push_back({listed.window.applicationName, listed.window.title, listed.window.number});
        }
        if (auto x11 = session_.x().windowList.onScreenWindows()) entries.insert(entries.end(), x11->begin(), x11->end());
        return entries;
    }

private:
    Session& session_;
};

class WaylandScreenCapture final : public ScreenCapture {
public:
    WaylandScreenCapture(Session& session, std::string& accessProblem)
        : session_(session), accessProblem_(accessProblem) {}

    // Whether the windows can be read: the native route, or else X11's for the X11 clients.
    bool preflightAccess() override {
        if ((session_.capture && session_.capture->accessAllowed()) || session_.x().screenCapture.preflightAccess()) {
            accessProblem_.clear();
            return true;
        }
        accessProblem_ = programLine(session_.capture ? "the compositor refuses to let its windows be read"
                                                      : "this Wayland compositor lets no ordinary program read its "
                                                        "windows here (sway and other wlroots compositors do)");
        return false;
    }

    void requestAccess() override {
        if (session_.capture) session_.capture->requestAccess();
        session_.x().screenCapture.requestAccess();
    }

    std::optional<std::vector<ShareableWindow>> shareableWindows(bool excludeDesktopWindows,
                                                                 bool onScreenWindowsOnly) override {
        std::vector<ShareableWindow> shareable;
        for (const ListedWindow& listed : session_.nativeWindows()) {
            shareable.push_back({listed.window.number, listed.frame,
                                 OwningApplication{listed.bundleId, listed.window.applicationName,
                                                   listed.window.processId},
                                 listed.window.title});
        }
        if (auto x11 = session_.x().screenCapture.shareableWindows(excludeDesktopWindows, onScreenWindowsOnly)) {
            shareable.insert(shareable.end(), x11->begin(), x11->end());
        }
        return shareable;
    }

    // A window out of sight is not captured, whatever the route would give in its place; the X11
    // windows of the session go with the screen (a locked screen hides them too).
    WindowPresence windowPresence(WindowNumber number) override {
        if (!(number & kNativeNumbers)) {
            const WindowPresence own = session_.x().screenCapture.windowPresence(number);
            if (own == WindowPresence::gone) return own;
            const WindowPresence whole = session_.screen();
            return outOfSight(whole) ? whole : own;
        }
        if (!session_.lastListedWindow(number)) return WindowPresence::gone;
        return session_.sight(number);
    }

    std::optional<Image> captureWindow(const ShareableWindow& window, int widthPixels, int heightPixels) override {
        if (outOfSight(session_.screen())) return std::nullopt;
        if (!(window.windowID & kNativeNumbers)) return session_.x().screenCapture.captureWindow(window, widthPixels, heightPixels);
        if (!session_.capture) return std::nullopt;
        const auto listed = session_.listedWindow(window.windowID);
        if (!listed) return std::nullopt;
        return session_.capture->capture(listed->window, widthPixels, heightPixels);
    }

    std::optional<RegionCapture> captureWindowRegion(const ShareableWindow& window, int widthPixels, int heightPixels,
                                                     const RegionOfCapture& regionOf) override {
        if (outOfSight(session_.screen())) return std::nullopt;
        if (!(window.windowID & kNativeNumbers)) {
            return session_.x().screenCapture.captureWindowRegion(window, widthPixels, heightPixels, regionOf);
        }
        if (!session_.capture) return std::nullopt;
        const auto listed = session_.listedWindow(window.windowID);
        if (!listed) return std::nullopt;
        return session_.capture->captureRegion(listed->window, widthPixels, heightPixels, regionOf);
    }

    bool regionUnchangedSinceLastCapture(const ShareableWindow& window, int widthPixels, int heightPixels,
                                         const PixelRect& region) override {
        if (outOfSight(session_.screen())) return false;
        if (!(window.windowID & kNativeNumbers)) {
            return session_.x().screenCapture.regionUnchangedSinceLastCapture(window, widthPixels, heightPixels, region);
        }
        const auto listed = session_.listedWindow(window.windowID);
        return listed && session_.capture &&
               session_.capture->regionUnchangedSinceLastCapture(listed->window, widthPixels, heightPixels, region);
    }

    bool unchangedSinceLastCapture(const ShareableWindow& window, int widthPixels, int heightPixels) override {
        if (outOfSight(session_.screen())) return false;
        if (!(window.windowID & kNativeNumbers)) {
            return session_.x().screenCapture.unchangedSinceLastCapture(window, widthPixels, heightPixels);
        }
        const auto listed = session_.listedWindow(window.windowID);
        return listed && session_.capture && session_.capture->unchangedSinceLastCapture(listed->window, widthPixels, heightPixels);
    }

    // X11 clients' drawing is reported by their X server; the compositor's is not asked for here.
    std::optional<std::vector<PixelRect>> drawnSinceLastCapture(const ShareableWindow& window, int widthPixels,
                                                                int heightPixels) override {
        if ((window.windowID & kNativeNumbers) || outOfSight(session_.screen())) return std::nullopt;
        return session_.x().screenCapture.drawnSinceLastCapture(window, widthPixels, heightPixels);
    }

private:
    Session& session_;
    std::string& accessProblem_;
};

class WaylandDesktopImpl final : public LinuxDesktop {
public:
    WaylandDesktopImpl(Console& console, std::vector<ApplicationDescription> applications, std::string displayName)
        : session_(console, std::move(applications), std::move(displayName)),
          workspace_(session_),
          accessibility_(session_, platform_.accessProblem),
          windowList_(session_),
          capture_(session_, platform_.accessProblem),
          platform_{console,
                    workspace_,
                    accessibility_,
                    windowList_,
                    capture_,
                    session_.x().textRecognizer,
                    session_.x().clock,
                    {}} {}

    Platform& platform() override { return platform_; }

private:
    Session session_;
    WaylandWorkspace workspace_;
    WaylandAccessibility accessibility_;
    WaylandWindowList windowList_;
    WaylandScreenCapture capture_;
    Platform platform_;
};

}  // namespace

std::unique_ptr<LinuxDesktop> openWaylandDesktop(Console& console, std::vector<ApplicationDescription> applications,
                                                 std::string displayName) {
    return std::make_unique<WaylandDesktopImpl>(console, std::move(applications), std::move(displayName));
}

}  // namespace platform

#include "platform/linux/wayland/AccessibilityBus.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <cerrno>
#include <fstream>
#include <mutex>

#include "platform/linux/wayland/FlatpakSandbox.h"

namespace platform::wayland {

namespace {

// An application that does not answer within this time is taken for gone.
constexpr int kCallTimeoutMs = 1500;

// Collects a GError of one call; true when there was one.
class CallError {
public:
    GError** out() { return &raw_; }
    ~CallError() {
        if (raw_) g_error_free(raw_);
    }
    explicit operator bool() const { return raw_ != nullptr; }
    std::string message() const { return raw_ && raw_->message ? raw_->message : "no answer"; }
    // libatspi reports every failure of a call with one code; only its text tells an application
    // that did not answer in time ("timeout from dbind") from one that is gone.
    bool timedOut() const {
        const std::string text = message();
        return text.find("timeout") != std::string::npos || text.find("NoReply") != std::string::npos;
    }

private:
    GError* raw_ = nullptr;
};

AccessibleRef adopt(AtspiAccessible* accessible) {
    if (!accessible) return nullptr;
    return AccessibleRef(accessible, [](AtspiAccessible* a) { g_object_unref(a); });
}

struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantDeleter {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

bool windowRole(AtspiRole role) {
    // Qt's plain widget windows are fillers
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG ||
           role == ATSPI_ROLE_FILLER;
}

// libatspi reports some failures as GLib messages on standard error, among them ones it copes with
// itself (an application's own bus that is out of reach, inside a sandbox, after which it asks the
// application through the accessibility bus as usual). Every call here reports its own failure to
// its caller, and the programs' standard error carries their own messages only (tabroster's none):
// the library's are dropped. Set once for the process.
void keepLibraryMessagesOffStandardError() {
    static std::once_flag once;
    std::call_once(once, [] {
        const auto levels = static_cast<GLogLevelFlags>((G_LOG_LEVEL_MASK & ~G_LOG_LEVEL_ERROR) | G_LOG_FLAG_FATAL |
                                                        G_LOG_FLAG_RECURSION);
        for (const char* domain : {"dbind", "atspi"}) {
            g_log_set_handler(domain, levels, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
        }
    });
}

}  // namespace

const ApplicationDescription* applicationOfProcess(x11::ApplicationList applications, ProcessId processId) {
    if (processId <= 0) return nullptr;
    std::ifstream file("/proc/" + std::to_string(processId) + "/comm");
    std::string name;
    if (!std::getline(file, name)) return nullptr;
    return x11::applicationForExecutable(applications, name);
}

AccessibilityBus::AccessibilityBus(Console& console, std::vector<ApplicationDescription> applications)
    : console_(console), applications_(std::move(applications)) {}

AccessibilityBus::~AccessibilityBus() {
    desktop_.reset();
    // atspi_exit would also drop the objects other holders may keep; the process ends soon after.
}

namespace {

const char* busNameOf(AtspiAccessible* element) {
    const AtspiObject& object = element->parent;
    return object.app && object.app->bus_name ? object.app->bus_name : "";
}

std::string programLine(const std::string& text) {
    return std::string(program_invocation_short_name) + ": " + text + "\n";
}

// Whether the session bus leads to an accessibility bus that answers: it is asked for its address
// with a bound (libatspi asks without one), which also starts it where the session starts it on
// demand.
bool accessibilityBusAnswers() {
    CallError error;
    const std::unique_ptr<GDBusConnection, ObjectDeleter> session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!session) return false;
    const VariantPtr address(g_dbus_connection_call_sync(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                         "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                         G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, error.out()));
    return address != nullptr;
}

}  // namespace

// One question to an element's application: not asked while the application is in its quiet
// time after a question it left unanswered; its outcome says whether it is silent.
class AccessibilityBus::Question {
public:
    Question(AccessibilityBus& bus, AtspiAccessible* element) : bus_(bus), name_(busNameOf(element)) {}
    bool skipped() const {
        const auto found = bus_.silent_.find(name_);
        return found != bus_.silent_.end() && Clock::now() - found->second < kQuietAfterTimeout;
    }
    // Takes in the outcome of a call; `ok` when it succeeded. libatspi reports a property that
    // got no answer (its application did not answer in time) as a failure without an error.
    bool answered(bool ok, const CallError& error) {
        if (ok) {
            bus_.silent_.erase(name_);
            return true;
        }
        if (!error || error.timedOut()) bus_.silent_[name_] = Clock::now();
        return false;
    }

private:
    AccessibilityBus& bus_;
    std::string name_;
};

bool AccessibilityBus::silent(const AccessibleRef& element) const {
    return element && silent_.contains(busNameOf(element.get()));
}

std::string AccessibilityBus::problem() {
    CallError error;
    const std::unique_ptr<GDBusConnection, ObjectDeleter> session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!session) return "cannot reach the session bus, which leads to the accessibility bus: " + error.message();
    const VariantPtr address(g_dbus_connection_call_sync(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                         "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                         G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, error.out()));
    if (!address) return "the accessibility bus does not answer (is at-spi2-core installed?): " + error.message();
    const VariantPtr enabled(g_dbus_connection_call_sync(
        session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr, nullptr));
    bool on = false;
    if (enabled) {
        VariantPtr value(g_variant_get_child_value(enabled.get(), 0));
        VariantPtr inner(g_variant_get_variant(value.get()));
        on = g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner.get());
    }
    if (on) return {};
    // Browsers started with accessibility asked for (ACCESSIBILITY_ENABLED=1) register all the same.
    if (ready()) {
        CallError childError;
        if (atspi_accessible_get_child_count(desktop_.get(), childError.out()) > 0 && !childError) return {};
    }
    return "accessibility is off on this desktop: turn it on (GNOME: gsettings set org.gnome.desktop.interface "
           "toolkit-accessibility true; elsewhere set org.a11y.Status IsEnabled on the session bus), then restart "
           "the browser";
}

bool AccessibilityBus::ready() {
    if (desktop_) return true;
    // A bus that is not there is tried again at most once per quiet time.
    const auto now = Clock::now();
    if (lastAttempt_ && now - *lastAttempt_ < kQuietAfterTimeout) return false;
    lastAttempt_ = now;
    if (!accessibilityBusAnswers()) return false;
    connect();
    return desktop_ != nullptr;
}

void AccessibilityBus::connect() {
    if (initialised_) {
        // libatspi drops what it knew of the old bus, and keeps its applications by their bus
        // names for the life of the process without a connection: a new bus hands out the same
        // names again (its first ":1.0" is again ":1.0"), under which those would answer for the
        // new applications as gone. Each one that was handed out gets the new connection and an
        // empty object table, as a new one would (what was met through events alone and never
        // listed is left as libatspi has it).
        atspi_exit();
        initialised_ = false;
    }
    keepLibraryMessagesOffStandardError();
    if (atspi_init() != 0) {
        atspi_exit();
        return;
    }
    initialised_ = true;
    DBusConnection* bus = atspi_get_a11y_bus();
    for (const auto& application : met_) {
        AtspiApplication* app = application.get();
        g_object_run_dispose(G_OBJECT(app));
        app->bus = bus ? dbus_connection_ref(bus) : nullptr;
        app->hash = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_object_unref);
        app->cache = ATSPI_CACHE_UNDEFINED;
    }
    // -1: no grace for applications that are starting up
    atspi_set_timeout(kCallTimeoutMs, -1);
    desktop_ = adopt(atspi_get_desktop(0));
    if (!desktop_) return;
    meet(desktop_->parent.app);
    ++connections_;
    silent_.clear();
    if (lost_) console_.err(programLine("connected to the accessibility bus again"));
    lost_ = false;
}

bool AccessibilityBus::reconnectIfGone() {
    AtspiApplication* registry = desktop_ ? desktop_->parent.app : nullptr;
    if (registry && registry->bus && dbus_connection_get_is_connected(registry->bus)) return false;
    if (!lost_) console_.err(programLine("lost the connection to the accessibility bus"));
    lost_ = true;
    desktop_.reset();
    return ready();
}

void AccessibilityBus::meet(AtspiApplication* application) {
    if (!application) return;
    for (const auto& known : met_) {
        if (known.get() == application) return;
    }
    g_object_ref(application);
    met_.emplace_back(application, [](AtspiApplication* a) { g_object_unref(a); });
}

void AccessibilityBus::takeEvents() {
    for (int i = 0; i < 10'000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

std::optional<std::vector<BusApplication>> AccessibilityBus::applications() {
    if (!ready()) return std::nullopt;
    takeEvents();
    CallError countError;
    gint count = atspi_accessible_get_child_count(desktop_.get(), countError.out());
    if (countError || count < 0) {
        if (!reconnectIfGone()) return std::nullopt;
        CallError again;
        count = atspi_accessible_get_child_count(desktop_.get(), again.out());
        if (again || count < 0) return std::nullopt;
    }
    std::vector<BusApplication> found;
    for (gint i = 0; i < count; ++i) {
        CallError error;
        AccessibleRef application = adopt(atspi_accessible_get_child_at_index(desktop_.get(), i, error.out()));
        if (!application || error) continue;   // gone meanwhile
        meet(application->parent.app);
        CallError pidError;
        const guint processId = atspi_accessible_get_process_id(application.get(), pidError.out());
        if (pidError || processId == 0 || processId > 0x7FFFFFFF) continue;
        ProcessId owner = static_cast<ProcessId>(processId);
        const auto* row = applicationOfProcess(applications_, owner);
        if (!row) {
            // An application in a Flatpak sandbox is on the bus through the sandbox's bus proxy:
            // what the system says of the proxy names the application and leads to its process.
            const auto sandboxed = sandboxedApplication(applications_, ProcessTable(), owner, flatpakInstancesFolder());
            if (!sandboxed) continue;
            row = sandboxed->application;
            owner = sandboxed->mainProcess.value_or(owner);
        }
        found.push_back({owner, row, std::move(application)});
    }
    return found;
}

std::optional<std::vector<BusWindow>> AccessibilityBus::windows(const AccessibleRef& application) {
    if (!ready() || !application) return std::nullopt;
    Question question(*this, application.get());
    if (question.skipped()) return std::nullopt;
    takeEvents();
    CallError countError;
    // What libatspi keeps of an application follows its events only while a main loop runs, and
    // none runs here: what was kept is dropped, and the questions go to the application. (Turning
    // the keeping off altogether makes libatspi's own event handlers call out while they are
    // being dispatched, which deadlocks.)
    atspi_accessible_clear_cache(application.get());
    const gint count = atspi_accessible_get_child_count(application.get(), countError.out());
    if (!question.answered(!countError && count >= 0, countError)) return std::nullopt;
    std::vector<BusWindow> found;
    for (gint i = 0; i < count; ++i) {
        CallError error;
        AccessibleRef child = adopt(atspi_accessible_get_child_at_index(application.get(), i, error.out()));
        // closed meanwhile, or the application went or stopped answering
        if (!question.answered(!error, error) || !child) {
            if (question.skipped()) return std::nullopt;
            continue;
        }
        CallError roleError;
        const AtspiRole role = atspi_accessible_get_role(child.get(), roleError.out());
        if (!question.answered(!roleError, roleError) && question.skipped()) return std::nullopt;
        if (roleError || !windowRole(role)) continue;
        const AtspiObject& object = child->parent;
        std::string key = object.app && object.app->bus_name ? object.app->bus_name : "";
        key += object.path ? object.path : "";
        found.push_back({std::move(child), std::move(key)});
    }
    return found;
}

std::optional<std::string> AccessibilityBus::name(const AccessibleRef& element) {
    if (!ready() || !element) return std::nullopt;
    Question question(*this, element.get());
    if (question.skipped()) return std::nullopt;
    atspi_accessible_clear_cache(element.get());
    CallError error;
    gchar* name = atspi_accessible_get_name(element.get(), error.out());
    const std::unique_ptr<gchar, decltype(&g_free)> held(name, g_free);
    if (!question.answered(!error && name, error)) return std::nullopt;
    return std::string(name);
}

BusPresence AccessibilityBus::presence(const AccessibleRef& element) {
    if (!ready() || !element) return BusPresence::unknown;
    Question question(*this, element.get());
    if (question.skipped()) return BusPresence::unknown;
    takeEvents();
    atspi_accessible_clear_cache(element.get());
    // A closed window's object is gone from its application: asking it anything fails. An
    // application that does not answer (busy, stopped) may still show the window.
    CallError roleError;
    atspi_accessible_get_role(element.get(), roleError.out());
    if (!question.answered(!roleError, roleError)) return roleError.timedOut() ? BusPresence::unknown : BusPresence::gone;
    const std::unique_ptr<AtspiStateSet, ObjectDeleter> states(atspi_accessible_get_state_set(element.get()));
    if (!states) return BusPresence::unknown;
    if (atspi_state_set_contains(states.get(), ATSPI_STATE_DEFUNCT)) return BusPresence::gone;
    if (atspi_state_set_contains(states.get(), ATSPI_STATE_ICONIFIED)) return BusPresence::minimised;
    return BusPresence::shown;
}

std::optional<std::pair<int, int>> AccessibilityBus::size(const AccessibleRef& element) {
    if (!ready() || !element) return std::nullopt;
    Question question(*this, element.get());
    if (question.skipped()) return std::nullopt;
    AtspiComponent* component = atspi_accessible_get_component_iface(element.get());
    if (!component) return std::nullopt;
    const std::unique_ptr<AtspiComponent, ObjectDeleter> held(component);
    CallError error;
    AtspiPoint* extent = atspi_component_get_size(component, error.out());
    const std::unique_ptr<AtspiPoint, decltype(&g_free)> heldExtent(extent, g_free);
    if (!question.answered(!error, error) || !extent || extent->x <= 0 || extent->y <= 0) return std::nullopt;
    return std::pair{extent->x, extent->y};
}

}  // namespace platform::wayland

#include "platform/linux/portal/DesktopScreen.h"

namespace platform::portal {

namespace {

// One scan asks about its window a few times within milliseconds: an answer this recent is the
// screen's state now.
constexpr std::chrono::milliseconds kFresh{100};
// The desktop's shell answers in a fraction of a millisecond; a busy one is not waited for long.
constexpr int kAnswerMs = 500;

struct VariantDeleter {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// A call that starts no service: a desktop whose lock screen is not on the bus has none.
VariantPtr call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
                GVariant* arguments, const GVariantType* answer) {
    GError* error = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(bus, name, path, interface, method, arguments, answer,
                                                 G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerMs, nullptr, &error));
    if (error) g_error_free(error);
    return reply;
}

}  // namespace

DesktopScreen::DesktopScreen() : lockers_(kScreenLockers, {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) {
    GError* error = nullptr;
    bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (error) g_error_free(error);
}

WindowPresence DesktopScreen::now() {
    const auto now = std::chrono::steady_clock::now();
    if (askedAt_ && now - *askedAt_ < kFresh) return state_;
    askedAt_ = now;
    state_ = ask();
    return state_;
}

WindowPresence DesktopScreen::ask() {
    // Plasma's greeter runs exactly while its screen is locked.
    if (lockers_.running()) return WindowPresence::locked;
    if (!bus_) return WindowPresence::shown;
    if (active("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver").value_or(false) ||
        active("org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver").value_or(false)) {
        return WindowPresence::locked;
    }
    // 0 on; 1 standby, 2 suspend, 3 off; -1 unknown.
    const auto power = integerProperty("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                                       "org.gnome.Mutter.DisplayConfig", "PowerSaveMode");
    return power && *power > 0 ? WindowPresence::blanked : WindowPresence::shown;
}

std::optional<bool> DesktopScreen::active(const char* name, const char* path, const char* interface) {
    const VariantPtr reply = call(bus_.get(), name, path, interface, "GetActive", nullptr, G_VARIANT_TYPE("(b)"));
    if (!reply) return std::nullopt;
    gboolean on = FALSE;
    g_variant_get(reply.get(), "(b)", &on);
    return on != FALSE;
}

std::optional<int> DesktopScreen::integerProperty(const char* name, const char* path, const char* interface,
                                                  const char* property) {
    const VariantPtr reply = call(bus_.get(), name, path, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", interface, property), G_VARIANT_TYPE("(v)"));
    if (!reply) return std::nullopt;
    GVariant* inner = nullptr;
    g_variant_get(reply.get(), "(v)", &inner);
    const VariantPtr value(inner);
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_INT32)) return std::nullopt;
    return g_variant_get_int32(value.get());
}

}  // namespace platform::portal

#pragma once

// Whether the screen of a GNOME or KDE Plasma session is out of the person's sight as a whole, as
// the desktop tells its session's programs on the session bus: locked (GNOME's lock screen, through
// org.gnome.ScreenSaver; Plasma's, through org.freedesktop.ScreenSaver, or its greeter running) or
// blanked (mutter's power saving, through org.gnome.Mutter.DisplayConfig's PowerSaveMode). A
// window stream of the portal goes on while the screen is locked, so only the desktop can say that
// what it gives is no longer what the person sees, and the person locked it on purpose.

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <optional>

#include "platform/Platform.h"
#include "platform/linux/ProgramWatch.h"

namespace platform::portal {

class DesktopScreen {
public:
    DesktopScreen();
    // Locked, blanked or shown; shown when the desktop cannot be asked (no session bus, a desktop
    // that offers none of these). Asked again at most every 100 ms.
    WindowPresence now();

private:
    WindowPresence ask();
    // The Boolean answer of a method without arguments, or the integer value of a property;
    // nothing when the name is not on the bus or does not answer.
    std::optional<bool> active(const char* name, const char* path, const char* interface);
    std::optional<int> integerProperty(const char* name, const char* path, const char* interface,
                                       const char* property);

    struct Unref {
        void operator()(GDBusConnection* bus) const { g_object_unref(bus); }
    };
    std::unique_ptr<GDBusConnection, Unref> bus_;
    ProgramWatch lockers_;
    std::optional<std::chrono::steady_clock::time_point> askedAt_;
    WindowPresence state_ = WindowPresence::shown;
};

}  // namespace platform::portal

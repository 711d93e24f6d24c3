#pragma once

// Native windows' pixels on sway (and the wlroots compositors that speak its IPC): the window's
// rectangle from sway's IPC ($SWAYSOCK, get_tree), then a copy of that region of its output through
// zwlr_screencopy_manager_v1. What the output shows there is the window only while the person sees
// it: sway's tree tells what lies over the part that is read (a floating window, a fullscreen
// one), whether its workspace or tab is shown and its output powered, and a running screen locker
// tells a locked screen (sway draws it, and leaves it out of the tree). A window out of sight is
// never copied: its captures fail and sight() or screen() say why. A window that sway has just
// moved (another place, scale or output) is copied once sway has drawn it there.

#include <memory>

#include "platform/linux/wayland/NativeCapture.h"

namespace platform::wayland {

// Nothing when the session is no sway session: no WAYLAND_DISPLAY, or no IPC socket of sway's (named
// in SWAYSOCK, or else found from the compositor's process, so that a program started outside sway
// finds it too). Every wait on the compositor is bounded: one that does not answer gives a failed
// capture.
std::unique_ptr<NativeCapture> openSwayCapture();

}  // namespace platform::wayland

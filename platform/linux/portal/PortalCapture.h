#pragma once

// Pixels of native windows on desktops whose only sanctioned route is the ScreenCast portal
// (GNOME, KDE Plasma). The person shares the dialer's window once in the system's dialog; the
// portal's restore token, kept in ConsentToken's file, lets every later run (and every later
// window of the dialer) share it again without asking. One window is shared at a time: the one
// the monitor captures.
//
// How the consent behaves, as the platform's screen-capture permission:
// - accessAllowed answers whether a kept consent restores (no dialog is left open by it);
//   requestAccess asks the person and waits a bounded time for the answer.
// - A capture with no consent held starts the request and returns at once, writing on standard
//   error which window to pick; captures fail until the person has picked, as they would without
//   the permission. A refusal, a window picked that is not the one asked for (its size differs
//   from what the accessibility bus says) and a failing portal each get one line on standard error;
//   after a refusal nothing is asked again in this run, after a failure not for the same window.
// - A dialog that never reached a person is no refusal: a cancel sooner than anyone can answer
//   (the desktop's dialog could not open) gets its own line, naming what to check, and nothing is
//   asked again in this run.
// - When the stream ends because the window went (closed, the browser restarted) captures of
//   that window fail, so the monitor counts it as gone; the next window asked for is shared again
//   from the kept consent, and the person is asked again only when that no longer fits. Where
//   the desktop keeps a consent for one window only (KDE Plasma 5), one line says why it no longer
//   fits once that window is gone; where it keeps an application's window by its title (KDE
//   Plasma 6.3 and later, whose consent outlives the window), one line names the application and
//   title it kept when no such window is there.
// - When the stream is lost while the window is still there, because PipeWire went away (ended,
//   restarted) or the stream failed alone, one line says so and it is opened again from the kept
//   consent, without a dialog, once per capture until it is back (one line then); meanwhile the
//   window counts as shown but unreadable for now (restoring), for 20 s at most.
// - When the person stops the sharing from the desktop (GNOME's indicator: the session closes
//   while PipeWire and the window are still there), one line says so, and nothing is shared again
//   in this run, with or without the kept consent.

#include <functional>
#include <memory>

#include "platform/Console.h"
#include "platform/linux/wayland/NativeCapture.h"

namespace platform::portal {

// Whether the desktop's window with this number is still there (not closed), as the accessibility
// bus tells.
using WindowThere = std::function<bool(WindowNumber)>;

std::unique_ptr<wayland::NativeCapture> openPortalCapture(Console& console, WindowThere windowThere);

}  // namespace platform::portal

#pragma once

// A headless KDE Plasma session for tests, as a person's Plasma session on Wayland looks to its
// clients: PipeWire, KWin as the Wayland compositor (a virtual 1280x800 output), its rootless
// Xwayland as DISPLAY, and on request the real xdg-desktop-portal frontend and the real KDE backend
// (xdg-desktop-portal-kde). It runs in a private Wayland test session (WaylandSession) with what
// Plasma needs of the system here (SessionServices). KWin runs from a plain copy of its program:
// the installed one carries a file capability (cap_sys_resource in 5.27, cap_sys_nice in 6) that
// this kind of sandbox refuses to execute.
//
// The installed KWin decides which Plasma it is: 5.27 (Debian 12) or 6 (Debian 13). Where they
// differ: KWin 5.27 composites with OpenGL on Mesa's llvmpipe, KWin 6's virtual output needs a
// GPU's render node for OpenGL and composites with QPainter without one (and then streams no
// window); KWin 6 and the KDE backend run with Qt's plain platform theme and KWin 6 with an
// application menu (see KdeSession.cpp); and the backend keeps a shared window by its uuid in 5.27,
// by its application id and title from 6.3 on.
//
// No plasmashell and no plasma-workspace: the KDE backend's window chooser (a QML dialog from
// plasma-workspace) cannot open here, and the backend answers at once as if cancelled. That is
// the one part a test replaces, the person's pick in that dialog: keepConsentFor writes into the
// permission store what the backend keeps after a person picked a window there, and hands the
// program the token, as the frontend would have. The frontend and the backend then restore it
// without a dialog, and KWin streams the window (where it composites with OpenGL).

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/SessionServices.h"
#include "support/WaylandSession.h"

namespace desktop_test {

class KdeSession {
public:
    // Starts PipeWire and KWin in `session` and waits until its Xwayland answers; then sets DISPLAY,
    // WAYLAND_DISPLAY, XDG_SESSION_TYPE and XDG_CURRENT_DESKTOP for every program started in the
    // session from then on, as Plasma does for its clients. Nothing, with the reason in `why`,
    // when the session cannot be had here. Must not outlive `session`.
    static std::unique_ptr<KdeSession> start(WaylandSession& session, std::string& why);
    ~KdeSession();
    KdeSession(const KdeSession&) = delete;
    KdeSession& operator=(const KdeSession&) = delete;

    // Xwayland's display (":N", the first number KWin found free).
    const std::string& display() const { return display_; }
    // Plasma's major version, as KWin reports its own (5 or 6).
    int plasmaVersion() const { return plasma_; }
    // Whether KWin composites with OpenGL, without which KWin 6 streams no window to the portal.
    bool streamsWindows() const { return openGl_; }
    // How long KWin took until its Xwayland answered.
    std::chrono::milliseconds startTime() const { return startTime_; }

    // The KDE portal backend and the portal frontend (PipeWire is up from the start); false when
    // one does not come up.
    bool startPortal();

    // Whether an X11 window titled `title` is on Xwayland's display, polled until `timeout`.
    // KWin's Xwayland lets in the session's user alone, so the display is asked from inside.
    bool waitForX11Window(const std::string& title, std::chrono::milliseconds timeout) const;

    // The consent a person gives by picking the window titled `title` in the portal's dialog
    // (with "allow restoring" on), kept as the KDE backend and the frontend keep it: the
    // backend's restore data for that window (its uuid in Plasma 5, its application id and title
    // in Plasma 6), in the permission store under a new token, and that token in the program's
    // consent file. False when KWin shows no such window. Plasma 6 keeps `application` as the
    // window's application id when it is given (the window picked in another application).
    bool keepConsentFor(const std::string& title, const std::string& application = {});
    // The session user's consent file (its HOME is the session's folder).
    std::string tokenFile() const;

    // What KWin wrote, for failure messages.
    std::string log() const;

private:
    explicit KdeSession(WaylandSession& session) : session_(session) {}
    // The display's window tree as xwininfo lists it, or nothing when the display does not answer.
    std::optional<std::string> x11Windows() const;

    WaylandSession& session_;
    std::unique_ptr<SessionServices> services_;
    std::unique_ptr<ChildProcess> kwin_;
    std::string display_;
    int plasma_ = 5;
    bool openGl_ = false;
    std::chrono::milliseconds startTime_{0};
};

// A string as Qt's QDataStream writes it: its byte count, then UTF-16, big-endian.
std::string qtStreamString(std::u16string_view text);
// The KDE backend's restore payload for one window, as Plasma 5.27 writes it (Qt 5's QDataStream
// of the map {"outputs": [], "windows": [uuid]}, last key first).
std::string plasmaRestorePayload(const std::string& windowUuid);
// The same as Plasma 6.3 and later write it: Qt 6's QDataStream of the map {"outputs": [],
// "region": an empty QRect, "windows": [{application id, title}]}, keys in order, the windows a
// type of the backend's own (QList<WindowRestoreInfo>).
std::string plasma6RestorePayload(const std::string& applicationId, const std::string& title);

}  // namespace desktop_test

#include "platform/linux/x11/ScreenState.h"

#include <xcb/dpms.h>
#include <xcb/screensaver.h>

namespace platform::x11 {

namespace {
// One scan asks about its window a few times within milliseconds: an answer this recent is the
// screen's state now.
constexpr std::chrono::milliseconds kFresh{100};
}  // namespace

WindowPresence ScreenState::now(const XConnection& connection) {
    const auto now = std::chrono::steady_clock::now();
    if (askedAt_ && now - *askedAt_ < kFresh) return state_;
    askedAt_ = now;
    state_ = ask(connection);
    return state_;
}

WindowPresence ScreenState::ask(const XConnection& x) {
    if (!x.usable() || x.xwayland()) return WindowPresence::shown;
    if (lockers_.running()) return WindowPresence::locked;
    const SigpipeShield shield;
    xcb_connection_t* c = x.raw();
    // Sent together, answered in one round trip.
    const auto status = x.requestProperty(x.root(), x.atoms().screensaverStatus);
    std::optional<xcb_screensaver_query_info_cookie_t> saver;
    if (x.hasScreenSaver()) saver = xcb_screensaver_query_info(c, x.root());
    std::optional<xcb_dpms_info_cookie_t> dpms;
    if (x.hasDpms()) dpms = xcb_dpms_info(c);

    // xscreensaver keeps its state in the first item: 0, or the atom BLANK or LOCK.
    const auto value = x.property(status);
    const auto items = value ? value->cardinals() : std::vector<std::uint32_t>{};
    const auto saverInfo = saver ? fetch<xcb_screensaver_query_info_reply>(c, *saver) : nullptr;
    const auto dpmsInfo = dpms ? fetch<xcb_dpms_info_reply>(c, *dpms) : nullptr;
    if (!items.empty() && items[0] == x.atoms().lock) return WindowPresence::locked;
    const bool blanked = (!items.empty() && items[0] == x.atoms().blank) ||
                         (saverInfo && saverInfo->state == XCB_SCREENSAVER_STATE_ON) ||
                         (dpmsInfo && dpmsInfo->state && dpmsInfo->power_level != XCB_DPMS_DPMS_MODE_ON);
    return blanked ? WindowPresence::blanked : WindowPresence::shown;
}

}  // namespace platform::x11

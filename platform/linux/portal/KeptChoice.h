#pragma once

// What the desktop keeps of a screen-cast consent, to tell the person why a kept consent did not
// hold. The portal frontend keeps the backend's restore data in the permission store (table
// "screencast", under the restore token) and deletes the entry when the token is offered again,
// so it is read before the token is used. Only KDE Plasma's data is looked into: Plasma 5 (and
// 6.0-6.2) keeps a shared window by its uuid, which KWin gives anew to every window, so such a
// consent ends with its window (the browser restarted, a new login); Plasma 6.3 and later keep
// the window's application id and title, and restore a window of that application whose title is
// the same or close, so such a consent outlives the window and ends only when no window of that
// application has such a title.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::portal {

struct KeptChoice {
    enum class Kind {
        unknown,         // not read, or a kind of data not looked into
        windowsByUuid,   // windows by the desktop's own per-window ids: the consent ends with them
        windowByTitle,   // a window by its application id and title (Plasma 6.3 and later)
    };
    Kind kind = Kind::unknown;
    // For windowByTitle, the first window's (UTF-8; empty otherwise).
    std::string application;
    std::string title;
};

// The choice in a backend's restore data: vendor "KDE", version 1 and a payload that is a Qt
// QDataStream of a QVariantMap whose "windows" entry is a list of strings (window uuids; Qt 5 or
// Qt 6) or Qt 6's QList<WindowRestoreInfo> (pairs of application id and title). The payload comes
// from another program: anything that is not such a map reads as unknown.
KeptChoice keptChoiceOf(std::string_view vendor, std::uint32_t version, std::string_view payload);

// The choice the permission store keeps under `token`, asked on the session bus with a bounded
// wait; unknown when there is no such entry or it cannot be read.
KeptChoice keptChoice(const std::string& token);

}  // namespace platform::portal

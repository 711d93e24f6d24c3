#include "platform/linux/portal/PortalCapture.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/linux/PixelConversion.h"
#include "platform/linux/portal/ConsentToken.h"
#include "platform/linux/portal/DesktopScreen.h"
#include "platform/linux/portal/KeptChoice.h"
#include "platform/linux/portal/PipeWireStream.h"
#include "platform/linux/portal/PortalSession.h"

namespace platform::portal {

namespace {

using namespace std::chrono_literals;
using wayland::NativeWindow;

// A kept consent restores in tens of milliseconds, and a new stream's first frame comes within a
// few hundred; on a busy machine either may take seconds. A scan waits no longer than this for each
// (only when a stream is opened: later scans take what has come).
constexpr auto kRestoreWait = 10s;
// When the person is asked, a scan waits only briefly: they take seconds or minutes.
constexpr auto kAskWait = 500ms;
// requestAccess is called at start-up, where the person is expected to answer the dialog.
constexpr auto kRequestWait = 120s;
constexpr auto kFirstFrameWait = 10s;
// A stream lost with PipeWire (ended or restarted) is opened again from the kept consent; while it
// is, the window counts as unreadable for now and the monitor holds its status. A PipeWire restart
// takes a second or two; after this long the window counts as one that cannot be read.
constexpr auto kRestoreLimit = 20s;
// How long a round trip to PipeWire, and the portal's word that a session closed, may take.
constexpr auto kPipeWireAnswer = 1s;
constexpr auto kClosedWait = 1s;
// Pixels by which the shared window's size may differ from the size the bus reports.
constexpr int kSizeSlack = 2;

bool near(int a, int b) { return std::abs(a - b) <= kSizeSlack; }

// Whether the shared window has the size of the one asked for, at the desktop's scale 1 or 2.
bool fits(const PixelRect& shared, const NativeWindow& window) {
    if (window.width <= 0 || window.height <= 0) return true;
    for (const int scale : {1, 2}) {
        if (near(shared.width, window.width * scale) && near(shared.height, window.height * scale)) return true;
    }
    return false;
}

// What to check when the desktop's screen-sharing dialog cannot open: the packages that show it, by
// the desktop the session names (the portal picks its backend by the same name).
std::string dialogPackagesInstalled() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string name = desktop ? desktop : "";
    if (name.find("KDE") != std::string::npos) {
        return "xdg-desktop-portal-kde and plasma-workspace (which draws the dialog) are installed";
    }
    if (name.find("GNOME") != std::string::npos) return "xdg-desktop-portal-gnome is installed";
    return "the desktop's portal backend (xdg-desktop-portal-gnome, xdg-desktop-portal-kde) is installed";
}

std::string describe(const NativeWindow& window) {
    std::string text = "the window showing \"" + window.title + "\"";
    if (!window.applicationName.empty()) text += " of " + window.applicationName;
    return text;
}

class PortalCaptureRoute final : public wayland::NativeCapture {
public:
    PortalCaptureRoute(Console& console, WindowThere windowThere)
        : console_(console), windowThere_(std::move(windowThere)) {
        if (const auto path = ConsentToken::defaultPath()) token_.emplace(*path);
    }

    bool accessAllowed() override {
        settle(0ms);
        if (stream_) return true;
        if (session_ || refused_ || stopped_) return false;
        const auto kept = load(false);
        if (!kept) return false;
        begin(kept, std::nullopt);
        settle(kRestoreWait);
        if (stream_) return true;
        // The portal did not restore the kept choice at once, so it is asking the person: a
        // preflight asks nobody.
        drop();
        return false;
    }

    void requestAccess() override {
        settle(0ms);
        if (stream_ || refused_ || stopped_) return;
        if (!session_) {
            begin(std::nullopt, std::nullopt);
            line("the system asks which window linewarden may capture: choose the dialer's window");
        }
        settle(kRequestWait);
    }

    std::optional<Image> capture(const NativeWindow& window, int widthPixels, int heightPixels) override {
        settle(0ms);
        if (!prepare(window)) return std::nullopt;
        auto picture = stream_->take();
        if (!picture) return std::nullopt;
        if (restoring_) {
            if (!restoring_->quiet) line("the dialer's window is read again: its screen-cast stream is back");
            restoring_.reset();
        }
        lastWidth_ = widthPixels;
        lastHeight_ = heightPixels;
        if (widthPixels <= 0 || heightPixels <= 0) return std::nullopt;
        if (picture->width == widthPixels && picture->height == heightPixels) {
            return Image(widthPixels, heightPixels, std::move(picture->rgba));
        }
        return Image(widthPixels, heightPixels,
                     x11::resizeRgba(picture->rgba, picture->width, picture->height, widthPixels, heightPixels));
    }

    std::optional<bool> shows(const NativeWindow& window) override {
        settle(0ms);
        return (stream_ && window_ == window.number && !stream_->ended()) ||
               (restoring_ && restoring_->window == window.number);
    }

    bool restoring(const NativeWindow& window) override {
        settle(0ms);
        if (!restoring_ || restoring_->window != window.number) return false;
        // The time to get it back counts from the screen's return.
        if (restoring_->quiet && outOfSight(screen_.now())) restoring_->since = std::chrono::steady_clock::now();
        if (std::chrono::steady_clock::now() - restoring_->since < kRestoreLimit) return true;
        if (!restoring_->late) {
            restoring_->late = true;
            line("the screen-cast stream of the dialer's window is not back after " +
                 std::to_string(std::chrono::seconds(kRestoreLimit).count()) +
                 " s: the window counts as unreadable until it is");
        }
        return false;
    }

    // As the desktop tells it: its window streams go on while the screen is locked.
    WindowPresence screen() override { return screen_.now(); }

    bool unchangedSinceLastCapture(const NativeWindow& window, int widthPixels, int heightPixels) override {
        settle(0ms);
        return stream_ && checked_ && window_ == window.number && widthPixels == lastWidth_ &&
               heightPixels == lastHeight_ && stream_->unchangedSinceTaken();
    }

private:
    void line(const std::string& text) { console_.err(std::string(program_invocation_short_name) + ": " + text + "\n"); }

    // The kept token, or nothing; says why there is none when `say` is set.
    std::optional<std::string> load(bool say) {
        if (!token_) {
            if (say) line("neither XDG_STATE_HOME nor HOME is set: the screen-capture consent cannot be kept");
            return std::nullopt;
        }
        auto loaded = token_->load();
        if (!loaded.token && say) line(loaded.problem + "; the system asks for it");
        return loaded.token;
    }

    // Whether the stream of `window` is there and its window was checked; starts sharing it when
    // nothing is shared.
    bool prepare(const NativeWindow& window) {
        if (refused_ || stopped_ || failedFor_ == window.number || ended_ == window.number) return false;
        if (restoring_ && restoring_->window != window.number) restoring_.reset();
        // The portal spends a kept consent when it is offered, also when the screen cast then fails
        // to start: it is offered again only once PipeWire is back to carry the stream.
        if (restoring_ && !session_ && !pipeWireRuns(kPipeWireAnswer)) return false;
        if (session_ && window_ && *window_ != window.number) {
            // The desktop numbers the dialer's window anew whenever it finds it again (after
            // captures failed while the person was still choosing, say): a request still waiting
            // stays open for it, and a window already shared is checked against it again.
            window_ = window.number;
            checked_ = false;
        }
        if (!session_) {
            const auto kept = load(true);
            begin(kept, window);
            if (!kept) tellWhatToPick(window);
            settle(kept ? kRestoreWait : kAskWait);
            if (session_ && !stream_ && kept) {   // the kept choice no longer fits
                explainLostConsent();
                tellWhatToPick(window);
            }
        }
        if (!stream_) return false;
        if (!window_) window_ = window.number;   // restored by accessAllowed, before any window was known
        if (checked_) return true;
        const auto shared = stream_->windowRect();
        if (!shared) return false;
        if (!fits(*shared, window)) {
            line("the window shared through the portal (" + std::to_string(shared->width) + "x" +
                 std::to_string(shared->height) + ") is not " + describe(window) + " (" + std::to_string(window.width) +
                 "x" + std::to_string(window.height) + "); it is not captured, and the system asks again");
            if (token_) token_->forget();
            drop();
            begin(std::nullopt, window);
            tellWhatToPick(window);
            return false;
        }
        checked_ = true;
        return true;
    }

    void begin(const std::optional<std::string>& token, const std::optional<NativeWindow>& window) {
        // Read before the token is offered: the portal deletes what it keeps under it then.
        keptChoice_ = token ? keptChoice(*token) : KeptChoice{};
        session_ = PortalSession::begin(token);
        window_ = window ? std::optional(window->number) : std::nullopt;
        checked_ = false;
        told_ = false;
    }

    // Why a kept consent did not restore, where the desktop says what it kept: one window (Plasma
    // 5), or an application's window by its title (Plasma 6.3 and later).
    void explainLostConsent() {
        const KeptChoice kept = std::exchange(keptChoice_, KeptChoice{});
        if (kept.kind == KeptChoice::Kind::windowsByUuid) {
            line("the kept screen-capture consent was for a window that is gone: this desktop keeps a consent for one "
                 "window, not for its application (as KDE Plasma 5 does), so it ends when the window closes or the "
                 "browser restarts; the system asks again");
        } else if (kept.kind == KeptChoice::Kind::windowByTitle) {
            line("the kept screen-capture consent is for a window of " + kept.application + " titled \"" + kept.title +
                 "\", and there is none now: this desktop keeps a consent for an application's window by its title (as "
                 "KDE Plasma 6 does); the system asks again");
        }
    }

    void tellWhatToPick(const NativeWindow& window) {
        if (told_) return;
        told_ = true;
        line("the system asks which window linewarden may capture: choose " + describe(window) +
             ", and let the system remember the choice");
    }

    void drop() {
        stream_.reset();
        session_.reset();
        checked_ = false;
    }

    // Takes in what the portal answered, waiting up to `wait` while it has not.
    void settle(std::chrono::milliseconds wait) {
        if (!session_) return;
        switch (session_->poll(stream_ ? 0ms : wait)) {
            case PortalSession::Phase::Waiting:
                return;
            case PortalSession::Phase::Started:
                if (!stream_) {
                    openStream();
                } else if (stream_->ended()) {
                    streamLost();
                }
                return;
            case PortalSession::Phase::Refused:
                explainLostConsent();
                line("screen capture was refused in the system's dialog: the dialer's window is not read; "
                     "restart linewarden to be asked again");
                if (token_) token_->forget();
                refused_ = true;
                drop();
                return;
            case PortalSession::Phase::NotShown:
                // Nobody was asked: the answer came sooner than a person can give it.
                explainLostConsent();
                line("the system could not show its screen-sharing dialog (the portal answered before anyone could "
                     "choose): check that " + dialogPackagesInstalled() + "; the dialer's window is not read in this "
                     "run");
                if (token_) token_->forget();
                refused_ = true;
                drop();
                return;
            case PortalSession::Phase::Failed:
                // While a lost stream is restored, PipeWire may not be back yet: the next capture
                // tries again.
                if (!restoring_) {
                    line("the screen-cast portal failed (" + session_->failure() + "): the dialer's window is not read");
                    failedFor_ = window_;
                }
                drop();
                return;
            case PortalSession::Phase::Closed:
                streamLost();
                return;
        }
    }

    void openStream() {
        if (const auto& kept = session_->restoreToken(); kept && token_) {
            if (const auto problem = token_->store(*kept); !problem.empty()) line(problem);
        }
        std::string problem;
        const int fd = session_->openPipeWireRemote();
        if (fd >= 0) stream_ = PipeWireStream::open(fd, session_->stream()->node, problem);
        else problem = "the portal gave no PipeWire connection";
        if (!stream_) {
            if (!restoring_) {
                line("cannot read the shared window: " + problem);
                failedFor_ = window_;
            }
            drop();
            return;
        }
        if (!stream_->waitForFirstFrame(kFirstFrameWait) && stream_->ended()) streamLost();
    }

    // The stream of the shared window ended, or its session closed. PipeWire going away (ended or
    // restarted) takes every stream with it, and mutter then closes its session too; a person
    // stopping the sharing from the desktop (GNOME's indicator) and the window closing end the
    // session while PipeWire goes on. So: the window gone is gone, as ever; PipeWire gone (its
    // connection does not answer), or the stream lost alone, is restored from the kept consent; and
    // a session closed with PipeWire there and the window still there was stopped by the person.
    void streamLost() {
        const std::optional<WindowNumber> window = window_;
        const bool hadStream = stream_ != nullptr;
        const bool pipeWireGone = hadStream && !stream_->pipeWireAnswers(kPipeWireAnswer);
        const auto deadline = std::chrono::steady_clock::now() + kClosedWait;
        while (!pipeWireGone && session_ && session_->poll(0ms) != PortalSession::Phase::Closed &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        const bool closed = !session_ || session_->phase() == PortalSession::Phase::Closed;
        drop();
        if (!window || !windowThere_(*window)) {
            // The shared window is gone: captures of it fail from now on, so the monitor counts it
            // as gone and finds the dialer again; the next window is shared from the kept consent.
            ended_ = window;
            restoring_.reset();
        } else if (outOfSight(screen_.now())) {
            // The desktop ended the screen cast as the screen locked or blanked, as no person
            // stopping it would: it is opened again from the kept consent once the screen is
            // shown, which the monitor says as it says the screen's end.
            if (!restoring_) restoring_ = Restoring{*window, std::chrono::steady_clock::now(), false, true};
        } else if (pipeWireGone || !closed || !hadStream) {
            if (!restoring_) {
                restoring_ = Restoring{*window, std::chrono::steady_clock::now()};
                line(std::string("the screen-cast stream of the dialer's window was lost") +
                     (pipeWireGone ? " (PipeWire went away)" : "") + ": it is opened again from the kept consent");
            }
        } else {
            stopped_ = true;
            restoring_.reset();
            line("the sharing of the dialer's window was stopped from the desktop: the window is not read again "
                 "until linewarden is started again");
        }
    }

    struct Restoring {
        WindowNumber window = 0;
        std::chrono::steady_clock::time_point since;
        bool late = false;   // the limit passed and was reported
        bool quiet = false;  // lost with the screen (locked, blanked): its return goes unsaid
    };

    Console& console_;
    WindowThere windowThere_;
    std::optional<ConsentToken> token_;
    std::unique_ptr<PortalSession> session_;
    std::unique_ptr<PipeWireStream> stream_;
    std::optional<WindowNumber> window_;   // the window shared, or asked for
    std::optional<WindowNumber> ended_;    // the last window whose stream ended
    bool checked_ = false;                 // the shared window was found to be window_
    bool told_ = false;                    // the person was told what to pick for this session
    KeptChoice keptChoice_;                // what the desktop kept under the token offered
    bool refused_ = false;
    bool stopped_ = false;                 // the person stopped the sharing from the desktop
    std::optional<Restoring> restoring_;   // a stream lost with PipeWire or the screen, being opened again
    DesktopScreen screen_;
    std::optional<WindowNumber> failedFor_;   // the window for which the portal failed: not asked again
    int lastWidth_ = 0;
    int lastHeight_ = 0;
};

}  // namespace

std::unique_ptr<wayland::NativeCapture> openPortalCapture(Console& console, WindowThere windowThere) {
    return std::make_unique<PortalCaptureRoute>(console, std::move(windowThere));
}

}  // namespace platform::portal

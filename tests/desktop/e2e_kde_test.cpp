// The programs on a KDE Plasma session: KWin headless (Plasma 5.27 or 6, whichever is installed)
// with its rootless Xwayland, PipeWire, the real xdg-desktop-portal frontend and the real KDE
// portal backend, and chromium from copies named after the browsers, found on the accessibility
// bus (native Wayland) or through Xwayland (X11 clients). On Wayland the ScreenCast portal is the only route to a
// native window's pixels. The one part stood in for is the person's pick in the portal's dialog:
// the test writes into the permission store what the KDE backend keeps once a person has picked
// the window (KdeSession::keepConsentFor), and the monitor finds it as its kept consent. The
// dialog itself cannot open here (no plasma-workspace, whose QML draws it), which is what a desktop
// that cannot show its dialog looks like. One session serves every test of this program.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "e2e/EndToEnd.h"
#include "support/KdeSession.h"

namespace {

using namespace e2e;
using desktop_test::KdeSession;
using desktop_test::WaylandBrowser;
using desktop_test::WaylandSession;
using Lines = std::vector<std::string>;

const std::string kFirstWindow = std::to_string(0x80000001u);

const std::string kNotShown =
    "linewarden: the system could not show its screen-sharing dialog (the portal answered before anyone could "
    "choose): check that xdg-desktop-portal-kde and plasma-workspace (which draws the dialog) are installed; the "
    "dialer's window is not read in this run";
// KWin 6 streams a window only while it composites with OpenGL, which its virtual output does on a
// GPU's render node alone; without one (no /dev/dri, as on this kind of machine) it composites with
// QPainter, the KDE backend's every stream fails ("OpenGL compositing is required for
// screencasting"), and the portal answers that the screen cast failed. KWin 5.27 composited with
// OpenGL on llvmpipe without a GPU.
const std::string kNoStream =
    "linewarden: the screen-cast portal failed (Screencast failed): the dialer's window is not read";

// The monitor's own lines on standard error ("linewarden: ..."), in order.
Lines ownLines(const std::string& err) {
    Lines lines;
    std::istringstream stream(err);
    for (std::string line; std::getline(stream, line);) {
        if (line.starts_with("linewarden: ")) lines.push_back(line);
    }
    return lines;
}

class OnKde : public testing::Test {
protected:
    static void SetUpTestSuite() {
        session_ = WaylandSession::start(why_);
        if (session_) kde_ = KdeSession::start(*session_, why_);
        if (kde_) {
            std::cerr << "KWin " << kde_->plasmaVersion() << " (" << (kde_->streamsWindows() ? "OpenGL" : "QPainter")
                      << ") with Xwayland up in " << kde_->startTime().count() << " ms\n";
        }
        if (kde_ && !kde_->startPortal()) {
            why_ = "the portal did not come up; KWin wrote:\n" + kde_->log();
            kde_.reset();
        }
        if (kde_) pages_ = PageServer::start(E2E_PAGES_DIR);
        if (kde_ && !pages_) why_ = "cannot listen on 127.0.0.1";
        if (!pages_) {
            kde_.reset();
            session_.reset();
        }
    }
    static void TearDownTestSuite() {
        pages_.reset();
        kde_.reset();
        session_.reset();
    }
    void SetUp() override {
        if (!pages_) GTEST_SKIP() << why_;
        std::filesystem::remove(kde_->tokenFile());
    }

    PageServer& pages() { return *pages_; }

    // `page` showing `state` in a new browser called `program`: a native-Wayland one, once
    // tabroster lists its window `title` from the accessibility bus, or with `windowClass` an X11
    // one under Xwayland, once its window is on the X display. Nothing, with a failure added,
    // when it does not come up.
    std::unique_ptr<WaylandBrowser> openPage(const std::string& program, const std::string& page, const std::string& title,
                                             const nlohmann::json& state, int width, int height,
                                             const std::string& windowClass = {}) {
        const int version = pages().setState(state);
        auto browser = WaylandBrowser::start(*session_, program, pages().url(page), width, height, windowClass.empty(),
                                             windowClass);
        if (!browser) {
            ADD_FAILURE() << "chromium did not start as " << program;
            return nullptr;
        }
        const bool shown =
            windowClass.empty()
                ? desktop_test::waitUntil(
                      [&] {
                          return session_->run({tabRosterBinary()}, {}, 30s).out.find(": " + title + "\n") !=
                                 std::string::npos;
                      },
                      60s)
                : kde_->waitForX11Window(title, 60s);
        if (!shown || !pages().waitShown(version, 15s)) {
            ADD_FAILURE() << "no window \"" << title << "\" showing its state came up; chromium wrote:\n" << browser->log();
            return nullptr;
        }
        return browser;
    }

    std::unique_ptr<ProgramRun> runLineWarden(const std::string& dialer) {
        return std::make_unique<ProgramRun>(session_->commandInside({lineWardenBinary(), "--dialer=" + dialer}));
    }

    static inline std::unique_ptr<WaylandSession> session_;
    static inline std::unique_ptr<KdeSession> kde_;
    static inline std::unique_ptr<PageServer> pages_;
    static inline std::string why_;
};

TEST_F(OnKde, KixieInBraveThroughThePortalWithAKeptConsent) {
    auto browser = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "Available"}}, 400, 600);
    ASSERT_TRUE(browser);
    const auto listed = session_->run({tabRosterBinary()}, {}, 30s);
    EXPECT_EQ(listed.exitStatus, 0);
    EXPECT_EQ(listed.out, "Brave Browser: Kixie PowerCall\n");
    EXPECT_EQ(listed.err, "");

    ASSERT_TRUE(kde_->keepConsentFor("Kixie PowerCall"));   // the person's pick, stood in for
    auto monitor = runLineWarden("kixie");
    EXPECT_EQ(monitor->errLinesThrough("Monitoring Kixie status...", 30s), kixieFoundInBrave(kFirstWindow));
    if (!kde_->streamsWindows()) {
        // Restored without a dialog, and the stream refused: nothing is read.
        expectScans(*monitor, {{nullptr, {"Initial status: Available", "NotConnected"}}});
        EXPECT_EQ(ownLines(monitor->errSoFar()), Lines{kNoStream}) << monitor->errSoFar();
        EXPECT_EQ(monitor->stop().out, "");
        return;
    }
    expectScans(
        *monitor,
        {
            {nullptr, {"Initial status: Available", "NotConnected"}},
            {show(pages(), {{"status", "On Call"}}), {"Status changed from Available to On Call", "isDialing"}},
            {show(pages(), {{"status", "Available"}}), {"Status changed from On Call to Available", "NotConnected"}},
        });
    // Restored without a dialog: nothing to tell the person.
    EXPECT_EQ(ownLines(monitor->errSoFar()), Lines{}) << monitor->errSoFar();
    EXPECT_TRUE(monitor->running());
    EXPECT_EQ(monitor->stop().out, "");
}

TEST_F(OnKde, ZoomUnderXwaylandStartsAndEndsACall) {
    auto zoom = openPage("chromium", "zoom.html", "Zoom Workplace", {{"screen", "home"}}, 640, 420, "zoom");
    ASSERT_TRUE(zoom);
    auto monitor = runLineWarden("zoom");
    EXPECT_EQ(monitor->errLinesThrough("Monitoring Zoom..."), Lines{"Monitoring Zoom..."});
    expectScans(*monitor,
                {
                    {nullptr, {"Initial status: Available", "NotConnected"}},
                    {show(pages(), {{"screen", "meeting"}, {"timer", "00:42"}}),
                     {"Status changed from Available to On Call", "isDialing"}},
                    {show(pages(), {{"screen", "ended"}}), {"Status changed from On Call to Available", "NotConnected"}},
                });
    EXPECT_TRUE(monitor->running());
    EXPECT_EQ(monitor->stop().out, "");
}

// A large window of another browser laid over the dialer during a call, and the dialer on another
// virtual desktop: KWin's window stream gives the dialer's own pixels (see changedWhileHidden), and
// nothing is said of its sight.
TEST_F(OnKde, TheDialerCoveredOrOnAnotherVirtualDesktopIsReadThrough) {
    if (!kde_->streamsWindows()) GTEST_SKIP() << "this KWin streams no window here (it composites with QPainter)";
    auto browser = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(kde_->keepConsentFor("Kixie PowerCall"));   // the person's pick, stood in for
    auto monitor = runLineWarden("kixie");
    const Lines started{"Status changed from Available to On Call", "isDialing"};
    const Lines ended{"Status changed from On Call to Available", "NotConnected"};
    expectScans(*monitor, {{nullptr, started}});
    std::unique_ptr<WaylandBrowser> notes;
    const auto cover = [&] { notes = openPage("chrome", "inbox.html", "Inbox", {{"status", "Available"}}, 1260, 780); };
    const auto uncover = [&] { notes.reset(); };
    EXPECT_EQ(changedWhileHidden(*monitor, pages(), cover, "Available", uncover), ended) << monitor->errSoFar();
    EXPECT_EQ(changedWhileHidden(*monitor, pages(), cover, "On Call", uncover), started) << monitor->errSoFar();
    // KWin's own methods, as a pager calls them.
    const auto kwin = [&](const std::string& path, const std::string& method, const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path", path,
                                      "--method", "org.kde.KWin." + method};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const auto result = session_->run(argv);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
    };
    kwin("/VirtualDesktopManager", "VirtualDesktopManager.createDesktop", {"1", "Two"});
    const auto desktop = [&](const char* number) { return [&, number] { kwin("/KWin", "setCurrentDesktop", {number}); }; };
    EXPECT_EQ(changedWhileHidden(*monitor, pages(), desktop("2"), "Available", desktop("1")), ended) << monitor->errSoFar();
    EXPECT_EQ(changedWhileHidden(*monitor, pages(), desktop("2"), "On Call", desktop("1")), started) << monitor->errSoFar();
    EXPECT_EQ(scanLines(*monitor), Lines{}) << monitor->errSoFar();
    EXPECT_EQ(ownLines(monitor->errSoFar()), Lines{}) << monitor->errSoFar();
    EXPECT_EQ(monitor->stop().out, "");
}

// The desktop cannot show its screen-sharing dialog (its chooser cannot load, as here): the portal
// answers "cancelled" at once. That is no person's refusal, and the line says what to check.
TEST_F(OnKde, TheDialogThatCannotOpenIsNoRefusal) {
    auto browser = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(browser);
    auto monitor = runLineWarden("kixie");
    // Nothing is read: no call is seen, and nothing is asked again.
    expectScans(*monitor, {{nullptr, {"Initial status: Available", "NotConnected"}}, {nullptr, {}}});
    EXPECT_EQ(ownLines(monitor->errSoFar()),
              (Lines{"linewarden: no screen-capture consent is kept in " + kde_->tokenFile() +
                         " yet; the system asks for it",
                     "linewarden: the system asks which window linewarden may capture: choose the window showing "
                     "\"Kixie PowerCall\" of Brave Browser, and let the system remember the choice",
                     kNotShown}))
        << monitor->errSoFar();
    EXPECT_EQ(monitor->errSoFar().find("refused"), std::string::npos) << monitor->errSoFar();
    EXPECT_EQ(monitor->stop().out, "");
    if (kde_->plasmaVersion() < 6) return;

    // Plasma 6 kept a window of that title in another application (a regular Brave window is
    // "brave-browser", this one a web app's): no window fits, and the system asks again.
    ASSERT_TRUE(kde_->keepConsentFor("Kixie PowerCall", "brave-browser"));
    auto again = runLineWarden("kixie");
    expectScans(*again, {{nullptr, {"Initial status: Available", "NotConnected"}}});
    EXPECT_EQ(ownLines(again->errSoFar()),
              (Lines{"linewarden: the kept screen-capture consent is for a window of brave-browser titled \"Kixie "
                     "PowerCall\", and there is none now: this desktop keeps a consent for an application's window by "
                     "its title (as KDE Plasma 6 does); the system asks again",
                     kNotShown}))
        << again->errSoFar();
    EXPECT_EQ(again->stop().out, "");
}

// A consent kept for the window of an earlier run of the browser. Plasma 5 kept that one window,
// by its uuid, which KWin gives anew to every window: the consent does not hold, and one line says
// so. Plasma 6.3 kept the application's window by its title: the new window is shared from it
// without a dialog (where KWin cannot stream, the stream then fails, and only that is said).
TEST_F(OnKde, AConsentKeptBeforeTheBrowserRestarted) {
    auto browser = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(kde_->keepConsentFor("Kixie PowerCall"));
    browser.reset();
    browser = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(browser);
    auto monitor = runLineWarden("kixie");
    if (kde_->plasmaVersion() == 5) {
        expectScans(*monitor, {{nullptr, {"Initial status: Available", "NotConnected"}}});
        EXPECT_EQ(ownLines(monitor->errSoFar()),
                  (Lines{"linewarden: the kept screen-capture consent was for a window that is gone: this desktop "
                         "keeps a consent for one window, not for its application (as KDE Plasma 5 does), so it ends "
                         "when the window closes or the browser restarts; the system asks again",
                         kNotShown}))
            << monitor->errSoFar();
    } else if (kde_->streamsWindows()) {
        expectScans(*monitor, {{nullptr, {"Status changed from Available to On Call", "isDialing"}}});
        EXPECT_EQ(ownLines(monitor->errSoFar()), Lines{}) << monitor->errSoFar();
    } else {
        expectScans(*monitor, {{nullptr, {"Initial status: Available", "NotConnected"}}});
        EXPECT_EQ(ownLines(monitor->errSoFar()), Lines{kNoStream}) << monitor->errSoFar();
    }
    EXPECT_EQ(monitor->stop().out, "");
}

}  // namespace

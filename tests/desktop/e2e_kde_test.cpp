// The programs on a KDE Plasma session: KWin 5.27 headless (OpenGL on llvmpipe) with its rootless
// Xwayland, PipeWire, the real xdg-desktop-portal frontend and the real KDE portal backend, and
// chromium from copies named after the browsers, found on the accessibility bus (native Wayland)
// or through Xwayland (X11 clients). On Wayland the ScreenCast portal is the only route to a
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
        if (kde_) std::cerr << "KWin with Xwayland up in " << kde_->startTime().count() << " ms\n";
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

// The desktop cannot show its screen-sharing dialog (its chooser cannot load, as here): the portal
// answers "cancelled" at once. That is no person's refusal, and the line says what to check. A
// consent kept for a window of an earlier run of the browser does not hold either: Plasma 5 keeps
// it for that one window, and one line says so.
TEST_F(OnKde, TheDialogThatCannotOpenIsNoRefusal) {
    const std::string notShown =
        "linewarden: the system could not show its screen-sharing dialog (the portal answered before anyone could "
        "choose): check that xdg-desktop-portal-kde and plasma-workspace (which draws the dialog) are installed; the "
        "dialer's window is not read in this run";
    auto browser = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(browser);
    {
        auto monitor = runLineWarden("kixie");
        // Nothing is read: no call is seen, and nothing is asked again.
        expectScans(*monitor, {{nullptr, {"Initial status: Available", "NotConnected"}}, {nullptr, {}}});
        EXPECT_EQ(ownLines(monitor->errSoFar()),
                  (Lines{"linewarden: no screen-capture consent is kept in " + kde_->tokenFile() +
                             " yet; the system asks for it",
                         "linewarden: the system asks which window linewarden may capture: choose the window showing "
                         "\"Kixie PowerCall\" of Brave Browser, and let the system remember the choice",
                         notShown}))
            << monitor->errSoFar();
        EXPECT_EQ(monitor->errSoFar().find("refused"), std::string::npos) << monitor->errSoFar();
        EXPECT_EQ(monitor->stop().out, "");
    }

    ASSERT_TRUE(kde_->keepConsentFor("Kixie PowerCall"));
    browser.reset();   // the browser restarted: KWin gives its window a new uuid
    browser = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(browser);
    auto monitor = runLineWarden("kixie");
    expectScans(*monitor, {{nullptr, {"Initial status: Available", "NotConnected"}}});
    EXPECT_EQ(ownLines(monitor->errSoFar()),
              (Lines{"linewarden: the kept screen-capture consent was for a window that is gone: this desktop keeps a "
                     "consent for one window, not for its application (as KDE Plasma 5 does), so it ends when the "
                     "window closes or the browser restarts; the system asks again",
                     notShown}))
        << monitor->errSoFar();
    EXPECT_EQ(monitor->stop().out, "");
}

}  // namespace

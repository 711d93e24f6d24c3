// The monitor on a GNOME session, where the ScreenCast portal is the only route to a native
// window's pixels: gnome-shell 43 headless (mutter), PipeWire with wireplumber, the real
// xdg-desktop-portal frontend with its restore tokens and permission store, and native-Wayland
// chromium named brave showing the dialer, the monitor finding it on the accessibility bus. Only
// the person at the sharing dialog is replaced, by screencast-stand-in (see its opening comment),
// which picks the window by a rule the test sets and serves it with mutter's own window screen
// cast. One session serves every test of a fixture; each test starts without a kept consent. The
// faults (PipeWire restarted, the sharing stopped from the desktop, the browser stopped for a
// while) have a fixture of their own, run as a test of its own beside the first (see CMakeLists).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "e2e/EndToEnd.h"
#include "support/GnomePortal.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using desktop_test::GnomePortal;
using Lines = std::vector<std::string>;

const std::string kFirstWindow = std::to_string(0x80000001u);

const std::string kPick =
    "linewarden: the system asks which window linewarden may capture: choose the window showing \"Kixie PowerCall\" "
    "of Brave Browser, and let the system remember the choice";

bool contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
Lines linesOf(const std::string& text) {
    Lines lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

const Lines kKixieStarted{"Status changed from Available to On Call", "isDialing"};
const Lines kKixieEnded{"Status changed from On Call to Available", "NotConnected"};

long count(const Lines& lines, const std::string& line) { return std::count(lines.begin(), lines.end(), line); }

class PortalOnGnome : public testing::Test {
protected:
    static void SetUpTestSuite() { desktop_ = GnomePortal::start(why_); }
    static void TearDownTestSuite() { desktop_.reset(); }
    // Only a program that is not installed here skips the tests; a session that does not come up
    // for any other reason fails them.
    void SetUp() override {
        if (!desktop_ && GnomePortal::cannotRunHere(why_)) GTEST_SKIP() << why_;
        ASSERT_TRUE(desktop_) << why_;
        desktop_->reset();
    }

    static fs::path tokenFile() { return desktop_->tokenFile(); }
    static void pick(const std::string& rule) { desktop_->pick(rule); }
    static std::string standInLog() { return desktop_->standInLog(); }
    std::unique_ptr<desktop_test::WaylandBrowser> openPage(const std::string& page, const std::string& title,
                                                           const nlohmann::json& state, int width, int height,
                                                           const std::string& program = "brave") {
        return desktop_->openPage(page, title, state, width, height, program);
    }
    std::unique_ptr<ProgramRun> runLineWarden(const std::string& dialer) { return desktop_->runLineWarden(dialer); }
    PageServer& pages() { return desktop_->pages(); }
    static GnomePortal& desktop() { return *desktop_; }

    // The Kixie page in a call in Brave, with the consent given in an earlier run; the monitor,
    // once it has reported the call.
    std::unique_ptr<ProgramRun> monitorInACall(std::unique_ptr<desktop_test::WaylandBrowser>& browser) {
        browser = openPage("kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
        if (!browser) return nullptr;
        {
            auto earlier = runLineWarden("kixie");
            // The stand-in's pick can outlast the short wait a scan gives a person (GNOME 48 on a
            // busy machine): that first scan reads nothing, and the call comes with the next.
            auto said = awaitOutput(*earlier, 2);
            if (said == Lines{"Initial status: Available", "NotConnected"}) said = awaitOutput(*earlier, 2);
            EXPECT_EQ(said, kKixieStarted);
            earlier->stop();
        }
        auto monitor = runLineWarden("kixie");
        EXPECT_EQ(awaitOutput(*monitor, 2), kKixieStarted) << monitor->errSoFar();
        return monitor;
    }

    static inline std::unique_ptr<GnomePortal> desktop_;
    static inline std::string why_;
};

// The first run asks (the stand-in picks), the second finds the consent kept and asks nobody.
TEST_F(PortalOnGnome, KixieCallWithConsentGivenOnceAndKept) {
    auto browser = openPage("kixie.html", "Kixie PowerCall", {{"status", "Available"}}, 400, 600);
    ASSERT_TRUE(browser);
    for (const bool kept : {false, true}) {
        const auto started = std::chrono::steady_clock::now();
        auto monitor = runLineWarden("kixie");
        EXPECT_EQ(monitor->errLinesThrough("Monitoring Kixie status...", 30s),
                  kixieFoundInBrave(kFirstWindow));
        expectScans(*monitor, {
                                  {nullptr, {"Initial status: Available", "NotConnected"}},
                              });
        std::cerr << (kept ? "with the consent kept" : "with the consent asked") << ", first status line after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
                  << " ms\n";
        expectScans(*monitor,
                    {
                        {show(pages(), {{"status", "On Call"}}), {"Status changed from Available to On Call", "isDialing"}},
                        {show(pages(), {{"status", "Available"}}),
                         {"Status changed from On Call to Available", "NotConnected"}},
                    });
        const Lines said = linesOf(monitor->errSoFar());
        EXPECT_EQ(contains(said, kPick), !kept) << monitor->errSoFar();
        EXPECT_TRUE(monitor->running());
        EXPECT_EQ(monitor->stop().out, "");
        pages().setState({{"status", "Available"}});
    }
    EXPECT_EQ(standInLog(), "picked Kixie PowerCall\nrestored Kixie PowerCall\n");
    EXPECT_EQ(fs::status(tokenFile()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// The browser restarts during a call: the stream ends, the window counts as gone, the call ends,
// the dialer is found again and shared again from the kept consent, and its next call is reported
// once.
TEST_F(PortalOnGnome, BrowserRestartedDuringACall) {
    auto browser = openPage("kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(browser);
    {
        // The consent, given in an earlier run: the first scan reads the window.
        auto earlier = runLineWarden("kixie");
        EXPECT_EQ(awaitOutput(*earlier, 2).size(), 2u);
        earlier->stop();
    }
    auto monitor = runLineWarden("kixie");
    Lines out = awaitOutput(*monitor, 2);
    browser.reset();
    const Lines ended = awaitOutput(*monitor, 2);
    out.insert(out.end(), ended.begin(), ended.end());
    browser = openPage("kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(browser);
    const Lines again = awaitOutput(*monitor, 2);
    out.insert(out.end(), again.begin(), again.end());
    EXPECT_EQ(out, (Lines{"Status changed from Available to On Call", "isDialing",
                          "Status changed from On Call to Available", "NotConnected",
                          "Status changed from Available to On Call", "isDialing"}))
        << monitor->errSoFar();
    // Not asked: the new window was shared from the kept consent (mutter's window is a new one,
    // so the stand-in chose it again by its rule, as GNOME's dialog would offer it at once).
    const Lines said = linesOf(monitor->errSoFar());
    EXPECT_EQ(std::count(said.begin(), said.end(), kPick), 0) << monitor->errSoFar();
    EXPECT_TRUE(monitor->running());
    EXPECT_EQ(monitor->stop().out, "");
}

// The tab leaves its window, which closes, and shows up in the browser's other window, retitled
// there: the window closed counts as gone at once (its stream ended), and the other window, whose
// title the monitor had read as "Inbox", is found by the title its application announced.
TEST_F(PortalOnGnome, KixieTabMovedToAnotherWindowOfTheSameBrowser) {
    auto browser = openPage("kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(browser->openWindow(pages().url("inbox.html")));
    auto monitor = runLineWarden("kixie");
    Lines out = awaitOutput(*monitor, 2);
    pages().setState({{"close", true}, {"window", "Kixie PowerCall"}});
    const Lines ended = awaitOutput(*monitor, 2);
    pages().setState({{"goto", "kixie.html"}, {"window", "Inbox"}, {"status", "On Call"}});
    const Lines again = awaitOutput(*monitor, 2);
    out.insert(out.end(), ended.begin(), ended.end());
    out.insert(out.end(), again.begin(), again.end());
    EXPECT_EQ(out, (Lines{"Status changed from Available to On Call", "isDialing",
                          "Status changed from On Call to Available", "NotConnected",
                          "Status changed from Available to On Call", "isDialing"}))
        << monitor->errSoFar();
    EXPECT_EQ(monitor->stop().out, "");
}

// The person refuses: one line says so, nothing is captured (the call goes unseen), nothing is
// asked again, and the monitor keeps running.
TEST_F(PortalOnGnome, RefusedConsent) {
    pick("refuse");
    auto browser = openPage("kixie.html", "Kixie PowerCall", {{"status", "Available"}}, 400, 600);
    ASSERT_TRUE(browser);
    auto monitor = runLineWarden("kixie");
    expectScans(*monitor, {
                              {nullptr, {"Initial status: Available", "NotConnected"}},
                              {show(pages(), {{"status", "On Call"}}), {}},
                              {nullptr, {}},
                          });
    const Lines said = linesOf(monitor->errSoFar());
    EXPECT_EQ(std::count(said.begin(), said.end(),
                         "linewarden: screen capture was refused in the system's dialog: the dialer's window is not "
                         "read; restart linewarden to be asked again"),
              1)
        << monitor->errSoFar();
    EXPECT_EQ(standInLog(), "refused\n");
    EXPECT_FALSE(fs::exists(tokenFile()));
    EXPECT_TRUE(monitor->running());
    EXPECT_EQ(monitor->stop().out, "");
}

// The kept consent restores another window (Trellus in Chrome, watched before): one line says it
// is not the dialer's, it is never read, and the person is asked for the dialer's window.
TEST_F(PortalOnGnome, KeptConsentThatNoLongerFits) {
    auto trellus = openPage("trellus.html", "Trellus", {{"state", "Idle"}}, 480, 600, "chrome");
    ASSERT_TRUE(trellus);
    pick("Trellus");
    {
        auto monitor = runLineWarden("trellus");
        expectScans(*monitor, {{nullptr, {"Initial status: Idle", "NotConnected"}}});
        EXPECT_EQ(monitor->stop().out, "");
    }
    pick("Kixie PowerCall");
    auto browser = openPage("kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(browser);
    auto monitor = runLineWarden("kixie");
    // The wrong window is not read (no call), then the dialer's window picked anew is.
    EXPECT_EQ(awaitOutput(*monitor, 4), (Lines{"Initial status: Available", "NotConnected",
                                              "Status changed from Available to On Call", "isDialing"}))
        << monitor->errSoFar();
    const Lines said = linesOf(monitor->errSoFar());
    EXPECT_TRUE(contains(said, "linewarden: the window shared through the portal (480x600) is not the window showing "
                               "\"Kixie PowerCall\" of Brave Browser (400x600); it is not captured, and the system "
                               "asks again"))
        << monitor->errSoFar();
    EXPECT_TRUE(contains(said, kPick)) << monitor->errSoFar();
    EXPECT_EQ(standInLog(), "picked Trellus\nrestored Trellus\npicked Kixie PowerCall\n");
    EXPECT_EQ(monitor->stop().out, "");
}

// What a person does to the screen during a call, on GNOME. mutter's window stream gives the
// window's own pixels whatever lies over it; but it goes on while the screen is blanked, so the
// desktop is asked whether the screen shows. (GNOME's lock screen is not shown here: gnome-shell
// offers it, and org.gnome.ScreenSaver, only in a session started by its display manager.)
class ScreenLifeOnGnome : public PortalOnGnome {
protected:
    // A method of the desktop's own, called on the session bus as any program of the session can.
    test_support::ProcessResult call(const std::string& name, const std::string& path, const std::string& method,
                                     const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> argv{"gdbus", "call", "--session", "--dest", name, "--object-path", path,
                                      "--method", method};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return desktop().session().run(argv);
    }
    // The script of an event played three times, in a call the monitor has reported already.
    static std::vector<Scan> inTheCall(std::vector<Scan> script) {
        script.erase(script.begin());
        return script;
    }
};

// A large window of another browser laid over the dialer during a call, then the dialer's
// workspace left for another: mutter's window stream gives the dialer's own pixels, never what
// lies over it (see changedWhileHidden), and nothing is said of its sight.
TEST_F(ScreenLifeOnGnome, TheDialerCoveredOrOnAnotherWorkspaceIsReadThrough) {
    std::unique_ptr<desktop_test::WaylandBrowser> browser;
    auto monitor = monitorInACall(browser);
    ASSERT_TRUE(monitor);
    std::unique_ptr<desktop_test::WaylandBrowser> notes;
    const auto cover = [&] { notes = openPage("inbox.html", "Inbox", {{"status", "Available"}}, 1260, 780, "chrome"); };
    const auto uncover = [&] { notes.reset(); };
    EXPECT_EQ(changedWhileHidden(*monitor, pages(), cover, "Available", uncover), kKixieEnded) << monitor->errSoFar();
    EXPECT_EQ(changedWhileHidden(*monitor, pages(), cover, "On Call", uncover), kKixieStarted) << monitor->errSoFar();
    // mutter takes a pager's request through its Xwayland (GNOME keeps an empty workspace last).
    desktop_test::TestClient pager(desktop().gnome().display());
    const auto workspace = [&](std::uint32_t shown) {
        return [&, shown] {
            pager.showDesktop(shown);
            ASSERT_TRUE(desktop_test::waitUntil([&] { return pager.shownDesktop() == shown; }));
        };
    };
    EXPECT_EQ(changedWhileHidden(*monitor, pages(), workspace(1), "Available", workspace(0)), kKixieEnded)
        << monitor->errSoFar();
    EXPECT_EQ(changedWhileHidden(*monitor, pages(), workspace(1), "On Call", workspace(0)), kKixieStarted)
        << monitor->errSoFar();
    EXPECT_EQ(scanLines(*monitor), Lines{}) << monitor->errSoFar();
    EXPECT_EQ(monitor->stop().out, "");
}

// mutter's power saving (PowerSaveMode 3: the monitors off), as an idle timeout sets it.
TEST_F(ScreenLifeOnGnome, TheBlankedScreenHoldsTheStatus) {
    std::unique_ptr<desktop_test::WaylandBrowser> browser;
    auto monitor = monitorInACall(browser);
    ASSERT_TRUE(monitor);
    const auto power = [&](const char* mode) {
        return [this, mode] {
            const auto set = call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                                  "org.freedesktop.DBus.Properties.Set",
                                  {"org.gnome.Mutter.DisplayConfig", "PowerSaveMode", mode});
            ASSERT_EQ(set.exitStatus, 0) << set.err;
        };
    };
    expectScans(*monitor, inTheCall(playedThreeTimes(pages(), power("<3>"), power("<0>"))));
    EXPECT_EQ(scanLines(*monitor), threeTimes(kFirstWindow, kBlanked)) << monitor->errSoFar();
    EXPECT_EQ(occurrences(monitor->errSoFar(), "linewarden: "), 0) << monitor->errSoFar();
    EXPECT_EQ(monitor->stop().out, "");
}

class PortalFaultsOnGnome : public PortalOnGnome {};

// PipeWire and wireplumber ended during a call and started again a few seconds later (a restart,
// as `systemctl --user restart pipewire` does, a common cure for sound trouble, only slower): the
// stream is lost with PipeWire, and mutter closes its session too. One line says so, the status is
// held while PipeWire is away, the window is shared again from the kept consent without a dialog
// once it is back, one line says when it is read again, and nothing is printed on standard output.
TEST_F(PortalFaultsOnGnome, PipeWireRestartedDuringACallHoldsIt) {
    std::unique_ptr<desktop_test::WaylandBrowser> browser;
    auto monitor = monitorInACall(browser);
    ASSERT_TRUE(monitor);
    desktop().gnome().stopPipeWire();
    const Stretch away = watchScans(*monitor, 6s);
    ASSERT_TRUE(desktop().gnome().startPipeWire());
    const Stretch back = watchScans(*monitor, 10s);
    expectScanningOnCheaply(away, *monitor);
    expectScanningOnCheaply(back, *monitor);
    pages().setState({{"status", "Available"}});
    const Lines out = away.out + back.out + awaitOutput(*monitor, 2);
    EXPECT_EQ(out, kKixieEnded) << monitor->errSoFar();
    const Lines said = linesOf(monitor->errSoFar());
    EXPECT_GE(count(said, "[Scan] Window " + kFirstWindow +
                              " cannot be read for now: the status stays as it is until it can be read again"),
              1)
        << monitor->errSoFar();
    EXPECT_EQ(count(said, "linewarden: the screen-cast stream of the dialer's window was lost (PipeWire went away): it "
                          "is opened again from the kept consent"),
              1)
        << monitor->errSoFar();
    EXPECT_EQ(count(said, "linewarden: the dialer's window is read again: its screen-cast stream is back"), 1)
        << monitor->errSoFar();
    EXPECT_EQ(count(said, kPick), 0) << monitor->errSoFar();
    EXPECT_EQ(standInLog(), "picked Kixie PowerCall\nrestored Kixie PowerCall\nrestored Kixie PowerCall\n");
    EXPECT_TRUE(monitor->running());
    EXPECT_EQ(monitor->stop().out, "");
}

// The person stops the sharing from the desktop during a call (GNOME's indicator): the window
// cannot be read, so the call ends as it does for any window that cannot be read; one line says
// why, and nothing is shared again in this run: not the same window, nor the dialer's window
// after the browser restarted, with the consent still kept.
TEST_F(PortalFaultsOnGnome, SharingStoppedFromTheDesktopEndsTheCallForThisRun) {
    std::unique_ptr<desktop_test::WaylandBrowser> browser;
    auto monitor = monitorInACall(browser);
    ASSERT_TRUE(monitor);
    desktop().stopSharing();
    Lines out = awaitOutput(*monitor, 2);
    const Stretch stopped = watchScans(*monitor, 7s);
    expectScanningOnCheaply(stopped, *monitor);
    out = out + stopped.out;
    browser.reset();
    browser = openPage("kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(browser);
    out = out + watchScans(*monitor, 10s).out;
    EXPECT_EQ(out, kKixieEnded) << monitor->errSoFar();
    const Lines said = linesOf(monitor->errSoFar());
    EXPECT_EQ(count(said, "linewarden: the sharing of the dialer's window was stopped from the desktop: the window is "
                          "not read again until linewarden is started again"),
              1)
        << monitor->errSoFar();
    EXPECT_EQ(standInLog(), "picked Kixie PowerCall\nrestored Kixie PowerCall\n") << monitor->errSoFar();
    EXPECT_TRUE(fs::exists(tokenFile()));
    EXPECT_TRUE(monitor->running());
    EXPECT_EQ(monitor->stop().out, "");
}

// The browser stops answering for 10 s during a call: its shared window is read on from the open
// stream, nothing is printed on standard output, one line says that it does not answer and one
// that it answers again.
TEST_F(PortalFaultsOnGnome, ABrowserThatStopsAnsweringForAWhileHoldsTheCall) {
    std::unique_ptr<desktop_test::WaylandBrowser> browser;
    auto monitor = monitorInACall(browser);
    ASSERT_TRUE(monitor);
    browser->freeze(true);
    const Stretch stopped = watchScans(*monitor, 10s);
    browser->freeze(false);
    expectScanningOnCheaply(stopped, *monitor);
    Lines out = stopped.out + watchScans(*monitor, 4s).out;
    pages().setState({{"status", "Available"}});
    out = out + awaitOutput(*monitor, 2);
    EXPECT_EQ(out, kKixieEnded) << monitor->errSoFar();
    const Lines said = linesOf(monitor->errSoFar());
    EXPECT_EQ(count(said, "linewarden: Brave Browser does not answer on the accessibility bus; its windows are read as "
                          "the compositor shows them until it answers"),
              1)
        << monitor->errSoFar();
    EXPECT_EQ(count(said, "linewarden: Brave Browser answers on the accessibility bus again"), 1) << monitor->errSoFar();
    EXPECT_TRUE(monitor->running());
    EXPECT_EQ(monitor->stop().out, "");
}

}  // namespace

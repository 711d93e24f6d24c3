// What an ordinary working day does to the dialer's window, on real chromium windows: the
// browser restarted, the dialer's tab closed and opened again or moved to another window, the X
// server gone and back, the window minimised, the monitor itself stopped for a minute. The monitor ends a call whose window went away,
// finds the dialer again wherever it comes back, and holds the status while it is minimised.

#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/EndToEnd.h"

namespace {

using namespace e2e;

using Lines = std::vector<std::string>;

const Lines kKixieStarted{"Status changed from Available to On Call", "isDialing"};
const Lines kKixieEnded{"Status changed from On Call to Available", "NotConnected"};


class WindowRecovery : public DesktopTest {
protected:
    // The rest of the run's standard output, with what came before; the monitor must be
    // running and say nothing more in one further scan.
    void expectTranscript(ProgramRun& monitor, const Lines& out, const Lines& expected) {
        EXPECT_EQ(out, expected) << monitor.errSoFar();
        EXPECT_EQ(monitor.nextScan(), Lines{}) << monitor.errSoFar();
        EXPECT_TRUE(monitor.running());
        EXPECT_EQ(monitor.stop().out, "");
    }
};

TEST_F(WindowRecovery, BrowserRestartedIsFoundAgainUnderItsNewWindow) {
    ShownWindow first;
    auto browser = openPage("Brave-browser", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600, &first);
    ASSERT_TRUE(browser);
    auto monitor = runLineWarden("kixie");
    Lines out = awaitOutput(*monitor, 2);
    browser->kill();
    ASSERT_TRUE(desktop().waitWindowGone("Kixie PowerCall"));
    out = out + awaitOutput(*monitor, 2);

    ShownWindow second;
    browser = openPage("Brave-browser", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600, &second);
    ASSERT_TRUE(browser);
    EXPECT_NE(second.number, first.number);
    out = out + awaitOutput(*monitor, 2);
    EXPECT_NE(monitor->errSoFar().find("[Scan] Found the dialer's window again: \"Kixie PowerCall\", window " +
                                       std::to_string(second.number)),
              std::string::npos)
        << monitor->errSoFar();
    expectTranscript(*monitor, out, kKixieStarted + kKixieEnded + kKixieStarted);
}

// RingCentral gives the call up at the third scan without its window; the reopened window shows
// the timer again and starts a new call at its second sighting.
TEST_F(WindowRecovery, RingCentralTabClosedAndReopened) {
    auto browser = openPage("Google-chrome", "inbox.html", "Inbox", nlohmann::json::object(), 420, 600);
    ASSERT_TRUE(browser);
    const int version = pages().setState({{"call", "yes"}, {"timer", "0:12"}});
    ASSERT_TRUE(browser->openWindow(pages().url("ringcentral.html")));
    ASSERT_TRUE(desktop().waitForWindow("RingCentral for Google"));
    ASSERT_TRUE(pages().waitShown(version));
    auto monitor = runLineWarden("ringcentral");
    Lines out = awaitOutput(*monitor, 2);

    pages().setState({{"close", true}, {"window", "RingCentral for Google"}, {"call", "yes"}, {"timer", "0:40"}});
    ASSERT_TRUE(desktop().waitWindowGone("RingCentral for Google"));
    out = out + awaitOutput(*monitor, 2);

    pages().setState({{"call", "yes"}, {"timer", "1:05"}});
    ASSERT_TRUE(browser->openWindow(pages().url("ringcentral.html")));
    ASSERT_TRUE(desktop().waitForWindow("RingCentral for Google"));
    out = out + awaitOutput(*monitor, 2);
    expectTranscript(*monitor, out,
                     {"Status changed to Dialing (Timer detected via OCR)", "isDialing",
                      "Status changed to Available (Timer absent)", "NotConnected",
                      "Status changed to Dialing (Timer detected via OCR)", "isDialing"});
}

// The tab leaves its window, which closes, and shows up in the browser's other window.
TEST_F(WindowRecovery, KixieTabMovedToAnotherWindowOfTheSameBrowser) {
    auto browser = openPage("Microsoft-edge", "inbox.html", "Inbox", nlohmann::json::object(), 400, 600);
    ASSERT_TRUE(browser);
    const int version = pages().setState({{"status", "On Call"}});
    ASSERT_TRUE(browser->openWindow(pages().url("kixie.html")));
    const auto original = desktop().waitForWindow("Kixie PowerCall");
    ASSERT_TRUE(original);
    ASSERT_TRUE(pages().waitShown(version));
    auto monitor = runLineWarden("kixie");
    Lines out = awaitOutput(*monitor, 2);

    pages().setState({{"close", true}, {"window", "Kixie PowerCall"}});
    ASSERT_TRUE(desktop().waitWindowGone("Kixie PowerCall"));
    pages().setState({{"goto", "kixie.html"}, {"window", "Inbox"}, {"status", "On Call"}});
    const auto moved = desktop().waitForWindow("Kixie PowerCall");
    ASSERT_TRUE(moved);
    EXPECT_NE(moved->number, original->number);
    out = out + awaitOutput(*monitor, 4);
    expectTranscript(*monitor, out, kKixieStarted + kKixieEnded + kKixieStarted);
    EXPECT_EQ(occurrences(monitor->errSoFar(), "[Scan] Window " + std::to_string(original->number) + " is gone"), 1);
}

// The server dies with the browser on it; the monitor says so once, stays alive, connects to
// the new server once it is there and finds the dialer in the restarted browser.
TEST_F(WindowRecovery, XServerKilledAndRestartedWithTheBrowser) {
    auto browser = openPage("Brave-browser", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(browser);
    auto monitor = runLineWarden("kixie");
    Lines out = awaitOutput(*monitor, 2);

    ASSERT_TRUE(desktop().restartServer());
    browser.reset();   // it went with its server
    out = out + awaitOutput(*monitor, 2);
    const std::string lost = "linewarden: lost the connection to the X display \"" + desktop().display() + "\"";

    browser = openPage("Brave-browser", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(browser);
    out = out + awaitOutput(*monitor, 2);
    const std::string err = monitor->errSoFar();
    EXPECT_EQ(occurrences(err, lost), 1) << err;
    EXPECT_EQ(occurrences(err, "linewarden: connected to the X display \"" + desktop().display() + "\" again"), 1)
        << err;
    expectTranscript(*monitor, out, kKixieStarted + kKixieEnded + kKixieStarted);
}

// The server stops answering for 12 s during a call (stopped, as a busy or swapping machine
// does): nothing on standard output, one line when it does not answer and one when it answers
// again; the monitor scans on meanwhile at little cost, and the call ends when the page says so.
TEST_F(WindowRecovery, XServerStoppedForAWhileHoldsTheCall) {
    auto browser = openPage("Brave-browser", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(browser);
    auto monitor = runLineWarden("kixie");
    Lines out = awaitOutput(*monitor, 2);

    desktop().server().freeze();
    const Stretch stopped = watchScans(*monitor, 12s);
    desktop().server().thaw();
    out = out + stopped.out + watchScans(*monitor, 7s).out;
    expectScanningOnCheaply(stopped, *monitor);
    pages().setState({{"status", "Available"}});
    out = out + awaitOutput(*monitor, 2);
    const std::string err = monitor->errSoFar();
    const std::string display = "linewarden: the X display \"" + desktop().display() + "\"";
    EXPECT_EQ(occurrences(err, display + " does not answer; its windows count as still there until it answers"), 1)
        << err;
    EXPECT_EQ(occurrences(err, display + " answers again"), 1) << err;
    EXPECT_EQ(occurrences(err, "linewarden: lost the connection"), 0) << err;
    expectTranscript(*monitor, out, kKixieStarted + kKixieEnded);
}

// The monitor stopped for a minute (a suspended machine, a debugger) while the call ended: the
// first scan after it goes on reports the end, once; stopped again while nothing changes, it
// reports nothing. The X display is not taken for silent, let alone lost, for the monitor's own
// stop.
TEST_F(WindowRecovery, TheMonitorStoppedForAMinuteReportsWhatTheScreenShowsWhenItGoesOn) {
    auto browser = openPage("Brave-browser", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(browser);
    auto monitor = runLineWarden("kixie");
    expectScans(*monitor, {{nullptr, kKixieStarted}});
    EXPECT_EQ(scanAfterStop(*monitor, monitor->pid(), 60s, show(pages(), {{"status", "Available"}})), kKixieEnded)
        << monitor->errSoFar();
    EXPECT_EQ(scanAfterStop(*monitor, monitor->pid(), 10s), Lines{}) << monitor->errSoFar();
    expectScans(*monitor, {{show(pages(), {{"status", "On Call"}}), kKixieStarted}});
    EXPECT_EQ(occurrences(monitor->errSoFar(), "linewarden: "), 0) << monitor->errSoFar();
    EXPECT_EQ(scanLines(*monitor), Lines{}) << monitor->errSoFar();
    EXPECT_EQ(monitor->stop().out, "");
}

class MinimisedWindow : public WindowRecovery {
protected:
    bool withWindowManager() const override { return true; }
};

TEST_F(MinimisedWindow, TrellusCallHoldsWhileMinimisedAndEndsWhenShownIdle) {
    ShownWindow window;
    auto browser = openPage("Brave-browser", "trellus.html", "Trellus", {{"state", "Active"}}, 480, 600, &window);
    ASSERT_TRUE(browser);
    auto monitor = runLineWarden("trellus");
    Lines out = awaitOutput(*monitor, 2);

    desktop_test::TestClient taskbar(desktop().display());
    taskbar.iconify(window.number);
    ASSERT_TRUE(desktop().waitWindowGone("Trellus"));
    const std::string held = "[Scan] Window " + std::to_string(window.number) +
                             " is minimised: the status stays as it is until the window is shown again";
    ASSERT_TRUE(monitor->errLinesThrough(held, 20s)) << monitor->errSoFar();
    ASSERT_EQ(monitor->nextScan(), Lines{});
    ASSERT_EQ(monitor->nextScan(), Lines{});

    taskbar.activate(window.number);
    ASSERT_TRUE(desktop().waitForWindow("Trellus"));
    pages().setState({{"state", "Idle"}});
    out = out + awaitOutput(*monitor, 2);
    expectTranscript(*monitor, out,
                     {"Status changed from Idle to Active", "isDialing", "Status changed from Active to Idle",
                      "NotConnected"});
    EXPECT_EQ(monitor->errSoFar().find("is gone"), std::string::npos) << monitor->errSoFar();
}

// The screen's everyday events during a call, under openbox: the dialer's own pixels could still
// be read (Composite), but a locker hides the desktop on purpose, a blanked screen shows nothing,
// and a window on a desktop that is not shown is unmapped.
class ScreenLife : public MinimisedWindow {
protected:
    // The dialer's Kixie page in a window, and the monitor past its start.
    std::unique_ptr<ProgramRun> watchKixie(ShownWindow& window) {
        browser_ = openPage("Brave-browser", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600, &window);
        if (!browser_) return nullptr;
        auto monitor = runLineWarden("kixie");
        EXPECT_TRUE(monitor->errLinesThrough("Monitoring Kixie status...", 30s)) << monitor->errSoFar();
        return monitor;
    }

private:
    std::unique_ptr<Browser> browser_;
};

// i3lock covers the screen and grabs the keyboard until the person's password ends it; the test
// ends it in the person's place (it cannot type).
TEST_F(ScreenLife, TheLockedScreenHoldsTheStatus) {
    if (!desktop_test::programAvailable("i3lock")) GTEST_SKIP() << "i3lock is not installed";
    ShownWindow window;
    auto monitor = watchKixie(window);
    ASSERT_TRUE(monitor);
    std::unique_ptr<desktop_test::ChildProcess> locker;
    expectScans(*monitor, playedThreeTimes(
                              pages(),
                              [&] {
                                  locker = desktop_test::ChildProcess::start({"i3lock", "--nofork"}, desktop().display());
                                  ASSERT_TRUE(locker && locker->running());
                              },
                              [&] { locker.reset(); }));
    EXPECT_EQ(scanLines(*monitor), threeTimes(std::to_string(window.number), kLocked)) << monitor->errSoFar();
    EXPECT_EQ(monitor->stop().out, "");
}

// The server's screen saver blanks the screen, as after the idle time or `xset s activate`.
TEST_F(ScreenLife, TheBlankedScreenHoldsTheStatus) {
    ShownWindow window;
    auto monitor = watchKixie(window);
    ASSERT_TRUE(monitor);
    desktop_test::TestClient person(desktop().display());
    expectScans(*monitor,
                playedThreeTimes(pages(), [&] { person.blankScreen(true); }, [&] { person.blankScreen(false); }));
    EXPECT_EQ(scanLines(*monitor), threeTimes(std::to_string(window.number), kBlanked)) << monitor->errSoFar();
    EXPECT_EQ(monitor->stop().out, "");
}

// openbox unmaps the windows of the desktops it does not show, as it does a minimised window.
TEST_F(ScreenLife, TheDialerOnAnotherDesktopHoldsTheStatus) {
    ShownWindow window;
    auto monitor = watchKixie(window);
    ASSERT_TRUE(monitor);
    desktop_test::TestClient pager(desktop().display());
    const auto showDesktop = [&](std::uint32_t shown) {
        pager.showDesktop(shown);
        ASSERT_TRUE(shown == 0 ? desktop().waitForWindow("Kixie PowerCall").has_value()
                               : desktop().waitWindowGone("Kixie PowerCall"));
    };
    expectScans(*monitor, playedThreeTimes(pages(), [&] { showDesktop(1); }, [&] { showDesktop(0); }));
    EXPECT_EQ(scanLines(*monitor), threeTimes(std::to_string(window.number), kElsewhere)) << monitor->errSoFar();
    EXPECT_EQ(monitor->stop().out, "");
}

// A server that accepts connections but answers nothing: tabroster gives up in bounded time.
TEST_F(WindowRecovery, TabrosterOnAFrozenServerEnds) {
    auto browser = openPage("Google-chrome", "inbox.html", "Inbox", nlohmann::json::object(), 400, 300);
    ASSERT_TRUE(browser);
    desktop().server().freeze();
    ProgramRun roster(tabRosterBinary(), {}, desktop().display());
    const auto result = roster.wait(20s);
    desktop().server().thaw();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "");
}

}  // namespace

// The production programs on a Wayland desktop: a headless sway (pixman renderer) in a private
// session, native-Wayland chromium standing in for Brave, Chrome and Edge (hard-linked copies under
// their program names), windows found on the accessibility bus and read through sway's IPC and
// screencopy; and Brave in a Flatpak sandbox, started as `flatpak run` starts Flathub's build
// (support/FlatpakRun.h). Then what a person does to the screen during a call: a window laid over
// the dialer, another workspace or tab, the screen locked or blanked, a new scale, an output added
// and taken away, the monitor stopped for a minute. One session serves every test of this program;
// each test closes its browsers.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <thread>

#include "e2e/EndToEnd.h"
#include "e2e/ZoomDay.h"
#include "platform/linux/wayland/SwayTree.h"
#include "support/WaylandSession.h"

namespace {

using namespace e2e;
using desktop_test::WaylandBrowser;
using desktop_test::WaylandSession;
using Lines = std::vector<std::string>;

// The first window a monitor numbers on a Wayland desktop (numbers of native windows have the top
// bit set, apart from every X11 window id).
const std::string kFirstWindow = std::to_string(0x80000001u);
const std::string kSecondWindow = std::to_string(0x80000002u);

const Lines kKixieIdle{"Initial status: Available", "NotConnected"};
const Lines kKixieStarted{"Status changed from Available to On Call", "isDialing"};
const Lines kKixieEnded{"Status changed from On Call to Available", "NotConnected"};

// The reasons a scan gives while the dialer's window cannot be seen.
const std::string kCovered = "another window lies over the part of it that is read";
const std::string kOn = R"([title="^Kixie PowerCall$"] )";
const std::string kNotes = R"([title="^Inbox$"] )";
const std::string kBraveDoesNotAnswer =
    "linewarden: Brave Browser does not answer on the accessibility bus; its windows are read as the compositor shows "
    "them until it answers\n";


// What linewarden writes when Brave runs but is not on the bus (one line of the desktop's says why)
// and no other browser runs: the search ends without a Kixie window.
std::string kixieNotFoundWithBraveNamed(const std::string& line) {
    return "Checking Brave browser...\n" + line +
           "\n"
           "Browser not running (Bundle ID: com.brave.Browser)\n"
           "Checking Chrome browser...\n"
           "Browser not running (Bundle ID: com.google.Chrome)\n"
           "Checking Edge browser...\n"
           "Browser not running (Bundle ID: com.microsoft.edgemac)\n"
           "Error: Could not find Kixie window in any browser\n";
}

class SwayDesktop : public testing::Test {
protected:
    static void SetUpTestSuite() { startDesktop(false); }
    static void startDesktop(bool xwayland) {
        session_ = WaylandSession::start(why_);
        if (session_) sway_ = desktop_test::startSway(*session_, why_, 1280, 800, xwayland);
        if (sway_) pages_ = PageServer::start(E2E_PAGES_DIR);
        if (sway_ && !pages_) why_ = "cannot listen on 127.0.0.1";
        if (!pages_) {
            sway_.reset();
            session_.reset();
        }
    }
    static void TearDownTestSuite() {
        pages_.reset();
        sway_.reset();
        session_.reset();
    }
    void SetUp() override {
        if (!session_) GTEST_SKIP() << why_;
    }

    PageServer& pages() { return *pages_; }
    WaylandSession& session() { return *session_; }

    // The views sway shows now.
    std::vector<platform::wayland::SwayView> views() {
        const auto reply = session_->run({"swaymsg", "-r", "-t", "get_tree"}, {}, 10s);
        const auto tree = platform::wayland::parseSwayTree(reply.out);
        return tree ? tree->views : std::vector<platform::wayland::SwayView>{};
    }
    std::optional<platform::wayland::SwayView> view(const std::string& title) {
        for (const auto& view : views()) {
            if (view.title == title) return view;
        }
        return std::nullopt;
    }
    bool waitForWindow(const std::string& title) {
        return desktop_test::waitUntil([&] { return view(title).has_value(); }, 30s);
    }
    bool waitWindowGone(const std::string& title) {
        return desktop_test::waitUntil([&] { return !view(title); }, 15s);
    }

    // `page` showing `state` in a new browser called `program`, once its window is up and shows the
    // state; nothing, with a failure added, when it does not come up.
    std::unique_ptr<WaylandBrowser> openPage(const std::string& program, const std::string& page,
                                             const std::string& title, const nlohmann::json& state, int width,
                                             int height, bool accessibility = true, const std::string& windowClass = {},
                                             const std::string& flatpakId = {}) {
        const int version = pages().setState(state);
        auto browser = WaylandBrowser::start(session(), program, pages().url(page), width, height, accessibility,
                                             windowClass, flatpakId);
        if (!browser) {
            ADD_FAILURE() << "chromium did not start as " << program;
            return nullptr;
        }
        if (!waitForWindow(title)) {
            ADD_FAILURE() << "no window titled \"" << title << "\" came up; chromium wrote:\n" << browser->log();
            return nullptr;
        }
        if (!pages().waitShown(version, 15s)) {
            ADD_FAILURE() << "the page " << page << " did not show its state";
            return nullptr;
        }
        return browser;
    }

    std::unique_ptr<ProgramRun> runLineWarden(const std::string& dialer) {
        return std::make_unique<ProgramRun>(session().commandInside({lineWardenBinary(), "--dialer=" + dialer}));
    }

    // A sway command that must work; false (with a failure added) when sway refuses it.
    bool sway(const std::string& command) {
        const auto result = session().run({"swaymsg", command}, {}, 10s);
        EXPECT_EQ(result.exitStatus, 0) << command << ": " << result.out << result.err;
        return result.exitStatus == 0;
    }
    // Moves the floating window titled `title` so that its surface's top left is at (x, y).
    void place(const std::string& title, int x, int y) {
        sway("[title=\"^" + title + "$\"] move position " + std::to_string(x) + " " + std::to_string(y));
        EXPECT_TRUE(desktop_test::waitUntil([&] {
            const auto shown = view(title);
            return shown && shown->content.x == x && shown->content.y == y;
        }));
    }
    std::vector<platform::wayland::SwayOutput> outputs() {
        const auto tree = platform::wayland::parseSwayTree(session().run({"swaymsg", "-r", "-t", "get_tree"}, {}, 10s).out);
        return tree ? tree->outputs : std::vector<platform::wayland::SwayOutput>{};
    }

    // Locks the screen as a person does, with swaylock (a white screen; on sway 1.7 a layer-shell
    // overlay with input inhibited, on sway 1.8 and later ext-session-lock).
    void lock() {
        locker_ = session().launch({"swaylock"});
        ASSERT_TRUE(locker_);
        EXPECT_TRUE(desktop_test::waitUntil([&] { return WaylandSession::launchedProcess(locker_->pid()) != 0; }));
        std::this_thread::sleep_for(500ms);   // its lock screen drawn
    }
    // Unlocks it as the person's password would: the one thing here that needs a person is stood in
    // for by SIGUSR1, on which swaylock unlocks the screen and ends as after a right password.
    void unlock() {
        ASSERT_TRUE(locker_);
        ::kill(WaylandSession::launchedProcess(locker_->pid()), SIGUSR1);
        EXPECT_TRUE(desktop_test::waitUntil([&] { return session().processesOf("swaylock").empty(); }));
        locker_.reset();
    }
    // Powers every output off or on (`power` since sway 1.8, `dpms` before); false when sway cannot
    // (the headless outputs of wlroots 0.15, sway 1.7's, cannot be powered off).
    bool power(bool on) {
        for (const char* command : {"power", "dpms"}) {
            if (session().run({"swaymsg", std::string("output * ") + command + (on ? " on" : " off")}, {}, 10s).exitStatus == 0) {
                break;
            }
        }
        return desktop_test::waitUntil(
            [&] {
                const auto all = outputs();
                return !all.empty() && std::all_of(all.begin(), all.end(), [&](const auto& o) { return o.powered == on; });
            },
            3s);
    }

    // The monitor's own process, from outside (the process nsenter started).
    static pid_t monitorProcess(const ProgramRun& monitor) { return WaylandSession::launchedProcess(monitor.pid()); }

private:
    static inline std::unique_ptr<WaylandSession> session_;
    static inline std::unique_ptr<desktop_test::ChildProcess> sway_;
    static inline std::unique_ptr<PageServer> pages_;
    static inline std::string why_;
    std::unique_ptr<desktop_test::ChildProcess> locker_;
};

TEST_F(SwayDesktop, KixieInBraveReportsACallFromStartToEnd) {
    auto browser = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "Available"}}, 400, 600);
    ASSERT_TRUE(browser);
    auto monitor = runLineWarden("kixie");
    EXPECT_EQ(monitor->errLinesThrough("Monitoring Kixie status...", 30s),
              kixieFoundInBrave(kFirstWindow));
    expectScans(
        *monitor,
        {
            {nullptr, {"Initial status: Available", "NotConnected"}},
            {show(pages(), {{"status", "On Call"}}), {"Status changed from Available to On Call", "isDialing"}},
            {nullptr, {}},
            {show(pages(), {{"status", "Available"}}), {"Status changed from On Call to Available", "NotConnected"}},
        });
    EXPECT_TRUE(monitor->running());
    EXPECT_EQ(monitor->stop().out, "");
}

// Two timer sightings in a row start the call, three scans in a row without one end it.
TEST_F(SwayDesktop, RingCentralInChromeDebouncesTheCallTimer) {
    const nlohmann::json idle{{"call", "no"}};
    const nlohmann::json inCall{{"call", "yes"}, {"timer", "0:07"}};
    auto browser = openPage("chrome", "ringcentral.html", "RingCentral for Google", idle, 420, 600);
    ASSERT_TRUE(browser);
    auto monitor = runLineWarden("ringcentral");
    EXPECT_EQ(monitor->errLinesThrough("Monitoring RingCentral status...", 30s),
              ringCentralFoundInChrome(kFirstWindow));
    expectScans(*monitor, {
                              {nullptr, {"Initial status: Available", "NotConnected"}},
                              {show(pages(), inCall), {}},
                              {nullptr, {"Status changed to Dialing (Timer detected via OCR)", "isDialing"}},
                              {show(pages(), idle), {}},
                              {nullptr, {}},
                              {nullptr, {"Status changed to Available (Timer absent)", "NotConnected"}},
                          });
    EXPECT_EQ(monitor->stop().out, "");
}

// The window narrowed to less than half its width is not read: the call holds although the page
// went idle meanwhile, and ends once the window is wide again.
TEST_F(SwayDesktop, TrellusWidthGuardSkipsTheNarrowedWindow) {
    auto browser = openPage("brave", "trellus.html", "Trellus", {{"state", "Idle"}}, 480, 600);
    ASSERT_TRUE(browser);
    const auto resize = [&](int width) {
        return [this, width] {
            session().run({"swaymsg", "[title=\"^Trellus$\"]", "resize", "set", std::to_string(width), "600"});
            EXPECT_TRUE(desktop_test::waitUntil([&] {
                const auto shown = view("Trellus");
                return shown && shown->content.width == width;
            }));
        };
    };
    auto monitor = runLineWarden("trellus");
    ASSERT_TRUE(monitor->errLinesThrough("Monitoring Trellus status...", 30s)) << monitor->errSoFar();
    expectScans(*monitor,
                {
                    {nullptr, {"Initial status: Idle", "NotConnected"}},
                    {show(pages(), {{"state", "Active"}}), {"Status changed from Idle to Active", "isDialing"}},
                    {[&] {
                         resize(200)();
                         show(pages(), {{"state", "Idle"}})();
                     },
                     {}},
                });
    const auto skipped = monitor->lastScanErr();
    EXPECT_NE(std::find(skipped.begin(), skipped.end(),
                        "[detectCallViaScreenshot] ⚠️ Window size changed dramatically (960.0 → 400.0), skipping this scan"),
              skipped.end())
        << monitor->errSoFar();
    expectScans(*monitor, {{resize(480), {"Status changed from Active to Idle", "NotConnected"}}});
    EXPECT_EQ(monitor->stop().out, "");
}

// Brave is not running and Chrome shows only an inbox: the dialer is found in Edge.
TEST_F(SwayDesktop, TheSearchGoesThroughBraveAndChromeToEdge) {
    auto chrome = openPage("chrome", "inbox.html", "Inbox", nlohmann::json::object(), 500, 400);
    ASSERT_TRUE(chrome);
    auto edge = openPage("msedge", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(edge);
    auto monitor = runLineWarden("kixie");
    EXPECT_EQ(monitor->errLinesThrough("Monitoring Kixie status...", 30s),
              kixieFoundInEdgeAfterBraveAndChrome(kSecondWindow));
    expectScans(*monitor, {
                              {nullptr, {"Status changed from Available to On Call", "isDialing"}},
                              {show(pages(), {{"status", "Available"}}),
                               {"Status changed from On Call to Available", "NotConnected"}},
                          });
    EXPECT_EQ(monitor->stop().out, "");
}

// The browser quits during a call: the call ends, and the dialer is found again in the browser
// started anew, under the window's new number.
TEST_F(SwayDesktop, TheDialerWindowClosedIsFoundAgain) {
    auto browser = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(browser);
    auto monitor = runLineWarden("kixie");
    Lines out = awaitOutput(*monitor, 2);
    browser.reset();
    ASSERT_TRUE(waitWindowGone("Kixie PowerCall"));
    const Lines ended = awaitOutput(*monitor, 2);
    out.insert(out.end(), ended.begin(), ended.end());
    browser = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(browser);
    const Lines again = awaitOutput(*monitor, 2);
    out.insert(out.end(), again.begin(), again.end());
    EXPECT_EQ(out, (Lines{"Status changed from Available to On Call", "isDialing",
                          "Status changed from On Call to Available", "NotConnected",
                          "Status changed from Available to On Call", "isDialing"}))
        << monitor->errSoFar();
    EXPECT_NE(monitor->errSoFar().find("[Scan] Found the dialer's window again: \"Kixie PowerCall\", window " +
                                       kSecondWindow),
              std::string::npos)
        << monitor->errSoFar();
    EXPECT_TRUE(monitor->running());
    EXPECT_EQ(monitor->stop().out, "");
}

// The browser stops answering for 10 s during a call (stopped, as a busy or swapping browser
// does): its window is read as sway shows it, nothing is printed on standard output, one line says
// that it does not answer and one that it answers again, and the call's end is seen afterwards.
TEST_F(SwayDesktop, ABrowserThatStopsAnsweringForAWhileHoldsTheCall) {
    auto browser = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(browser);
    auto monitor = runLineWarden("kixie");
    Lines out = awaitOutput(*monitor, 2);
    browser->freeze(true);
    const Stretch stopped = watchScans(*monitor, 10s);
    browser->freeze(false);
    expectScanningOnCheaply(stopped, *monitor);
    out.insert(out.end(), stopped.out.begin(), stopped.out.end());
    expectScans(*monitor, {{nullptr, {}}, {show(pages(), {{"status", "Available"}}), kKixieEnded}});
    EXPECT_EQ(out, kKixieStarted) << monitor->errSoFar();
    const std::string err = monitor->errSoFar();
    EXPECT_EQ(occurrences(err, kBraveDoesNotAnswer), 1) << err;
    EXPECT_EQ(occurrences(err, "linewarden: Brave Browser answers on the accessibility bus again\n"), 1) << err;
    EXPECT_EQ(occurrences(err, "is gone"), 0) << err;
    EXPECT_EQ(monitor->stop().out, "");
}

// The accessibility bus ends during a call and comes back (the monitor's question for it starts
// it again, as the session does): the monitor connects to the new bus, saying so once each way.
// The browser is not on the new bus (browsers join a bus when they start), so its window is read
// as sway shows it, and the call's end is seen; no line advises restarting the browser. Once the
// browser has restarted, its window is found again on the new bus.
TEST_F(SwayDesktop, TheAccessibilityBusRestartedIsConnectedToAgain) {
    auto browser = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(browser);
    auto monitor = runLineWarden("kixie");
    Lines out = awaitOutput(*monitor, 2);
    for (const char* program : {"at-spi-bus-launcher", "at-spi2-registryd"}) {
        session().endProcesses(program);
    }
    session().endProcesses("dbus-daemon", "accessibility");
    const Stretch restarted = watchScans(*monitor, 8s);
    expectScanningOnCheaply(restarted, *monitor);
    out.insert(out.end(), restarted.out.begin(), restarted.out.end());
    pages().setState({{"status", "Available"}});
    out = out + awaitOutput(*monitor, 2);
    browser.reset();
    browser = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(browser);
    out = out + awaitOutput(*monitor, 2);
    EXPECT_EQ(out, kKixieStarted + kKixieEnded + kKixieStarted) << monitor->errSoFar();
    const std::string err = monitor->errSoFar();
    EXPECT_EQ(occurrences(err, "linewarden: lost the connection to the accessibility bus\n"), 1) << err;
    EXPECT_EQ(occurrences(err, "linewarden: connected to the accessibility bus again\n"), 1) << err;
    EXPECT_EQ(occurrences(err,
                    "linewarden: Brave Browser was on the accessibility bus before the bus restarted and is not on the "
                    "new one; its windows are read as the compositor shows them while they are open\n"),
              1)
        << err;
    EXPECT_EQ(occurrences(err, "restart Brave Browser"), 0) << err;
    EXPECT_EQ(occurrences(err, "[Scan] Found the dialer's window again: \"Kixie PowerCall\", window " + kSecondWindow), 1)
        << err;
    EXPECT_TRUE(monitor->running());
    EXPECT_EQ(monitor->stop().out, "");
}

// The dialer's window is one of two of its browser, which sway tells apart by their titles: a new
// title is followed at once (the accessibility bus announces it), and the window closed is seen
// gone at the next scan while the other stays.
TEST_F(SwayDesktop, TheDialerWindowRetitledThenClosedBesideAnotherWindowOfItsBrowser) {
    auto browser = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "Available"}}, 400, 600);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(browser->openWindow(pages().url("inbox.html")));
    ASSERT_TRUE(waitForWindow("Inbox"));
    // beside the dialer's window, not over it: what is read is what the screen shows
    ASSERT_EQ(session().run({"swaymsg", "[title=\"^Inbox$\"]", "resize", "set", "400", "600", ",", "move", "position",
                             "860", "100"}).exitStatus, 0);
    auto monitor = runLineWarden("kixie");
    ASSERT_TRUE(monitor->errLinesThrough("Monitoring Kixie status...", 30s)) << monitor->errSoFar();
    const std::string retitled = "(1) Kixie PowerCall";
    expectScans(*monitor,
                {
                    {nullptr, {"Initial status: Available", "NotConnected"}},
                    {show(pages(), {{"title", retitled}, {"window", "Kixie PowerCall"}, {"status", "On Call"}}),
                     {"Status changed from Available to On Call", "isDialing"}},
                    {[&] {
                         pages().setState({{"close", true}, {"window", retitled}});
                         EXPECT_TRUE(waitWindowGone(retitled));
                     },
                     {"Status changed from On Call to Available", "NotConnected"}},
                });
    EXPECT_NE(monitor->errSoFar().find(" is gone (closed, its browser quit"), std::string::npos) << monitor->errSoFar();
    EXPECT_EQ(monitor->stop().out, "");
}

// A region of a window is copied alone from the output and treated as the whole copy would be
// (doubled at scale 1, as copied at scale 2; taken whole and cut at a fractional scale, where the
// output's pixels do not lie on whole layout pixels): its pixels are exactly the whole capture's
// there, at the window's edges too. Right after, the desktop vouches for the region copied alone
// by copying it again and comparing (not for one taken whole and cut).
TEST_F(SwayDesktop, ARegionCaptureIsTheWholeCaptureCut) {
    auto browser = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 300, 300);
    ASSERT_TRUE(browser);
    const Lines regions{"0,0,600,400", "301,3,299,397", "590,550,10,50", "-5,590,900,40"};
    for (const std::string scale : {"2", "1.5", "1"}) {   // the other tests' scale last
        // at the output's top left, where it fits whole at every scale
        EXPECT_EQ(session().run({"swaymsg", "output * scale " + scale + "; [title=\"^Kixie PowerCall$\"] move position 0 0"})
                      .exitStatus,
                  0);
        Lines argv{REGION_CAPTURE_PROBE, "Kixie PowerCall"};
        argv.insert(argv.end(), regions.begin(), regions.end());
        const auto probed = session().run(argv, {}, 60s);
        EXPECT_EQ(probed.out, "0,0,600,400 same\n"
                              "301,3,299,397 same\n"
                              "590,550,10,50 same\n"
                              "-5,590,900,40 same\n" +
                                  std::string(scale == "1.5" ? "changed\n" : "unchanged\n"))
            << "at scale " << scale << ": " << probed.err;
    }
}

TEST_F(SwayDesktop, TabRosterListsEveryBrowserWindow) {
    auto brave = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "Available"}}, 400, 600);
    ASSERT_TRUE(brave);
    auto chrome = openPage("chrome", "trellus.html", "Trellus", {{"state", "Idle"}}, 480, 600);
    ASSERT_TRUE(chrome);
    ASSERT_TRUE(brave->openWindow(pages().url("inbox.html")));
    ASSERT_TRUE(waitForWindow("Inbox"));
    const auto result = session().run({tabRosterBinary()}, {}, 30s);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out,
              "Brave Browser: Kixie PowerCall\n"
              "Brave Browser: Inbox\n"
              "Google Chrome: Trellus\n");
    EXPECT_EQ(result.err, "");
}

// A browser that answers nothing on the bus (stopped) costs bounded waits and is left out; the
// other browser is listed all the same.
TEST_F(SwayDesktop, TabRosterLeavesOutABrowserThatDoesNotAnswer) {
    auto brave = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "Available"}}, 400, 600);
    ASSERT_TRUE(brave);
    auto chrome = openPage("chrome", "trellus.html", "Trellus", {{"state", "Idle"}}, 480, 600);
    ASSERT_TRUE(chrome);
    brave->freeze(true);
    const auto result = session().run({tabRosterBinary()}, {}, 60s);
    brave->freeze(false);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "Google Chrome: Trellus\n");
    EXPECT_EQ(result.err, "");
}

// Accessibility off and no application on the bus: the line naming it comes before the usual
// messages, and the monitor ends.
TEST_F(SwayDesktop, AccessibilityOffIsNamed) {
    auto brave = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "Available"}}, 400, 600, false);
    ASSERT_TRUE(brave);
    const auto result = ProgramRun(session().commandInside({lineWardenBinary(), "--dialer=kixie"})).wait(60s);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "linewarden: accessibility is off on this desktop: turn it on (GNOME: gsettings set "
              "org.gnome.desktop.interface toolkit-accessibility true; elsewhere set org.a11y.Status IsEnabled on "
              "the session bus), then restart the browser\n"
              "Error: Accessibility permissions not granted\n"
              "Please go to System Preferences > Security & Privacy > Privacy > Accessibility\n"
              "and add this application to the list of allowed apps.\n");
}

// Brave was started before accessibility was on, and so never came onto the bus: one line says so
// and what to do, and the search ends as it does without a dialer window.
TEST_F(SwayDesktop, ABrowserRunningButNotOnTheBusIsNamed) {
    const auto started = std::chrono::steady_clock::now();
    auto brave = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "Available"}}, 400, 600, false);
    ASSERT_TRUE(brave);
    ASSERT_TRUE(session().enableAccessibility());   // as a person turns it on afterwards
    // A browser is named only once it has run long enough to have registered (5 s), not while it
    // may be starting.
    std::this_thread::sleep_until(started + 6s);
    auto monitor = runLineWarden("kixie");
    const auto result = monitor->wait(60s);
    ASSERT_TRUE(session().enableAccessibility(false));   // as the other tests found it
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, kixieNotFoundWithBraveNamed(
                              "linewarden: Brave Browser is running but not on the accessibility bus (it was started "
                              "before accessibility was on): restart Brave Browser to let its windows be found"));
}

// Started by something other than sway (a user service that does not import SWAYSOCK, a terminal
// of another session), the monitor finds sway's socket by the compositor's process and reads the
// window through screencopy all the same.
TEST_F(SwayDesktop, TheMonitorStartedWithoutSwaysockReadsTheDialer) {
    auto browser = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "Available"}}, 400, 600);
    ASSERT_TRUE(browser);
    ProgramRun monitor(session().commandInside({"/usr/bin/env", "-u", "SWAYSOCK", lineWardenBinary(), "--dialer=kixie"}));
    EXPECT_EQ(monitor.errLinesThrough("Monitoring Kixie status...", 30s), kixieFoundInBrave(kFirstWindow));
    expectScans(monitor,
                {
                    {nullptr, {"Initial status: Available", "NotConnected"}},
                    {show(pages(), {{"status", "On Call"}}), {"Status changed from Available to On Call", "isDialing"}},
                });
    EXPECT_EQ(monitor.errSoFar().find("linewarden: "), std::string::npos) << monitor.errSoFar();
    EXPECT_EQ(monitor.stop().out, "");
}

// Brave as Flathub builds it, started as `flatpak run` starts it (its own pid namespace, the
// buses through Flatpak's proxy, accessibility on in the sandbox's environment as a Flatpak
// override puts it there): its windows are listed and read as any browser's, and nothing of the
// accessibility library's reaches standard error.
TEST_F(SwayDesktop, ABrowserInAFlatpakSandboxIsListedAndRead) {
    auto browser = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "Available"}}, 400, 600, true, {},
                            "com.brave.Browser");
    ASSERT_TRUE(browser);
    const auto listed = session().run({tabRosterBinary()}, {}, 30s);
    EXPECT_EQ(listed.exitStatus, 0);
    EXPECT_EQ(listed.out, "Brave Browser: Kixie PowerCall\n");
    EXPECT_EQ(listed.err, "");
    auto monitor = runLineWarden("kixie");
    EXPECT_EQ(monitor->errLinesThrough("Monitoring Kixie status...", 30s), kixieFoundInBrave(kFirstWindow));
    expectScans(
        *monitor,
        {
            {nullptr, {"Initial status: Available", "NotConnected"}},
            {show(pages(), {{"status", "On Call"}}), {"Status changed from Available to On Call", "isDialing"}},
            {show(pages(), {{"status", "Available"}}), {"Status changed from On Call to Available", "NotConnected"}},
        });
    EXPECT_EQ(monitor->errSoFar().find("WARNING"), std::string::npos) << monitor->errSoFar();
    EXPECT_EQ(monitor->stop().out, "");
}

// Accessibility is on for the session, but the sandbox's bus proxy keeps the setting from the
// browser, which never joins the bus: one line says what helps (the sandbox's own environment),
// and the search ends as it does without a dialer window.
TEST_F(SwayDesktop, ABrowserInAFlatpakSandboxOffTheBusIsNamed) {
    ASSERT_TRUE(session().enableAccessibility());
    const auto started = std::chrono::steady_clock::now();
    auto brave = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "Available"}}, 400, 600, false, {},
                          "com.brave.Browser");
    ASSERT_TRUE(brave);
    std::this_thread::sleep_until(started + 6s);   // long enough to have registered, if it ever would
    const auto result = ProgramRun(session().commandInside({lineWardenBinary(), "--dialer=kixie"})).wait(60s);
    const auto listed = session().run({tabRosterBinary()}, {}, 30s);
    ASSERT_TRUE(session().enableAccessibility(false));   // as the other tests found it
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              kixieNotFoundWithBraveNamed(
                  "linewarden: Brave Browser runs in a Flatpak sandbox (com.brave.Browser), where the desktop's "
                  "accessibility setting does not reach it: flatpak override --user --env=ACCESSIBILITY_ENABLED=1 "
                  "com.brave.Browser turns accessibility on in the sandbox's environment, from Brave Browser's next "
                  "start"));
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err, "");
}

// A window laid over the part of the dialer's window that is read, or a fullscreen window: the
// window over the keypad all along changes nothing.
TEST_F(SwayDesktop, AWindowOverTheDialersStateHoldsTheStatus) {
    auto dialer = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(dialer);
    auto notes = openPage("chromium", "inbox.html", "Inbox", {{"status", "On Call"}}, 300, 200);
    ASSERT_TRUE(notes);
    place("Kixie PowerCall", 100, 100);
    place("Inbox", 100, 400);   // over the keypad
    auto monitor = runLineWarden("kixie");
    ASSERT_TRUE(monitor->errLinesThrough("Monitoring Kixie status...", 30s)) << monitor->errSoFar();
    int event = 0;
    expectScans(*monitor, playedThreeTimes(
                              pages(),
                              [&] {
                                  // over the state, then fullscreen, then over the state again
                                  if (++event == 2) sway(kNotes + "fullscreen enable");
                                  else place("Inbox", 150, 120);
                              },
                              [&] {
                                  if (event == 2) sway(kNotes + "fullscreen disable");
                                  place("Inbox", 100, 400);
                              }));
    EXPECT_EQ(scanLines(*monitor), threeTimes(kFirstWindow, kCovered)) << monitor->errSoFar();
    EXPECT_EQ(monitor->stop().out, "");
}

// The dialer's workspace left for another, and the dialer in a tab behind another window.
TEST_F(SwayDesktop, TheDialerOnAnotherWorkspaceOrInAHiddenTabHoldsTheStatus) {
    auto dialer = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(dialer);
    auto notes = openPage("chromium", "inbox.html", "Inbox", {{"status", "On Call"}}, 300, 200);
    ASSERT_TRUE(notes);
    auto monitor = runLineWarden("kixie");
    ASSERT_TRUE(monitor->errLinesThrough("Monitoring Kixie status...", 30s)) << monitor->errSoFar();
    int event = 0;
    expectScans(*monitor, playedThreeTimes(
                              pages(),
                              [&] {
                                  if (++event != 2) {
                                      sway("workspace 2");
                                      return;
                                  }
                                  sway(kOn + "floating disable; " + kNotes + "floating disable; " + kOn +
                                       "focus; layout tabbed; " + kNotes + "focus");
                              },
                              [&] { sway(event == 2 ? kOn + "focus" : std::string("workspace 1")); }));
    EXPECT_EQ(scanLines(*monitor), threeTimes(kFirstWindow, kElsewhere)) << monitor->errSoFar();
    EXPECT_EQ(monitor->stop().out, "");
}

// swaylock draws its own screen, which sway's screencopy gives in the windows' place: while it
// runs, nothing is read.
TEST_F(SwayDesktop, TheLockedScreenHoldsTheStatus) {
    auto dialer = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(dialer);
    auto monitor = runLineWarden("kixie");
    ASSERT_TRUE(monitor->errLinesThrough("Monitoring Kixie status...", 30s)) << monitor->errSoFar();
    expectScans(*monitor, playedThreeTimes(pages(), [&] { lock(); }, [&] { unlock(); }));
    EXPECT_EQ(scanLines(*monitor), threeTimes(kFirstWindow, kLocked)) << monitor->errSoFar();
    EXPECT_EQ(monitor->stop().out, "");
}

// Every output powered off (as an idle timeout or the person does it): nothing can be read.
// Neither sway here can show it with headless outputs: sway 1.7's (wlroots 0.15) cannot be powered
// off, and once sway 1.10's (wlroots 0.18) are powered on again they often draw no more frames, so
// that every screencopy waits in vain, a new client's too (measured: the same copy of a static page
// failed at every scan after the second power-on). What the monitor does with a powered-off output
// is tested from sway's tree in wayland_parts_test.
TEST_F(SwayDesktop, TheBlankedScreenHoldsTheStatus) {
    const bool powersOff = power(false);
    // (sway keeps `output * dpms off` for outputs made later even when it cannot apply it)
    ASSERT_TRUE(power(true));
    if (!powersOff) GTEST_SKIP() << "this sway cannot power its headless outputs off (wlroots 0.15 cannot)";
    if (session().run({"swaymsg", "-r", "-t", "get_version"}, {}, 10s).out.find("\"minor\": 10") != std::string::npos) {
        GTEST_SKIP() << "this sway's headless outputs draw no more frames once powered on again (wlroots 0.18)";
    }
    auto dialer = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(dialer);
    auto monitor = runLineWarden("kixie");
    ASSERT_TRUE(monitor->errLinesThrough("Monitoring Kixie status...", 30s)) << monitor->errSoFar();
    expectScans(*monitor, playedThreeTimes(pages(), [&] { EXPECT_TRUE(power(false)); }, [&] { EXPECT_TRUE(power(true)); }));
    EXPECT_EQ(scanLines(*monitor), threeTimes(kFirstWindow, kBlanked)) << monitor->errSoFar();
    EXPECT_EQ(monitor->stop().out, "");
}

// During a call the output's scale changes, an output is added and the dialer's workspace moved
// there, and that output goes away again: the region read follows the window, and the call holds
// until the dialer ends it. While sway moves things the window is read once sway has drawn it in
// its new place; a scan that meets sway still moving it holds the status (one line says the window
// cannot be read for now), and no scan reads it as closed or failed.
TEST_F(SwayDesktop, TheCallHoldsThroughANewScaleAndAnOutputAddedAndTakenAway) {
    auto dialer = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 360, 360);
    ASSERT_TRUE(dialer);
    place("Kixie PowerCall", 40, 20);
    std::string added;
    const auto onOutput = [&](const std::string& output) {
        EXPECT_TRUE(desktop_test::waitUntil([&] {
            const auto shown = view("Kixie PowerCall");
            return shown && shown->output == output && shown->visible;
        })) << "the dialer is not shown on " << output;
    };
    auto monitor = runLineWarden("kixie");
    ASSERT_TRUE(monitor->errLinesThrough("Monitoring Kixie status...", 30s)) << monitor->errSoFar();
    expectScans(*monitor, {
                              {nullptr, kKixieStarted},
                              {[&] { sway("output HEADLESS-1 scale 2"); }, {}},
                              {[&] { sway("output HEADLESS-1 scale 1"); }, {}},
                              {[&] {
                                   sway("create_output");
                                   ASSERT_TRUE(desktop_test::waitUntil([&] {
                                       for (const auto& output : outputs()) {
                                           if (output.name != "HEADLESS-1") added = output.name;
                                       }
                                       return !added.empty();
                                   }));
                                   sway("workspace 1; move workspace to output " + added);
                                   onOutput(added);
                               },
                               {}},
                              {[&] {
                                   // sway 1.7 cannot take a headless output away (it has no `unplug`,
                                   // and wlroots 0.15 cannot disable one): its workspace goes back.
                                   if (session().run({"swaymsg", "output " + added + " unplug"}, {}, 10s).exitStatus != 0) {
                                       sway("move workspace to output HEADLESS-1");
                                   }
                                   sway("workspace 1");
                                   onOutput("HEADLESS-1");
                               },
                               {}},
                              {show(pages(), {{"status", "Available"}}), kKixieEnded},
                          });
    for (const std::string& line : scanLines(*monitor)) {
        EXPECT_EQ(line, "[Scan] Window " + kFirstWindow +
                            " cannot be read for now: the status stays as it is until it can be read again")
            << monitor->errSoFar();
    }
    EXPECT_EQ(occurrences(monitor->errSoFar(), "Failed to capture"), 0) << monitor->errSoFar();
    EXPECT_EQ(monitor->stop().out, "");
}

// The monitor stopped for a minute (a suspended machine, a debugger) while the call ended: the
// first scan after it goes on reports the end, once; stopped again while nothing changes, it
// reports nothing. No component counts as silent for the monitor's own stop.
TEST_F(SwayDesktop, TheMonitorStoppedForAMinuteReportsWhatTheScreenShowsWhenItGoesOn) {
    auto dialer = openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "On Call"}}, 400, 600);
    ASSERT_TRUE(dialer);
    auto monitor = runLineWarden("kixie");
    ASSERT_TRUE(monitor->errLinesThrough("Monitoring Kixie status...", 30s)) << monitor->errSoFar();
    expectScans(*monitor, {{nullptr, kKixieStarted}});
    EXPECT_EQ(scanAfterStop(*monitor, monitorProcess(*monitor), 60s, show(pages(), {{"status", "Available"}})),
              kKixieEnded)
        << monitor->errSoFar();
    EXPECT_EQ(scanAfterStop(*monitor, monitorProcess(*monitor), 10s), Lines{}) << monitor->errSoFar();
    expectScans(*monitor, {{show(pages(), {{"status", "On Call"}}), kKixieStarted}});
    EXPECT_EQ(scanLines(*monitor), Lines{}) << monitor->errSoFar();
    EXPECT_EQ(occurrences(monitor->errSoFar(), "linewarden: "), 0) << monitor->errSoFar();
    EXPECT_EQ(monitor->stop().out, "");
}

// The same session with Xwayland: a browser started as an X11 client is served by the X11 desktop
// within the Wayland one (its window number is the X window id), although it is on the bus too.
class SwayWithXwayland : public SwayDesktop {
protected:
    static void SetUpTestSuite() { startDesktop(true); }
};

TEST_F(SwayWithXwayland, KixieInBraveUnderXwaylandGoesThroughX11) {
    auto browser =
        openPage("brave", "kixie.html", "Kixie PowerCall", {{"status", "Available"}}, 400, 600, true, "Brave-browser");
    ASSERT_TRUE(browser);
    auto monitor = runLineWarden("kixie");
    const auto started = monitor->errLinesThrough("Monitoring Kixie status...", 30s);
    ASSERT_TRUE(started && started->size() == 4) << monitor->errSoFar();
    const std::string numberLine = started->at(2);
    ASSERT_TRUE(numberLine.starts_with("Got window ID: ")) << numberLine;
    EXPECT_LT(std::stoull(numberLine.substr(15)), 0x20000000ull) << "not an X window id: " << numberLine;
    expectScans(
        *monitor,
        {
            {nullptr, {"Initial status: Available", "NotConnected"}},
            {show(pages(), {{"status", "On Call"}}), {"Status changed from Available to On Call", "isDialing"}},
            {show(pages(), {{"status", "Available"}}), {"Status changed from On Call to Available", "NotConnected"}},
        });
    EXPECT_EQ(monitor->stop().out, "");
}

// Zoom's clocks under Xwayland, as the Zoom client runs by default: the same day as on X11
// (e2e_zoom_test), its windows tiled by sway.
TEST_F(SwayWithXwayland, ZoomsTimesOfDayStartNoCallAndCallsStartAtTheirFirstScan) {
    auto zoom = openPage("chromium", "zoom.html", "Zoom Workplace", zoomHomeAt1042(), 640, 420, true, "zoom");
    ASSERT_TRUE(zoom);
    auto monitor = runLineWarden("zoom");
    EXPECT_EQ(monitor->errLinesThrough("Monitoring Zoom...", 30s), Lines{"Monitoring Zoom..."}) << monitor->errSoFar();
    std::unique_ptr<WaylandBrowser> meeting;
    expectScans(*monitor, zoomDayScans(
                              pages(),
                              [&](const nlohmann::json& state) {
                                  // Another program file: closing it ends every process of its own.
                                  meeting = openPage("chrome", "zoom-meeting.html", "Zoom Meeting", state, 480, 320,
                                                     false, "zoom");
                                  ASSERT_TRUE(meeting);
                              },
                              [&] {
                                  meeting.reset();
                                  ASSERT_TRUE(waitWindowGone("Zoom Meeting"));
                              }));
    EXPECT_EQ(monitor->stop().out, "");
}

// Zoom under sway's Xwayland is read from its window's own pixels (X11): a native window laid over
// the meeting window changes nothing. A locked screen holds the meeting (sway draws the lock screen
// in the windows' place, and the monitor reads nothing meanwhile).
TEST_F(SwayWithXwayland, ZoomUnderXwaylandReadsItsOwnPixelsAndHoldsTheMeetingWhileLocked) {
    const nlohmann::json meeting{{"screen", "meeting"}, {"timer", "00:42"}};
    auto zoom = openPage("chromium", "zoom.html", "Zoom Workplace", meeting, 640, 420, false, "zoom");
    ASSERT_TRUE(zoom);
    auto notes = openPage("chromium", "inbox.html", "Inbox", meeting, 640, 420);
    ASSERT_TRUE(notes);
    sway(R"([title="^Zoom Workplace$"] floating enable, move position 100 100)");
    place("Inbox", 700, 100);
    auto monitor = runLineWarden("zoom");
    ASSERT_TRUE(monitor->errLinesThrough("Monitoring Zoom...", 30s)) << monitor->errSoFar();
    const Lines started{"Status changed from Available to On Call", "isDialing"};
    const Lines ended{"Status changed from On Call to Available", "NotConnected"};
    expectScans(*monitor, {
                              {nullptr, started},
                              {[&] { place("Inbox", 100, 100); }, {}},   // over all of the meeting
                              {nullptr, {}},
                              {[&] { lock(); }, {}},
                              {[&] {
                                   show(pages(), {{"screen", "ended"}})();
                                   unlock();
                               },
                               ended},
                          });
    const Lines seen = scanLines(*monitor);
    ASSERT_EQ(seen.size(), 2u) << monitor->errSoFar();
    EXPECT_TRUE(seen[0].starts_with("[Scan] Zoom's window ") &&
                seen[0].ends_with(" cannot be seen (the screen is locked): the status stays as it is until it can be "
                                  "seen again"))
        << seen[0];
    EXPECT_TRUE(seen[1].starts_with("[Scan] Zoom's window ") && seen[1].ends_with(" can be seen again")) << seen[1];
    EXPECT_EQ(monitor->stop().out, "");
}

}  // namespace

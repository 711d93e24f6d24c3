// Zoom monitoring as whole transcripts on the scripted desktop: start-up, the driver's scans
// every 2 s plus scan time, the window listing (smallest first), the captures it makes and the
// status lines it prints, on both streams.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "linewarden/app/Launcher.h"
#include "platform/ScriptedDesktop.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const std::string kMonitoring = "Monitoring Zoom...\n";
const std::string kMarkersFound = "[detectCallViaOCR] \u2705 Call markers found\n";
const std::string kNoMarkers = "[detectCallViaOCR] \u274C No call markers found\n";

std::string statusLine(bool isCallActive, bool isDialing, std::string_view previousStatus) {
    return std::string("[Zoom][handleStatusChange] isCallActive: ") + (isCallActive ? "true" : "false") +
           ", isDialing: " + (isDialing ? "true" : "false") + ", previousStatus: " + std::string(previousStatus) + "\n";
}

std::string windowsGone(std::string_view windows) {
    return "[Scan] Zoom's windows are gone (closed, or Zoom quit): " + std::string(windows) + "; looking for them again\n";
}

std::string timing(std::string_view milliseconds) {
    return "DEBUG: scanElements execution time: " + std::string(milliseconds) + "ms\n";
}

test_support::Transcript runZoom(std::string_view scenario) {
    return test_support::runLineWarden(scenario, {"--dialer=zoom"});
}

// The calls of start-up when both permissions are there.
const std::vector<std::string> kStartup{"isProcessTrusted", "preflightAccess"};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const std::vector<std::string> kZoomNotRunning{"runningApplications us.zoom.xos", "sleep 2"};

TEST(ZoomScan, WithoutZoomTheFirstScanReportsAvailableAndLaterScansOnlyTheirDiagnostics) {
    const auto run = runZoom(R"js({"sleeps": 3, "durations": {"runningApplications": 0.25}})js");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "Initial status: Available\nNotConnected\n");
    EXPECT_EQ(run.err, kMonitoring +
                           statusLine(false, false, "nil") + timing("250.00") +
                           statusLine(false, false, "Available") + timing("250.00") +
                           statusLine(false, false, "Available") + timing("250.00"));
    EXPECT_THAT(run.calls, ElementsAreArray(concat({kStartup, kZoomNotRunning, kZoomNotRunning, kZoomNotRunning})));
}

TEST(ZoomScan, ACallInTheSecondSmallestWindowStopsTheScanThereAndIsReportedOnce) {
    // Listed 11, 12, 13; read smallest first: 12 (300 x 100), then 11 (800 x 600), where the
    // timer is. 13 (900 x 700) shows a marker too but is never captured.
    const auto run = runZoom(R"js({
        "sleeps": 2,
        "durations": {"capture": 0.0025},
        "applications": [{"bundleId": "us.zoom.xos", "name": "zoom.us", "pid": 500, "windows": [
            {"number": 11, "frame": [0, 0, 800, 600], "text": ["Participants (3)", "  00:42 \n"]},
            {"number": 12, "frame": [40, 40, 300, 100], "text": ["Zoom Workplace", "1:05"]},
            {"number": 13, "frame": [0, 0, 900, 700], "text": ["Calling Jane..."]}]}]})js");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "Status changed from Available to On Call\nisDialing\n");
    const std::string detection = "[detectMarkers] \u2705 Timer '00:42' found \u2192 IN CALL\n" + kMarkersFound;
    EXPECT_EQ(run.err, kMonitoring +
                           detection + statusLine(true, false, "nil") + timing("5.00") +
                           detection + statusLine(true, true, "On Call") + timing("5.00"));
    const std::vector<std::string> scan{"runningApplications us.zoom.xos", "shareableWindows onScreenOnly",
                                        "capture 12 600x200", "recognize 600x200",
                                        "capture 11 1600x1200", "recognize 1600x1200", "sleep 2"};
    EXPECT_THAT(run.calls, ElementsAreArray(concat({kStartup, scan, scan})));
}

TEST(ZoomScan, ZoomReadsItsWindowsWholeWithItsOwnRecognitionSettings) {
    std::string error;
    auto scenario = platform::Scenario::fromJson(R"js({
        "applications": [{"bundleId": "us.zoom.xos", "pid": 500, "windows": [
            {"number": 11, "frame": [0, 0, 400, 300], "text": [{"candidates": ["Meeting", "00:42"]}]}]}]})js",
                                                 error);
    ASSERT_TRUE(scenario) << error;
    platform::RecordingConsole console;
    platform::ScriptedDesktop desktop(std::move(*scenario), console);
    EXPECT_EQ(linewarden::runLineWarden({"linewarden", "--dialer=zoom"}, desktop.platform()), 0);

    // Only the best candidate counts, so the timer in the second reading is not seen.
    EXPECT_EQ(console.standardOutput(), "Initial status: Available\nNotConnected\n");
    const auto& settings = desktop.lastRecognitionSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->level, platform::RecognitionLevel::accurate);
    EXPECT_FALSE(settings->usesLanguageCorrection);
    EXPECT_THAT(settings->customWords, ElementsAre("Calling", "Test"));
    EXPECT_EQ(settings->minimumTextHeight, 0.01f);
    EXPECT_THAT(settings->languages, ElementsAre("en-US"));
    EXPECT_EQ(settings->maximumCandidates, 1);
}

TEST(ZoomScan, ZoomQuittingDuringACallEndsItAtTheNextScan) {
    const auto run = runZoom(R"js({
        "sleeps": 3,
        "applications": [{"bundleId": "us.zoom.xos", "name": "zoom.us", "pid": 500, "quit": 1,
                          "windows": [{"number": 11, "text": ["Jane Doe -  "]}]}]})js");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out,
              "Status changed from Available to On Call\nisDialing\n"
              "Status changed from On Call to Available\nNotConnected\n");
    EXPECT_EQ(run.err, kMonitoring +
                           "[detectMarkers] \u2705 Call banner 'Jane Doe -' found \u2192 IN CALL\n" + kMarkersFound +
                           statusLine(true, false, "nil") + timing("0.00") +
                           windowsGone("window 11") + statusLine(false, true, "On Call") + timing("0.00") +
                           statusLine(false, false, "Available") + timing("0.00"));
    const std::vector<std::string> firstScan{"runningApplications us.zoom.xos", "shareableWindows onScreenOnly",
                                             "capture 11 800x600", "recognize 800x600", "sleep 2"};
    EXPECT_THAT(run.calls, ElementsAreArray(concat({kStartup, firstScan, kZoomNotRunning, kZoomNotRunning})));
}

// Zoom killed in a meeting and started again: one line when its windows are gone, one when they
// are back (a failed listing in between says neither).
TEST(ZoomScan, ZoomRestartedInAMeetingIsReportedGoneAndFoundAgain) {
    const auto run = runZoom(R"js({
        "sleeps": 5,
        "changes": [{"from": 6, "shareableWindowsFail": true}, {"from": 7, "shareableWindowsFail": false}],
        "applications": [
            {"bundleId": "us.zoom.xos", "name": "zoom.us", "pid": 500, "quit": 1,
             "windows": [{"number": 11, "text": ["00:42"]}, {"number": 12, "frame": [0, 0, 100, 100]}]},
            {"bundleId": "us.zoom.xos", "name": "zoom.us", "pid": 501, "start": 3,
             "windows": [{"number": 21, "text": ["00:47"]}]}]})js");
    const std::string started = "Status changed from Available to On Call\nisDialing\n";
    const std::string ended = "Status changed from On Call to Available\nNotConnected\n";
    EXPECT_EQ(run.out, started + ended + started + ended + started);
    const auto timer = [](std::string_view time) {
        return "[detectMarkers] \u2705 Timer '" + std::string(time) + "' found \u2192 IN CALL\n" + kMarkersFound;
    };
    EXPECT_EQ(run.err, kMonitoring +
                           timer("00:42") + statusLine(true, false, "nil") + timing("0.00") +
                           windowsGone("window 12, window 11") + statusLine(false, true, "On Call") + timing("0.00") +
                           "[Scan] Found Zoom's windows again: window 21\n" + timer("00:47") +
                           statusLine(true, false, "Available") + timing("0.00") +
                           statusLine(false, true, "On Call") + timing("0.00") +
                           timer("00:47") + statusLine(true, false, "Available") + timing("0.00"));
}

// A meeting while the screen is locked (3 to 7) and while its window is on another workspace (9
// to 13), where the meeting ends (11). The status is held while the meeting's window cannot be
// seen, with one line when it goes out of sight and one when it is back; the scans meanwhile
// decide nothing.
TEST(ZoomScan, AMeetingOutOfSightHoldsTheStatusUntilItsWindowIsSeenAgain) {
    const auto run = runZoom(R"js({
        "sleeps": 8,
        "changes": [{"from": 3, "screen": "locked"}, {"from": 7, "screen": null}],
        "applications": [{"bundleId": "us.zoom.xos", "name": "zoom.us", "pid": 500,
                          "windows": [{"number": 11, "text": ["00:42"],
                                       "changes": [{"from": 9, "unseen": "elsewhere"},
                                                   {"from": 11, "text": ["Meeting has ended"]},
                                                   {"from": 13, "unseen": null}]}]}]})js");
    EXPECT_EQ(run.out,
              "Status changed from Available to On Call\nisDialing\n"
              "Status changed from On Call to Available\nNotConnected\n");
    const std::string timer = "[detectMarkers] \u2705 Timer '00:42' found \u2192 IN CALL\n" + kMarkersFound;
    const auto outOfSight = [](std::string_view why) {
        return "[Scan] Zoom's window 11 cannot be seen (" + std::string(why) +
               "): the status stays as it is until it can be seen again\n";
    };
    const std::string again = "[Scan] Zoom's window 11 can be seen again\n";
    EXPECT_EQ(run.err, kMonitoring + timer + statusLine(true, false, "nil") + timing("0.00") +
                           timer + statusLine(true, true, "On Call") + timing("0.00") +
                           outOfSight("the screen is locked") + timing("0.00") + timing("0.00") +
                           again + timer + statusLine(true, true, "On Call") + timing("0.00") +
                           outOfSight("it is on a workspace or in a tab that is not shown") + timing("0.00") +
                           timing("0.00") + again + kNoMarkers + statusLine(false, true, "On Call") +
                           timing("0.00"));
    EXPECT_EQ(std::count(run.calls.begin(), run.calls.end(), "windowPresence 11"), 4);
}

// A meeting's timer over moving video now and then escapes the recogniser for a scan: with the
// meeting's window still open and read, one scan without a marker holds the call, two end it.
TEST(ZoomScan, AMeetingWindowReadWithoutItsTimerForOneScanHoldsTheCallAndForTwoEndsIt) {
    const auto run = runZoom(R"js({
        "sleeps": 8,
        "applications": [{"bundleId": "us.zoom.xos", "name": "zoom.us", "pid": 500,
                          "windows": [{"number": 11, "title": "Zoom Meeting", "text": ["00:42"],
                                       "changes": [{"from": 3, "text": ["01"]}, {"from": 5, "text": ["00:46"]},
                                                   {"from": 9, "text": ["Meeting has ended"]}]}]}]})js");
    EXPECT_EQ(run.out,
              "Status changed from Available to On Call\nisDialing\n"
              "Status changed from On Call to Available\nNotConnected\n");
    const std::string held = "[detectCallViaOCR] No call markers in the meeting's window 11, which is still open: "
                             "the call stays on unless the next scan finds none either\n";
    const auto count = [&](const std::string& line) {
        long n = 0;
        for (auto at = run.err.find(line); at != std::string::npos; at = run.err.find(line, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(held), 2) << run.err;
    EXPECT_EQ(count(kNoMarkers), 2) << run.err;   // the end, and the scan after it
}

TEST(ZoomScan, WindowsTooSmallUnlistedOrUnreadableCountAsNoCall) {
    // Scan 1 (t = 0): both windows are 1 point thin, so nothing is listed and detection is
    // silent. Scan 2 (t = 2): window 21 (2 x 2) fails to capture, 22 cannot be read. Scan 3
    // (t = 4): the window listing fails, silently. Scan 4 (t = 6): 22 can be read again, but
    // the recogniser fails. A window without an owning application is never listed.
    const auto run = runZoom(R"js({
        "sleeps": 4,
        "changes": [{"from": 4, "shareableWindowsFail": true},
                    {"from": 6, "shareableWindowsFail": false, "recognitionFails": true}],
        "applications": [{"bundleId": "us.zoom.xos", "name": "zoom.us", "pid": 500, "windows": [
            {"number": 21, "frame": [0, 0, 1, 500], "text": ["Calling..."],
             "changes": [{"from": 2, "frame": [0, 0, 2, 2], "capture": "fails"}]},
            {"number": 22, "frame": [0, 0, 500, 1], "text": ["00:42"],
             "changes": [{"from": 2, "frame": [0, 0, 300, 200], "capture": "unreadable"},
                         {"from": 6, "capture": null}]},
            {"number": 23, "frame": [0, 0, 50, 50], "text": ["Calling..."], "owningApplication": false}]}]})js");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "Initial status: Available\nNotConnected\n");
    EXPECT_EQ(run.err, kMonitoring +
                           statusLine(false, false, "nil") + timing("0.00") +
                           kNoMarkers + statusLine(false, false, "Available") + timing("0.00") +
                           statusLine(false, false, "Available") + timing("0.00") +
                           kNoMarkers + statusLine(false, false, "Available") + timing("0.00"));
    const std::string list = "shareableWindows onScreenOnly";
    const std::string running = "runningApplications us.zoom.xos";
    EXPECT_THAT(run.calls, ElementsAreArray(concat({kStartup,
                                                    {running, list, "sleep 2"},
                                                    {running, list, "capture 21 4x4", "capture 22 600x400", "sleep 2"},
                                                    {running, list, "sleep 2"},
                                                    {running, list, "capture 21 4x4", "capture 22 600x400",
                                                     "recognize 600x400", "sleep 2"}})));
}

TEST(ZoomScan, AnotherApplicationNamedZoomInAnyCapitalsIsReadWhileZoomRuns) {
    // The recorder's window is the smallest listed, so it is read first. Applications whose
    // names do not contain "zoom" (or that have no name) are left out. Once Zoom itself has
    // quit, nothing is listed at all.
    const auto run = runZoom(R"js({
        "sleeps": 2,
        "applications": [
            {"bundleId": "us.zoom.xos", "name": "zoom.us", "pid": 500, "quit": 1,
             "windows": [{"number": 31, "frame": [0, 0, 800, 600], "text": ["Zoom Workplace"]}]},
            {"bundleId": "com.example.recorder", "name": "My ZoOm Recorder", "pid": 600,
             "windows": [{"number": 41, "frame": [0, 0, 200, 100], "text": ["CALLING +1 555 0100"]}]},
            {"bundleId": "com.example.zoo", "name": "Zoo Manager", "pid": 700,
             "windows": [{"number": 51, "frame": [0, 0, 100, 100], "text": ["Calling"]}]},
            {"bundleId": "com.example.unnamed", "pid": 800,
             "windows": [{"number": 61, "frame": [0, 0, 50, 50], "text": ["Calling"]}]}]})js");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out,
              "Status changed from Available to On Call\nisDialing\n"
              "Status changed from On Call to Available\nNotConnected\n");
    EXPECT_EQ(run.err, kMonitoring +
                           "[detectMarkers] \u2705 'Calling' found \u2192 DIALING\n" + kMarkersFound +
                           statusLine(true, false, "nil") + timing("0.00") +
                           windowsGone("window 41, window 31") + statusLine(false, true, "On Call") + timing("0.00"));
    const std::vector<std::string> firstScan{"runningApplications us.zoom.xos", "shareableWindows onScreenOnly",
                                             "capture 41 400x200", "recognize 400x200", "sleep 2"};
    EXPECT_THAT(run.calls, ElementsAreArray(concat({kStartup, firstScan, kZoomNotRunning})));
}

// --- A working day of Zoom's main window beside a meeting and a phone call ---------------------------

// The time of day `minutes` after midnight, as Zoom shows it with a 12- or a 24-hour clock.
std::string timeOfDay(int minutes, bool twelveHours) {
    const int hours = minutes / 60 % 24;
    const std::string mm = (minutes % 60 < 10 ? "0" : "") + std::to_string(minutes % 60);
    if (!twelveHours) return (hours < 10 ? "0" : "") + std::to_string(hours) + ":" + mm;
    return std::to_string(hours % 12 == 0 ? 12 : hours % 12) + ":" + mm + (hours < 12 ? " AM" : " PM");
}

// A call's timer `seconds` in: mm:ss, then h:mm:ss.
std::string callTimer(int seconds) {
    const auto two = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    if (seconds >= 3600) return std::to_string(seconds / 3600) + ":" + two(seconds / 60 % 60) + ":" + two(seconds % 60);
    return two(seconds / 60) + ":" + two(seconds % 60);
}

const std::string kTabs = "Home Team Chat Meetings Contacts Phone";

// Zoom's main window at `minutes` past midnight: Home, Team Chat or the Meetings tab, as read.
std::vector<std::string> mainWindow(int screen, int minutes, bool twelve) {
    const auto at = [&](int offset) { return timeOfDay(minutes + offset, twelve); };
    switch (screen) {
        case 0:
            return {kTabs, at(0), "Monday, 14 December", "New meeting Join", "Schedule Share screen", "Upcoming",
                    at(48) + " - " + at(78) + " Weekly sync"};
        case 1:
            return {kTabs, "Today", "Jane Doe " + at(-3), "Shall we move the review?", "Sam Patel " + at(-1),
                    "ok, at " + at(60), "Message Jane Doe"};
        default:
            return {kTabs, "Upcoming", "Today", at(25) + " - " + at(55) + " Weekly sync",
                    at(90) + " \u2013 " + at(120) + " Design review", "Tomorrow", timeOfDay(9 * 60, twelve) + " -",
                    timeOfDay(9 * 60 + 30, twelve) + " Standup"};
    }
}

TEST(ZoomScan, ADayOfZoomsClocksStartsNoCallAndMeetingsAndPhoneCallsStartAtTheirFirstScan) {
    // A day in 18 stretches of a minute, half an hour of the day apart (09:00 to 17:30), each on
    // Home, Team Chat or Meetings in turn, the clock moving on a minute halfway; the person switches
    // Zoom to a 24-hour clock at lunch. A meeting (its own window, with its chat) runs from 310 s to
    // 470 s, a phone call in the Phone tab from 730 s to 790 s. Scans every 2 s.
    constexpr int kMeetingFrom = 310, kMeetingTo = 470, kCallFrom = 730, kCallTo = 790, kEnd = 18 * 60;
    const auto mainAt = [&](int t) {
        if (t >= kCallFrom && t < kCallTo) {
            return std::vector<std::string>{kTabs, "Phone", "Jane Doe", "+1 555 0100", callTimer(t - kCallFrom),
                                            "Mute Keypad End"};
        }
        const int stretch = t / 60;
        return mainWindow(stretch % 3, 9 * 60 + stretch * 30 + (t % 60 >= 30 ? 1 : 0), stretch < 9);
    };
    const auto meetingAt = [&](int t) {
        return std::vector<std::string>{"Zoom Meeting " + callTimer(t - kMeetingFrom) + " View", "Jane Doe", "Sam Patel",
                                        "Chat", "Jane Doe 14:05", "Can everyone see my screen?", "Sam Patel 14:07",
                                        "Mute Stop Video Participants Chat Leave"};
    };
    const auto timeline = [](int from, int to, const auto& textAt) {
        nlohmann::json changes = nlohmann::json::array();
        std::vector<std::string> last;
        for (int t = from; t < to; ++t) {
            auto text = textAt(t);
            if (text != last) changes.push_back({{"from", t}, {"text", text}});
            last = std::move(text);
        }
        return changes;
    };
    const nlohmann::json scenario{
        {"sleeps", kEnd / 2},
        {"applications",
         {{{"bundleId", "us.zoom.xos"},
           {"name", "zoom.us"},
           {"pid", 500},
           {"windows",
            {{{"number", 11}, {"title", "Zoom Workplace"}, {"frame", {0, 0, 1000, 700}}, {"changes", timeline(0, kEnd, mainAt)}},
             {{"number", 12},
              {"title", "Zoom Meeting"},
              {"frame", {0, 0, 800, 600}},
              {"open", kMeetingFrom},
              {"close", kMeetingTo},
              {"changes", timeline(kMeetingFrom, kMeetingTo, meetingAt)}}}}}}}};
    const auto run = runZoom(scenario.dump());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out,
              "Initial status: Available\nNotConnected\n"
              "Status changed from Available to On Call\nisDialing\n"
              "Status changed from On Call to Available\nNotConnected\n"
              "Status changed from Available to On Call\nisDialing\n"
              "Status changed from On Call to Available\nNotConnected\n");
    // Each call starts at the first scan that sees it, by its timer, and ends at the first that
    // does not; no time of day is ever taken for a timer.
    std::vector<std::string> scans;
    for (std::size_t at = run.err.find('\n') + 1, end; (end = run.err.find("DEBUG: scanElements", at)) != std::string::npos;
         at = run.err.find('\n', end) + 1) {
        scans.push_back(run.err.substr(at, end - at));
    }
    ASSERT_EQ(scans.size(), static_cast<std::size_t>(kEnd / 2));
    std::vector<std::pair<int, std::string>> changes;
    for (std::size_t i = 0; i < scans.size(); ++i) {
        const bool active = scans[i].find("isCallActive: true") != std::string::npos;
        const bool before = i > 0 && scans[i - 1].find("isCallActive: true") != std::string::npos;
        if (active != before) changes.emplace_back(static_cast<int>(i) * 2, scans[i].substr(0, scans[i].find('\n') + 1));
    }
    EXPECT_THAT(changes,
                ElementsAre(::testing::Pair(kMeetingFrom, "[detectMarkers] \u2705 Timer 'Zoom Meeting 00:00 View' found \u2192 IN CALL\n"),
                            ::testing::Pair(kMeetingTo, kNoMarkers),
                            ::testing::Pair(kCallFrom, "[detectMarkers] \u2705 Timer '00:00' found \u2192 IN CALL\n"),
                            ::testing::Pair(kCallTo, kNoMarkers)));
}

// The scenario of a call already under way when monitoring starts, with screen capture granted
// only when the monitor asks for it.
constexpr std::string_view kCallGrantedOnRequest = R"js({
    "screenCapture": "grantedOnRequest",
    "applications": [{"bundleId": "us.zoom.xos", "name": "zoom.us", "pid": 500,
                      "windows": [{"number": 11, "text": ["Calling..."]}]}]})js";

TEST(ZoomStartup, ScreenCaptureGrantedAtTheRequestThenMonitorsAsAProcess) {
    const test_support::TempFile scenario(kCallGrantedOnRequest);
    const auto result = test_support::runLineWardenProcess(scenario.path(), {"--dialer=zoom"});
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "Status changed from Available to On Call\nisDialing\n");
    EXPECT_EQ(result.err,
              "Error: Screen Recording permission not granted (required for Zoom OCR).\n"
              "Requesting Screen Recording permission...\n" +
                  kMonitoring + "[detectMarkers] \u2705 'Calling' found \u2192 DIALING\n" + kMarkersFound +
                  statusLine(true, false, "nil") + timing("0.00"));

    const auto run = runZoom(kCallGrantedOnRequest);
    EXPECT_THAT(run.calls, ElementsAre("isProcessTrusted", "preflightAccess", "requestAccess", "preflightAccess",
                                       "runningApplications us.zoom.xos", "shareableWindows onScreenOnly",
                                       "capture 11 800x600", "recognize 800x600", "sleep 2"));
}

}  // namespace

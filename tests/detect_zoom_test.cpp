#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "linewarden/detect/ZoomDetector.h"
#include "platform/Console.h"

using linewarden::ZoomMarkerDetector;
using linewarden::ZoomStatusMachine;
using platform::RecordingConsole;

namespace {

struct Markers {
    bool found;
    std::string standardError;
};

// One reading of a window, as of a window seen for the first time.
Markers detect(const std::vector<std::string>& lines, std::string_view title = {}) {
    ZoomMarkerDetector detector;
    RecordingConsole console;
    const bool found = detector.detectMarkers(console, lines, {title});
    EXPECT_EQ(console.standardOutput(), "");
    return {found, console.standardError()};
}

const std::string kCalling = "[detectMarkers] ✅ 'Calling' found → DIALING\n";
std::string timer(const std::string& line) { return "[detectMarkers] ✅ Timer '" + line + "' found → IN CALL\n"; }
std::string banner(const std::string& line) { return "[detectMarkers] ✅ Call banner '" + line + "' found → IN CALL\n"; }

}  // namespace

TEST(ZoomMarkers, WordRuleInAnyCaseAndInsideWords) {
    for (const std::string line : {"Calling...", "CALLING", "recalling", "  Calling Jane Doe 00:12  "}) {
        SCOPED_TRACE(line);
        const Markers markers = detect({line});
        EXPECT_TRUE(markers.found);
        EXPECT_EQ(markers.standardError, kCalling);
    }
}

TEST(ZoomMarkers, WordRuleFollowsUnicodeLowerCasing) {
    // "İ" lower-cases to "i" plus a combining dot, and "Ç" to "ç": neither reads "calling".
    EXPECT_FALSE(detect({"CALL\u0130NG"}).found);
    EXPECT_FALSE(detect({"\u00C7ALLING"}).found);
    // A combining accent on the last letter makes it a different letter.
    EXPECT_FALSE(detect({"CALLING\u0301"}).found);
    // Accents elsewhere do not matter, whether precomposed or not.
    EXPECT_TRUE(detect({"\u00C9 CALLING"}).found);
    EXPECT_TRUE(detect({"E\u0301 calling"}).found);
}

TEST(ZoomMarkers, TimerRuleNeedsTwoDigitsEachSide) {
    for (const std::string line : {"00:42", "1:23:45", "\u0660\u0661:\u0664\u0662", "\uFF11\uFF12:\uFF13\uFF14"}) {
        SCOPED_TRACE(line);
        const Markers markers = detect({line});
        EXPECT_TRUE(markers.found);
        EXPECT_EQ(markers.standardError, timer(line));
    }
    for (const std::string line : {"1:05", "00 : 42", "12\uFF1A34", "0:4"}) EXPECT_FALSE(detect({line}).found) << line;
}

TEST(ZoomMarkers, BannerRuleOnTheTrimmedLine) {
    EXPECT_EQ(detect({"Jane Doe -"}).standardError, banner("Jane Doe -"));
    EXPECT_EQ(detect({"Jane Doe \u2013"}).standardError, banner("Jane Doe \u2013"));
    EXPECT_EQ(detect({"\tJane Doe - \u00A0\n"}).standardError, banner("Jane Doe -"));
    for (const std::string line : {"-", " - ", "Jane Doe-", "Jane Doe \u2014", "Jane Doe\u00A0-", "Jane - Doe"})
        EXPECT_FALSE(detect({line}).found) << line;
}

TEST(ZoomMarkers, BlankLinesAreSkippedAndFirstMatchingLineDecides) {
    const Markers none = detect({"", "   ", "\u2028\u3000\u0085", "Zoom Workplace"});
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.standardError, "");
    EXPECT_EQ(detect({"Meeting 00:42", "Calling"}).standardError, timer("Meeting 00:42"));
    // Within one line the word rule comes before the timer rule, and the timer before the banner.
    EXPECT_EQ(detect({"calling 00:42 -"}).standardError, kCalling);
    EXPECT_EQ(detect({"Jane 00:42 -"}).standardError, timer("Jane 00:42 -"));
    EXPECT_FALSE(detect({}).found);
}

// --- Times of day: never a marker -----------------------------------------------------------------

namespace {

// Each case is one window's lines; none of them shows a call.
void expectNoMarkers(const std::vector<std::vector<std::string>>& windows, std::string_view title = {}) {
    for (const auto& lines : windows) {
        SCOPED_TRACE(::testing::PrintToString(lines));
        const Markers markers = detect(lines, title);
        EXPECT_FALSE(markers.found);
        EXPECT_EQ(markers.standardError, "");
    }
}

// Zoom's main window: its tabs, as the recogniser reads them.
const std::string kTabs = "Home Team Chat Meetings Contacts";

}  // namespace

TEST(ZoomTimesOfDay, TwelveHourTimesWithAmOrPmInAnyForm) {
    expectNoMarkers({{"10:42 AM"}, {"10:42am"}, {"10:42 a.m."}, {"10:42 PM"}, {"10:42 a.m"}, {"10:42 AM."},
                     {"10:42 P.M."}, {"10:42 a. m."}, {"10:42\u00A0PM"}, {"10:42:05 AM"}, {"Jane Doe 10:42 AM"},
                     {"Jane Doe, 12:05 PM: see you at the meeting"},
                     // The recogniser may read a large clock's AM as a line of its own.
                     {"10:42", "AM", "Monday, December 14"}});
    // Letters going on after "am" make another word.
    EXPECT_EQ(detect({"10:42 Amy"}).standardError, timer("10:42 Amy"));
}

TEST(ZoomTimesOfDay, RangesWithAnySeparatorAlsoSplitOverLines) {
    expectNoMarkers({{"11:30 AM - 12:00 PM"}, {"13:30 - 14:00"}, {"13:30 \u2013 14:00"}, {"13:30\u201414:00"},
                     {"13:30-14:00"}, {"13:30 to 14:00"}, {"13:30 ~ 14:00"}, {"Weekly sync 13:30 - 14:00 Start"},
                     // Split by the recogniser: neither half is a timer, the first no banner.
                     {"11:30 AM -", "12:00 PM"}, {"13:30 -", "14:00"}, {"13:30 \u2013", "14:00 Design review"},
                     {"13:30", "- 14:00"}, {"13:30", "-", "14:00"},
                     // ... and with the meeting's name read between the halves.
                     {"14:30 -", "Weekly sync", "15:00"},
                     // ... and with the first half's AM read on a line of its own, before the dash.
                     {kTabs, "10:22 AM", "Monday, 14 December", "11:10", "AM -", "11:40 AM Weekly sync"},
                     {"11:10", "a.m. \u2013", "11:40 a.m."}, {"11:10", "PM -"}});
    // A banner with a name that begins like AM is still a banner.
    EXPECT_EQ(detect({"Amy Doe -"}).standardError, banner("Amy Doe -"));
    // A time and a dash with no second time: the timer counts, as before.
    EXPECT_EQ(detect({"Jane Doe 00:42 -"}).standardError, timer("Jane Doe 00:42 -"));
}

TEST(ZoomTimesOfDay, BesideADateAWeekdayOrARelativeDay) {
    // Home's clock over its date (it may be a clock: see ZoomTicking).
    expectNoMarkers({{"14:05", "Monday, 14 December"}, {"Monday, December 14", "14:05"},
                     {"14:05", "New meeting Join", "Mon, Dec 14"}, {"Yesterday 14:05"}, {"Today, 09:30"},
                     {"Dec 14, 14:05"}, {"14th December 16:20"}, {"Tue 08:15"}, {"14/12/2024 14:05"},
                     {"2024-12-14 14:05"}, {"12/14/24 14:05"}});
    // A name that is also a month is no date, and a date three lines away is too far.
    EXPECT_EQ(detect({"April Jones", "00:41"}).standardError, timer("00:41"));
    EXPECT_EQ(detect({"00:41", "Mute", "Keypad", "Monday, 14 December"}).standardError, timer("00:41"));
}

TEST(ZoomTimesOfDay, AfterAtFromUntilAndTheLike) {
    expectNoMarkers({{"Can we meet at 14:00?"}, {"Fine by me, let's meet at", "15:00"}, {"free from 13:30"}, {"busy until 15:00"}, {"call me @14:00"},
                     {"by 16:00 please"}, {"starts 09:00"}, {"(GMT+01:00) Berlin"}, {"UTC -05:00"}});
}

TEST(ZoomTimesOfDay, MessageTimesBesideNamesInTeamChat) {
    // Where Zoom's tabs or a chat show, a time sharing its line with words may be a clock: it
    // does not count at a first reading.
    expectNoMarkers({{kTabs, "Jane Doe 14:05", "Shall we move the review?", "Sam Patel 14:07", "ok 15:00"},
                     {"Home TeamChat Meetings Contacts", "Jane Doe 14:05"},
                     {"Today", "Jane Doe 14:05", "Shall we move the review?"},
                     {"Jane Doe 14:05", "Shall we move the review?", "Message Jane Doe"}});
}

TEST(ZoomTimesOfDay, SeveralDifferentTimesInOneWindowAreAList) {
    expectNoMarkers({{"13:30", "Weekly sync", "15:00", "Design review"}, {"Jane Doe 14:05", "Sam Patel 14:07"},
                     {"Recent", "Jane Doe", "09:12", "Sam Patel", "11:45"}});
}

// --- What counts at the first reading ------------------------------------------------------------

TEST(ZoomTimesOfDay, MeetingAndPhoneTimersStillCountAtOnce) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"00:41"}, timer("00:41")},
        {{"Zoom Meeting 12:04 View"}, timer("Zoom Meeting 12:04 View")},
        {{"Zoom Meeting", "01:02:33"}, timer("01:02:33")},
        // A phone call under the caller's name, also in the main window beside its tabs.
        {{"Jane Doe", "+1 555 0100", "00:41", "Mute Keypad End"}, timer("00:41")},
        {{kTabs, "Phone", "Jane Doe", "00:41", "Mute Keypad End"}, timer("00:41")},
        // Times with seconds and times no clock shows are timers wherever they stand.
        {{kTabs, "Jane Doe 01:02:33"}, timer("Jane Doe 01:02:33")},
        {{"Jane Doe 45:10", "Sam Patel 14:07"}, timer("Jane Doe 45:10")},
        // A meeting's timer beside the meeting's chat: the window is a meeting's by its title.
        {{"Jane Doe 14:05", "Sam Patel 14:07", "00:42"}, timer("Jane Doe 14:05")},
        {{"Calling Jane Doe...", "10:42 AM"}, kCalling},
        {{"11:30 AM - 12:00 PM", "Jane Doe -"}, banner("Jane Doe -")},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(::testing::PrintToString(cases[i].first));
        const Markers markers = detect(cases[i].first, i == 7 ? "Zoom Meeting" : "Zoom Workplace");
        EXPECT_TRUE(markers.found);
        EXPECT_EQ(markers.standardError, cases[i].second);
    }
    // Without the meeting's title, that window's times are a list.
    expectNoMarkers({cases[7].first}, "Zoom Workplace");
    for (const std::string_view title : {"Zoom", "Zoom Meeting ID: 123 456 7890", "Zoom Webinar", "as_toolbar",
                                         "zoom_linux_float_video_window"}) {
        EXPECT_TRUE(detect(cases[7].first, title).found) << title;
    }
}

// --- Times that may be clocks count once they tick ------------------------------------------------

namespace {

// One Zoom window read scan after scan: the verdict of each reading.
class WatchedWindow {
public:
    bool read(const std::vector<std::string>& lines, double now) {
        RecordingConsole console;
        return detector_.detectMarkers(console, lines, {"Zoom Workplace", now, &ticks_});
    }

private:
    ZoomMarkerDetector detector_;
    linewarden::ZoomTicks ticks_;
};

std::vector<bool> verdicts(const std::vector<std::pair<double, std::vector<std::string>>>& readings) {
    WatchedWindow window;
    std::vector<bool> out;
    for (const auto& [now, lines] : readings) out.push_back(window.read(lines, now));
    return out;
}

}  // namespace

TEST(ZoomTicking, ATimeThatMayBeAClockCountsOnceItTicksTwiceInARow) {
    // A phone call in the Phone tab, its timer read on the caller's line, scans 2.3 s apart.
    const auto call = [](const std::string& time) {
        return std::vector<std::string>{kTabs, "Phone", "Jane Doe " + time, "Mute Keypad End"};
    };
    EXPECT_EQ(verdicts({{0, call("00:41")}, {2.3, call("00:43")}, {4.6, call("00:45")}, {6.9, call("00:48")},
                        {9.2, call("00:50")}, {11.5, call("00:50")}}),
              (std::vector<bool>{false, false, true, true, true, false}));
    // A tick that does not fit the seconds passed starts the count again.
    EXPECT_EQ(verdicts({{0, call("00:41")}, {2.3, call("00:52")}, {4.6, call("00:54")}, {6.9, call("00:56")}}),
              (std::vector<bool>{false, false, false, true}));
    // A call's timer beside a list of calls and their times, and beside their dates.
    for (const std::string& other : {std::string("09:12"), std::string("Yesterday")}) {
        const auto phone = [&](const std::string& time) {
            return std::vector<std::string>{"Jane Doe", time, other, "Sam Patel", "14:05"};
        };
        EXPECT_EQ(verdicts({{0, phone("00:41")}, {2, phone("00:43")}, {4, phone("00:45")}}),
                  (std::vector<bool>{false, false, true}))
            << other;
    }
}

TEST(ZoomTicking, ClocksNeverTick) {
    // Team Chat at 24 hours, read every 2 s over a change of minute, and every 60 s for an hour.
    const auto chat = [](const std::string& time) {
        return std::vector<std::string>{kTabs, "Jane Doe 14:05", "Shall we?", "Sam Patel " + time};
    };
    std::vector<std::pair<double, std::vector<std::string>>> readings;
    for (int scan = 0; scan < 6; ++scan) readings.push_back({scan * 2.0, chat(scan < 3 ? "14:59" : "15:00")});
    for (int minute = 1; minute <= 60; ++minute) {
        const int hours = 15 + minute / 60;
        const int minutes = minute % 60;
        readings.push_back({10.0 + minute * 60.0, chat(std::to_string(hours) + (minutes < 10 ? ":0" : ":") +
                                                       std::to_string(minutes))});
    }
    // Home's clock over its date, 12 and 24 hours.
    for (const auto& [at, before, after] : {std::tuple{4000.0, "10:42", "10:43"}, std::tuple{5000.0, "14:05", "14:06"}}) {
        for (int scan = 0; scan < 4; ++scan) {
            readings.push_back({at + scan * 2.0, {kTabs, scan < 2 ? before : after, "Monday, 14 December", "New meeting"}});
        }
    }
    const auto seen = verdicts(readings);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 0);
}

namespace {

enum class From { Start, Available, OnCall };

ZoomStatusMachine machineIn(From from) {
    ZoomStatusMachine machine;
    RecordingConsole ignored;
    if (from == From::Available) machine.handleStatusChange(ignored, false);
    if (from == From::OnCall) machine.handleStatusChange(ignored, true);
    return machine;
}

}  // namespace

TEST(ZoomStatusMachine, EveryTransition) {
    struct Row {
        From from;
        bool verdict;
        std::string standardOutput;
        std::string standardError;
        bool dialingAfter;
        std::optional<std::string> statusAfter;
        bool result;
    };
    const std::vector<Row> rows = {
        {From::Start, false, "Initial status: Available\nNotConnected\n",
         "[Zoom][handleStatusChange] isCallActive: false, isDialing: false, previousStatus: nil\n", false, "Available", true},
        {From::Start, true, "Status changed from Available to On Call\nisDialing\n",
         "[Zoom][handleStatusChange] isCallActive: true, isDialing: false, previousStatus: nil\n", true, "On Call", true},
        {From::Available, false, "",
         "[Zoom][handleStatusChange] isCallActive: false, isDialing: false, previousStatus: Available\n", false, "Available",
         false},
        {From::Available, true, "Status changed from Available to On Call\nisDialing\n",
         "[Zoom][handleStatusChange] isCallActive: true, isDialing: false, previousStatus: Available\n", true, "On Call", true},
        {From::OnCall, true, "",
         "[Zoom][handleStatusChange] isCallActive: true, isDialing: true, previousStatus: On Call\n", true, "On Call", true},
        {From::OnCall, false, "Status changed from On Call to Available\nNotConnected\n",
         "[Zoom][handleStatusChange] isCallActive: false, isDialing: true, previousStatus: On Call\n", false, "Available", true},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        const Row& row = rows[i];
        ZoomStatusMachine machine = machineIn(row.from);
        RecordingConsole console;
        EXPECT_EQ(machine.handleStatusChange(console, row.verdict), row.result);
        EXPECT_EQ(console.standardOutput(), row.standardOutput);
        EXPECT_EQ(console.standardError(), row.standardError);
        EXPECT_EQ(console.flushCount(), row.standardOutput.empty() ? 0 : 1);
        EXPECT_EQ(machine.isDialing(), row.dialingAfter);
        EXPECT_EQ(machine.previousStatus(), row.statusAfter);
    }
}

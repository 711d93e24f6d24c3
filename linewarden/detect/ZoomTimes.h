#pragma once

// The times a Zoom window shows, told apart: a call's running timer, or a time of day. Zoom's main
// window shows the time of day in the same digits a timer uses (Home's clock "10:42 AM" or "14:05"
// over the date, Team Chat's message times beside the sender, the Meetings tab's "13:30 - 14:00"),
// and so do its popups. A time of day is never a call marker; a time that may be either counts
// once it is seen ticking with the clock; every other time counts at once, as a meeting's or a
// phone call's timer does.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace linewarden {

enum class ZoomTimeKind {
    timeOfDay,    // never a call marker
    maybeTimer,   // a call marker once seen ticking (ZoomTicks)
    timer,        // a call marker at once
};

// One time in a window's lines: digits joined by colons, "10:42", "1:05", "01:02:33".
struct ZoomTime {
    std::size_t line = 0;          // the index of its line among the window's lines
    std::string slot;              // where it stands, the same from one reading to the next while the
                                   // window shows the same text around it
    long seconds = 0;              // its digits read as m:ss or h:mm:ss, to follow it ticking
    bool timerShaped = false;      // two digits on either side of a colon: what the timer rule looks for
    bool beforeTrailingDash = false;   // its line ends right after it with " -" or " –": a range's first half
    ZoomTimeKind kind = ZoomTimeKind::timer;
};

// True for the titles Zoom gives a meeting's windows on Linux: "Zoom" while the meeting window
// opens, "Zoom Meeting" (older versions add the meeting's number), "Zoom Webinar", the floating
// video window and the screen-sharing toolbar. Such a window shows a timer, never Zoom's lists
// of times, so its times count without waiting for a tick (a time of day is still one).
bool isZoomMeetingTitle(std::string_view title);

// True for a line that is an AM or PM (in any form) and a dash, "AM -": the end of a range's first
// half whose time the recogniser read on the line above ("11:30" over "AM -" over "12:00 PM ..."),
// never a call banner.
bool isMeridiemBeforeDash(std::string_view line);

// Every time in a window's lines, in reading order, each taken for what it is. `lines` are the
// recognised lines trimmed (empty ones are skipped, their indices kept); `meetingWindow` as above.
//
// A time of day: followed by AM or PM in any form ("10:42 AM", "10:42am", "10:42 a.m.", "10:42 PM.",
// or "AM" beginning the next line, as a big clock's small letters are read); one end of a range
// ("11:30 AM - 12:00 PM", "13:30 – 14:00", "13:30 to 14:00", split over two lines as "11:30 AM -"
// and "12:00 PM", or over three with the meeting's name between); on a line with a date, a weekday
// or "Today"/"Yesterday" ("Yesterday 14:05", "Mon, Dec 14 09:30"); after "at", "from", "until",
// "by", "@" and the like ("at 14:00", also "let's meet at" ending the line before); an offset
// after GMT or UTC. Only hours 0-23 and minutes 00-59 are taken for a time of day, and of times
// with seconds only those with AM or PM.
// A maybe-timer: any other hh:mm time, unless the window is a meeting's, that stands alone on its
// line with a date at most two lines away (Home's clock over its date); or that shares its line
// with words where the window shows Zoom's main navigation (Home, Team Chat, Meetings, Contacts,
// Phone, ...) or a chat (a line that is a date alone, Team Chat's day separator; a "Message ..."
// box): a message's header "Jane Doe 14:05", a message "ok 15:00"; or that is one of two or more
// different ones in the window (a list).
// A timer: every other time, such as a meeting's or a call's "00:41", "12:04", "01:02:33", a
// time alone on its line under a caller's name, "Zoom Meeting 00:42 View".
std::vector<ZoomTime> readZoomTimes(const std::vector<std::string>& lines, bool meetingWindow);

// What the monitor remembers of one window's maybe-timers from one reading to the next. A
// maybe-timer becomes a timer once it has ticked with the clock on two readings in a row (each time
// it moved on by about the seconds that passed), and stays one while it keeps moving on at every
// reading. A clock moves at most once a minute, by one, so it never ticks twice in a row.
class ZoomTicks {
public:
    // Makes timers of the maybe-timers of this reading that tick, and keeps the reading for the
    // next one; what is not in this reading is forgotten.
    void follow(std::vector<ZoomTime>& times, double now);

private:
    struct Seen {
        long seconds = 0;
        double at = 0;
        int ticks = 0;         // ticks seen in a row up to this reading
        bool counted = false;  // taken for a timer at this reading
    };
    std::map<std::string, Seen> seen_;
};

}  // namespace linewarden

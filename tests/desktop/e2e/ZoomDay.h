#pragma once

// Zoom's main window (zoom.html) through the screens of a working day that show the time of day,
// with a 12-hour and a 24-hour clock, then a phone call in its Phone tab and a meeting in a window
// of its own: the same script on every desktop that runs the Zoom client.

#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "e2e/EndToEnd.h"

namespace e2e {

// The state the main window starts in: Home with its clock "10:42 AM", the date and the next meeting.
nlohmann::json zoomHomeAt1042();

// The scans of the day from the monitor's first one, with the standard output of each: the clocks
// start no call; the phone call and the meeting start at the first scan that shows them.
// `openMeeting` opens zoom-meeting.html showing `state` in a window titled "Zoom Meeting" (and
// waits for it), `closeMeeting` closes that window (and waits until it is gone).
std::vector<Scan> zoomDayScans(PageServer& pages, std::function<void(const nlohmann::json& state)> openMeeting,
                               std::function<void()> closeMeeting);

}  // namespace e2e

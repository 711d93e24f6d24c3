#include "e2e/ZoomDay.h"

namespace e2e {

namespace {

const std::vector<std::string> kStarted{"Status changed from Available to On Call", "isDialing"};
const std::vector<std::string> kEnded{"Status changed from On Call to Available", "NotConnected"};

nlohmann::json home(const char* clock, const char* upcoming) {
    return {{"screen", "home"}, {"time", clock}, {"date", "Monday, 14 December"}, {"upcoming", upcoming}};
}

nlohmann::json chat(const char* sent1, const char* sent2, const char* sent3, const char* later) {
    return {{"screen", "chat"}, {"sent1", sent1}, {"sent2", sent2}, {"sent3", sent3}, {"later", later}};
}

nlohmann::json meetings(const char* slot1, const char* slot2, const char* from3, const char* to3) {
    return {{"screen", "meetings"}, {"slot1", slot1}, {"slot2", slot2}, {"from3", from3}, {"to3", to3}};
}

}  // namespace

nlohmann::json zoomHomeAt1042() { return home("10:42 AM", "11:30 AM - 12:00 PM Weekly sync"); }

std::vector<Scan> zoomDayScans(PageServer& pages, std::function<void(const nlohmann::json& state)> openMeeting,
                               std::function<void()> closeMeeting) {
    const nlohmann::json chatAt1405 = chat("14:02", "14:04", "14:05", "15:00");
    // Cameras off: the timer over moving video is not always read at a meeting's first scan
    // (see README), which is no matter of times of day.
    nlohmann::json meeting = chatAt1405;
    meeting["timer"] = "00:07";
    meeting["cameras"] = "off";
    return {
        {nullptr, {"Initial status: Available", "NotConnected"}},
        // Home with a 24-hour clock, which then moves on a minute.
        {show(pages, home("14:05", "14:30 - 15:00 Weekly sync")), {}},
        {show(pages, home("14:06", "14:30 - 15:00 Weekly sync")), {}},
        // Team Chat: message times beside the senders' names, a time in a message.
        {show(pages, chat("10:39 AM", "10:41 AM", "10:42 AM", "11:30 AM")), {}},
        {show(pages, chatAt1405), {}},
        // Meetings: ranges, one split over two lines.
        {show(pages, meetings("11:30 AM - 12:00 PM", "1:00 PM \u2013 1:30 PM", "9:00 AM", "9:30 AM")), {}},
        {show(pages, meetings("14:30 - 15:00", "16:00 \u2013 16:30", "09:00", "09:30")), {}},
        // A phone call in the Phone tab: its timer alone under the caller's name.
        {show(pages, {{"screen", "phone"}, {"call", "00:41"}}), kStarted},
        {nullptr, {}},
        {show(pages, chatAt1405), kEnded},
        // A meeting in its own window beside Team Chat.
        {[openMeeting, meeting] { openMeeting(meeting); }, kStarted},
        {closeMeeting, kEnded},
    };
}

}  // namespace e2e

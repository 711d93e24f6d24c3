// A working day of calls, played on real dialer pages and watched by the production monitor, then
// judged for false lines. For each desktop (X11 on a private Xvfb, a headless sway, a headless
// GNOME) and each dialer, a browser window shows the dialer's page (tests/desktop/e2e/pages) and a
// seeded schedule plays calls on it as a person sees them: ringing or dialing, the call with its
// timer ticking (some past 9:59 and 59:59), "ended" for a few seconds, then idle gaps of varied
// length; with an agent-session timer ticking in the region read, a pulsing recording dot, toasts,
// tooltips and a style chosen per run; Zoom's main window (its Home clock moving on, Team Chat)
// open all day beside phone calls and meetings with moving video in windows of their own; and the
// screen's own events (a window laid over the dialer; on sway also the screen locked with swaylock
// and another workspace for a while). `linewarden --dialer=...` watches all of it.
//
// From the schedule (what the page showed when) come the status lines a person expects; a line
// is in time when it comes within the dialer's scans and debounce of the change, a false line is
// any status line that no change of the screen justifies. Per dialer and desktop: calls played,
// starts and ends in time, late, missed, false lines, the monitor's share of one core (utime and
// stime of /proc/PID/stat over the wall time) and its resident memory (most and at the end).
// Around every line that no change justified, what the monitor saw is kept (linewarden-inspect's
// pictures, then and three seconds on, and the monitor's last scans) under the results folder.
//
// Run by scripts/soak.sh; see `soak --help`.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/EndToEnd.h"
#include "support/DesktopSession.h"
#include "support/GnomeSession.h"
#include "support/WaylandSession.h"

#include "CostMeasures.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
using desktop_test::WaylandBrowser;
using desktop_test::WaylandSession;

// ---------------------------------------------------------------------------------------------
// The dialers as the monitor sees them.

struct Dialer {
    std::string name;           // as --dialer= names it
    double pause;               // seconds between scans
    int startScans, endScans;   // scans in a row that start and end a call
    std::string windowClass;    // an X11 browser's class
    std::string program;        // the browser program under Wayland sessions
    std::string page, title;
    int width, height;
    std::string ringing, inCall, ended, idle;   // the state word shown (Kixie, Trellus)
};

const std::vector<Dialer> kDialers{
    {"kixie", 3, 1, 1, "Brave-browser", "brave", "kixie.html", "Kixie PowerCall", 400, 600, "Ringing", "On Call",
     "Call Ended", "Available"},
    {"ringcentral", 3, 2, 3, "Google-chrome", "chrome", "ringcentral.html", "RingCentral for Google", 420, 600, "", "",
     "Call ended", ""},
    {"trellus", 3, 1, 1, "Microsoft-edge", "msedge", "trellus.html", "Trellus", 480, 600, "Dialing", "Active",
     "Call ended", "Idle"},
    {"zoom", 2, 1, 1, "zoom", "chromium", "zoom.html", "Zoom Workplace", 640, 420, "", "", "", ""},
};

// How long after a change its line may come: the scans it takes to see it (one more for a
// change just after a scan began), each a pause and a scan, and slack for a busy machine.
double tolerance(const Dialer& dialer, bool start) {
    const int scans = (start ? dialer.startScans : dialer.endScans) + 1;
    return scans * (dialer.pause + 1.0) + 4.0;
}

// ---------------------------------------------------------------------------------------------
// The schedule.

enum class Phase { idle, ringing, call, ended };

struct Step {
    double at = 0;
    Phase phase = Phase::idle;
    bool meeting = false;    // Zoom: a meeting in a window of its own, not a phone call
    std::string timer;       // the call timer's first value
    bool rec = false;        // a recording dot beside the timer
};

Step stepAt(double at, Phase phase, bool meeting = false) {
    Step step;
    step.at = at;
    step.phase = phase;
    step.meeting = meeting;
    return step;
}

struct Extra {
    double at = 0;
    std::string key;   // toast, tip
    Json value;        // nothing takes it away
};

struct ScreenEvent {
    double at = 0, until = 0;
    std::string kind;   // cover, lock, workspace
};

struct Schedule {
    std::vector<Step> steps;
    std::vector<Extra> extras;
    std::vector<ScreenEvent> events;
    Json style;
    bool twelveHours = true;   // Zoom's clock, in 12 or 24 hours
    long zoomClock = 0;        // Zoom's clock as the run starts, in minutes after midnight
    int calls = 0;
};

std::string clockText(long seconds, bool hours, bool twoDigitMinutes) {
    char text[32];
    if (hours) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else std::snprintf(text, sizeof text, twoDigitMinutes ? "%02ld:%02ld" : "%ld:%02ld", seconds / 60, seconds % 60);
    return text;
}

// Where the browser dialers' agent-session timer ticks: in the region read (RingCentral's under its
// band), also in RingCentral's band, or nowhere.
enum class ClockPlace { inRegion, inRingCentralBand, none };

Schedule makeSchedule(const Dialer& dialer, double seconds, std::uint32_t seed,
                      const std::vector<std::string>& eventKinds, ClockPlace clock) {
    std::mt19937 random(seed);
    const auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    const auto chance = [&](double p) { return uniform(0, 1) < p; };
    const bool zoom = dialer.name == "zoom";
    Schedule s;
    const std::vector<std::string> fonts{"DejaVu Sans", "Liberation Sans", "Noto Sans"};
    s.style = {{"theme", chance(0.5) ? "dark" : "light"},
               {"font", fonts[random() % fonts.size()]},
               {"size", std::to_string(13 + random() % 4)}};
    if (chance(0.6)) s.style["badge"] = std::to_string(1 + random() % 9);
    s.twelveHours = chance(0.5);
    s.zoomClock = 9 * 60 + static_cast<long>(random() % 420);
    // An agent-session timer ticking in the region read; RingCentral's below its band, where a
    // timer is no call sign, unless asked for (RingCentral counts every timer in its band a call's).
    const std::string session = clockText(600 + random() % 7000, true, false);
    if (clock != ClockPlace::none && !zoom) {
        const bool inBand = clock == ClockPlace::inRingCentralBand && dialer.name == "ringcentral";
        s.style[inBand ? "bandSession" : "session"] = session;
    }

    // Calls: an idle gap, ringing (Zoom's meetings start at once), the call, ended.
    double t = 12;
    std::vector<std::pair<double, double>> stretches;   // steady ones, for the screen's events
    while (true) {
        // (a short run keeps its gaps and calls to what fits)
        const double gap = std::min(chance(0.3) ? uniform(6, 20) : chance(0.6) ? uniform(20, 60) : uniform(60, 150),
                                    std::max(6.0, (seconds - t) / 4));
        const bool meeting = zoom && chance(0.5);
        const double ringing = meeting ? 0 : uniform(3, 8);
        const double ended = uniform(3, 6);
        const double length = std::min(chance(0.4) ? uniform(10, 40) : chance(0.65) ? uniform(40, 120) : uniform(120, 300),
                                       seconds - 15 - t - gap - ringing - ended);
        if (length < 10) break;
        stretches.push_back({t, t + gap});
        t += gap;
        Step call = stepAt(0, Phase::call, meeting);
        call.rec = !zoom && chance(0.6);
        // Some calls start high, so that the timer grows a digit during them.
        long first = 0;
        const double lead = std::min(length - 4, 40.0);
        if (chance(0.15)) first = 600 - static_cast<long>(uniform(3, lead));
        else if (chance(0.18)) first = 3600 - static_cast<long>(uniform(3, lead));
        call.timer = clockText(first, false, zoom);
        if (ringing > 0) s.steps.push_back(stepAt(t, Phase::ringing, meeting));
        t += ringing;
        call.at = t;
        s.steps.push_back(call);
        stretches.push_back({t, t + length});
        t += length;
        s.steps.push_back(stepAt(t, Phase::ended, meeting));
        t += ended;
        s.steps.push_back(stepAt(t, Phase::idle));
        ++s.calls;
    }
    stretches.push_back({t, seconds});

    // Toasts and tooltips come and go whatever the call does.
    const std::vector<std::string> toasts{"Note saved", "New voicemail from Sam Patel", "Lead assigned: Acme Corp",
                                          "Jordan Lee sent you a message", "Sync complete"};
    for (double at = uniform(20, 60); at < seconds - 10; at += uniform(30, 90)) {
        s.extras.push_back({at, "toast", toasts[random() % toasts.size()]});
        s.extras.push_back({at + uniform(4, 7), "toast", nullptr});
    }
    for (double at = uniform(30, 80); at < seconds - 10; at += uniform(40, 120)) {
        s.extras.push_back({at, "tip", zoom ? "Home" : "Change your status"});
        s.extras.push_back({at + uniform(2, 4), "tip", nullptr});
    }
    std::sort(s.extras.begin(), s.extras.end(), [](const Extra& a, const Extra& b) { return a.at < b.at; });

    // The screen's events, each within a steady stretch, clear of its changes by a line's time.
    const double margin = tolerance(dialer, false) + 2;
    double next = 30;
    std::size_t kind = random() % std::max<std::size_t>(1, eventKinds.size());
    for (const auto& [from, to] : stretches) {
        const double length = uniform(8, 20);
        if (eventKinds.empty() || from + margin < next || to - from < length + 2 * margin) continue;
        const double at = uniform(from + margin, to - margin - length);
        s.events.push_back({at, at + length, eventKinds[kind++ % eventKinds.size()]});
        next = at + length + 60;
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// A desktop as one dialer's run uses it.

struct Stage {
    std::string desktop;
    e2e::PageServer* pages = nullptr;
    // Opens `page` in a browser (the program under Wayland sessions, the class under X11); the
    // handle closes it when it goes.
    std::function<std::shared_ptr<void>(const std::string& program, const std::string& windowClass,
                                        const std::string& page, int width, int height)>
        open;
    // Waits until a window of this title is there (or gone).
    std::function<bool(const std::string& title, bool there)> waitWindow;
    // After the dialer's window is up: places it, makes what lies over it.
    std::function<void()> arrange;
    // A program of the desktop (the monitor, linewarden-inspect), and the process to measure.
    std::function<std::unique_ptr<e2e::ProgramRun>(const std::vector<std::string>& argv)> run;
    std::function<pid_t(const e2e::ProgramRun&)> processOf;
    // The screen's events: on (true) and over (false).
    std::function<void(const std::string& kind, bool on)> screen;
    std::vector<std::string> eventKinds;
    std::vector<std::shared_ptr<void>> keep;   // what the stage needs while it runs
};

std::mutex gStartUp;   // one browser starts at a time: the machine is small

// A window laid over the region the dialer reads, on an X display: one of the test's own,
// override-redirect, so that no window manager moves it.
std::function<void(bool)> x11Cover(const std::string& display, const Dialer& dialer, std::uint32_t dialerWindow) {
    auto client = std::make_shared<desktop_test::TestClient>(display);
    const auto at = client->rootPosition(dialerWindow).value_or(std::pair{0, 0});
    desktop_test::WindowShape shape;
    shape.x = at.first + (dialer.name == "trellus" ? dialer.width - 230 : 10);
    shape.y = at.second + 6;
    shape.width = 220;
    shape.height = 90;
    shape.rgb = 0xF1F5F9;
    shape.overrideRedirect = true;
    shape.map = false;
    shape.netWmName = "Notes";
    const xcb_window_t window = client->createWindow(shape);
    return [client, window](bool on) {
        if (on) client->map(window);
        else client->unmap(window);
        client->sync();
    };
}

// A stage whose desktop shows X windows (Xvfb, GNOME's Xwayland): it waits for windows there, and
// its screen's event is such a window laid over the dialer.
void coverWithAnX11Window(Stage& stage, const std::shared_ptr<e2e::Desktop>& desktop, const Dialer& dialer) {
    stage.waitWindow = [desktop](const std::string& title, bool there) {
        return there ? desktop->waitForWindow(title, 60s).has_value() : desktop->waitWindowGone(title, 30s);
    };
    auto cover = std::make_shared<std::function<void(bool)>>();
    stage.arrange = [desktop, cover, &dialer] {
        if (const auto window = desktop->waitForWindow(dialer.title, 5s)) *cover = x11Cover(desktop->display(), dialer, window->number);
    };
    stage.screen = [cover](const std::string&, bool on) {
        if (*cover) (*cover)(on);
    };
    stage.eventKinds = {"cover"};
}

std::string swayTree(const WaylandSession& session) {
    return session.run({"swaymsg", "-t", "get_tree"}, {}, 10s).out;
}

// ---------------------------------------------------------------------------------------------
// One dialer's run.

struct Line {
    double at;
    std::string text;
};

struct Figures {
    std::string desktop, dialer;
    double minutes = 0;
    int calls = 0, startsExpected = 0, startsInTime = 0, endsExpected = 0, endsInTime = 0, late = 0, missed = 0,
        falseLines = 0;
    double cpuPercent = 0, rssMax = 0, rssEnd = 0;
    std::string events;               // the screen's events played: "cover 2, lock 1"
    std::vector<std::string> notes;   // every false, late and missed line, with its time
    bool ran = false;
    std::string why;
};

Figures figuresOf(const std::string& desktop, const std::string& dialer, const std::string& why = {}) {
    Figures figures;
    figures.desktop = desktop;
    figures.dialer = dialer;
    figures.why = why;
    return figures;
}

enum class Kind { none, initial, start, end };

Kind kindOf(const std::string& line) {
    if (line.starts_with("Initial status")) return Kind::initial;
    if (line.ends_with(" to On Call") || line.ends_with(" to Active") || line.starts_with("Status changed to Dialing")) {
        return Kind::start;
    }
    if (line.ends_with(" to Available") || line.ends_with(" to Idle") || line.starts_with("Status changed to Available")) {
        return Kind::end;
    }
    return Kind::none;
}

// What the page shows, applied as one state.
struct PageState {
    Json style;
    Phase phase = Phase::idle;
    std::string timer;     // the call timer's value for this phase
    bool still = false;    // the timer stands at its value (ended)
    bool rec = false;
    Json toast, tip;
    std::string zoomScreen = "home";
    long zoomClock = 0;    // minutes after midnight of Zoom's Home clock
    bool twelveHours = true;
    bool meeting = false;
};

std::string timeOfDay(long minutes, bool twelveHours) {
    const long h = minutes / 60 % 24;
    const long m = minutes % 60;
    char text[16];
    if (twelveHours) std::snprintf(text, sizeof text, "%ld:%02ld %s", (h + 11) % 12 + 1, m, h < 12 ? "AM" : "PM");
    else std::snprintf(text, sizeof text, "%02ld:%02ld", h, m);
    return text;
}

Json stateOf(const Dialer& dialer, const PageState& p) {
    Json s = p.style;
    if (!p.toast.is_null()) s["toast"] = p.toast;
    if (!p.tip.is_null()) s["tip"] = p.tip;
    const bool timerShown = p.phase == Phase::call || p.phase == Phase::ended;
    if (p.rec && p.phase == Phase::call) s["rec"] = "on";
    if (p.still) s["still"] = "timer,call";
    if (dialer.name == "zoom") {
        const std::string now = timeOfDay(p.zoomClock, p.twelveHours);
        const std::string later = timeOfDay(p.zoomClock + 48, p.twelveHours);
        s["time"] = now;
        s["date"] = "Monday, 14 December";
        s["upcoming"] = later + " - " + timeOfDay(p.zoomClock + 78, p.twelveHours) + " Weekly sync";
        s["sent1"] = timeOfDay(p.zoomClock - 3, p.twelveHours);
        s["sent2"] = timeOfDay(p.zoomClock - 1, p.twelveHours);
        s["sent3"] = now;
        s["later"] = later;
        s["screen"] = p.zoomScreen;
        if (p.meeting && p.phase == Phase::call) s["timer"] = p.timer;
        if (!p.meeting && timerShown) s["call"] = p.timer;
        if (!p.meeting) {
            if (p.phase == Phase::ringing) s["screen"] = "calling";
            if (p.phase == Phase::call) s["screen"] = "phone";
        }
        if (p.phase == Phase::ended) s["screen"] = "ended";
        return s;
    }
    if (timerShown) s["timer"] = p.timer;
    if (dialer.name == "ringcentral") {
        s["call"] = timerShown ? "yes" : p.phase == Phase::ringing ? "ringing" : "no";
        if (p.phase == Phase::ended) s["word"] = dialer.ended;
        return s;
    }
    const std::string word = p.phase == Phase::ringing ? dialer.ringing
                             : p.phase == Phase::call  ? dialer.inCall
                             : p.phase == Phase::ended ? dialer.ended
                                                       : dialer.idle;
    s[dialer.name == "kixie" ? "status" : "state"] = word;
    return s;
}

// Whether the screen shows a call as this dialer's monitor counts one: the state word, or (for
// RingCentral) the timer in its call bar, or (for Zoom) calling, a phone call's or a meeting's timer.
bool showsCall(const Dialer& dialer, const PageState& p) {
    if (dialer.name == "ringcentral") return p.phase == Phase::call || p.phase == Phase::ended;
    if (dialer.name == "zoom") return p.phase == Phase::call || (p.phase == Phase::ringing && !p.meeting);
    return p.phase == Phase::call;
}

class DialerRun {
public:
    DialerRun(Stage& stage, const Dialer& dialer, Schedule schedule, double seconds, fs::path frames, bool samples)
        : stage_(stage),
          dialer_(dialer),
          schedule_(std::move(schedule)),
          seconds_(seconds),
          frames_(std::move(frames)),
          samples_(samples) {}

    Figures play();

private:
    double now() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
    // Shows the state; when what it shows as a call changed, notes when the page showed it.
    void show(const PageState& page);
    void note(bool call);
    // The page as the day begins: idle, in the run's style; Zoom's clock at the day's hour.
    PageState firstPage() const {
        PageState page;
        page.style = schedule_.style;
        page.twelveHours = schedule_.twelveHours;
        page.zoomClock = schedule_.zoomClock;
        return page;
    }
    void player(std::atomic<bool>& stop);
    fs::path framesAt(double at) const;
    void keepFrames(double at, const std::string& line, const std::string& scans);
    Figures judge(const std::vector<Line>& lines) const;

    Stage& stage_;
    const Dialer& dialer_;
    Schedule schedule_;
    double seconds_;
    fs::path frames_;
    bool samples_;
    Clock::time_point start_;
    std::mutex mutex_;
    std::vector<std::pair<double, bool>> shown_;   // when the screen began to show a call, or no call
    bool showing_ = false;
    std::shared_ptr<void> meetingWindow_;
    double callStartedAt_ = 0;
    std::mutex keepingMutex_;
    std::vector<std::future<void>> keeping_;
};

void DialerRun::show(const PageState& page) {
    const int version = stage_.pages->setState(stateOf(dialer_, page));
    const bool call = showsCall(dialer_, page);
    if (call == showing_) return;
    // A meeting's window shows it once it is up (the caller waited for it); a page once it painted.
    if (!(dialer_.name == "zoom" && page.meeting)) stage_.pages->waitShown(version, 5s);
    note(call);
}

void DialerRun::note(bool call) {
    std::lock_guard lock(mutex_);
    if (call == showing_) return;
    shown_.push_back({now(), call});
    showing_ = call;
    if (samples_) keepFrames(now(), call ? "sample: a call shown" : "sample: no call shown", {});
}

void DialerRun::player(std::atomic<bool>& stop) {
    PageState page = firstPage();
    // Everything that happens, in order of time: the call's steps, toasts and tooltips, the screen's
    // events on and off, and Zoom's clock moving on each minute.
    struct Action {
        double at;
        int what;    // 0 step, 1 extra, 2 event on, 3 event off, 4 clock
        std::size_t index;   // into the schedule's steps, extras or events
    };
    std::vector<Action> actions;
    for (std::size_t i = 0; i < schedule_.steps.size(); ++i) actions.push_back({schedule_.steps[i].at, 0, i});
    for (std::size_t i = 0; i < schedule_.extras.size(); ++i) actions.push_back({schedule_.extras[i].at, 1, i});
    for (std::size_t i = 0; i < schedule_.events.size(); ++i) {
        actions.push_back({schedule_.events[i].at, 2, i});
        actions.push_back({schedule_.events[i].until, 3, i});
    }
    if (dialer_.name == "zoom") {
        for (double at = 60; at < seconds_; at += 60) actions.push_back({at, 4, 0});
    }
    std::stable_sort(actions.begin(), actions.end(), [](const Action& a, const Action& b) { return a.at < b.at; });
    int idleScreens = 0;
    for (const Action& action : actions) {
        while (!stop && now() < action.at) std::this_thread::sleep_for(100ms);
        if (stop) return;
        if (action.what == 1) {
            const Extra& extra = schedule_.extras[action.index];
            (extra.key == "toast" ? page.toast : page.tip) = extra.value;
        } else if (action.what == 2 || action.what == 3) {
            stage_.screen(schedule_.events[action.index].kind, action.what == 2);
            continue;
        } else if (action.what == 4) {
            ++page.zoomClock;
        } else {
            const Step& step = schedule_.steps[action.index];
            if (step.phase == Phase::ended) {
                // The timer stands where the call ended.
                const double ran = now() - callStartedAt_;
                const bool zoom = dialer_.name == "zoom";
                long seconds = 0;
                for (std::size_t from = 0; from <= page.timer.size();) {
                    const std::size_t colon = std::min(page.timer.find(':', from), page.timer.size());
                    seconds = seconds * 60 + std::stol(page.timer.substr(from, colon - from));
                    from = colon + 1;
                }
                seconds += static_cast<long>(ran);
                page.timer = clockText(seconds, seconds >= 3600, zoom);
                page.still = true;
                if (page.meeting && meetingWindow_) {
                    meetingWindow_.reset();
                    stage_.waitWindow("Zoom Meeting", false);
                    note(false);   // the meeting ended as its window went
                }
            } else if (step.phase == Phase::call) {
                page.timer = step.timer;
                page.still = false;
                page.rec = step.rec;
                callStartedAt_ = now();
            } else if (step.phase == Phase::idle) {
                page.timer.clear();
                page.still = false;
                page.zoomScreen = ++idleScreens % 2 == 0 ? "chat" : "home";
            }
            page.meeting = step.phase == Phase::idle ? false : step.meeting;
            page.phase = step.phase;
            if (step.phase == Phase::call && step.meeting) {
                // The meeting's window opens; its state (the timer) is there before it.
                stage_.pages->setState(stateOf(dialer_, page));
                {
                    std::lock_guard lock(gStartUp);
                    meetingWindow_ = stage_.open("zoommeeting", "zoom", "zoom-meeting.html", 480, 320);
                    stage_.waitWindow("Zoom Meeting", true);
                }
            }
        }
        show(page);
    }
    while (!stop) std::this_thread::sleep_for(100ms);
}

fs::path DialerRun::framesAt(double at) const {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%s-%06.1fs", stage_.desktop.c_str(), dialer_.name.c_str(), at);
    return frames_ / name;
}

void DialerRun::keepFrames(double at, const std::string& line, const std::string& scans) {
    const fs::path folder = framesAt(at);
    fs::create_directories(folder);
    std::ofstream(folder / "line.txt") << line << "\n";
    std::ofstream(folder / "scans.txt") << scans;
    std::lock_guard lock(keepingMutex_);
    keeping_.push_back(std::async(std::launch::async, [this, folder] {
        for (const char* when : {"then", "3s-on"}) {
            const fs::path out = folder / when;
            fs::create_directories(out);
            ::chmod(out.c_str(), 0777);   // the programs of a Wayland session run as another user
            auto inspect = stage_.run({LINEWARDEN_INSPECT_BINARY, "--dialer=" + dialer_.name, "--out=" + out.string()});
            const auto result = inspect->wait(60s);
            std::ofstream(out / "report.txt") << result.out << result.err;
            std::this_thread::sleep_for(3s);
        }
    }));
}

// The last `scans` scans of what the monitor wrote on standard error.
std::string lastScans(const e2e::ProgramRun& run, int scans) {
    const std::string all = run.errSoFar();
    std::size_t from = all.size();
    for (int seen = 0; seen <= scans && from > 0; ++seen) {
        from = all.rfind("DEBUG: scanElements execution time: ", from - 1);
        if (from == std::string::npos) return all;
    }
    return all.substr(from);
}

Figures DialerRun::play() {
    Figures figures = figuresOf(stage_.desktop, dialer_.name);
    figures.minutes = seconds_ / 60;
    figures.calls = schedule_.calls;
    for (const std::string& kind : stage_.eventKinds) {
        const auto played = std::count_if(schedule_.events.begin(), schedule_.events.end(),
                                          [&](const ScreenEvent& e) { return e.kind == kind; });
        if (played > 0) figures.events += (figures.events.empty() ? "" : ", ") + kind + " " + std::to_string(played);
    }
    const PageState first = firstPage();
    std::shared_ptr<void> browser;
    {
        std::lock_guard lock(gStartUp);
        stage_.pages->setState(stateOf(dialer_, first));
        browser = stage_.open(dialer_.program, dialer_.windowClass, dialer_.page, dialer_.width, dialer_.height);
        if (!browser || !stage_.waitWindow(dialer_.title, true)) {
            figures.why = "the dialer's window did not come up";
            return figures;
        }
        if (stage_.arrange) stage_.arrange();
    }
    auto monitor = stage_.run({e2e::lineWardenBinary(), "--dialer=" + dialer_.name});
    start_ = Clock::now();
    std::atomic<bool> stop{false};
    std::thread playing([&] { player(stop); });
    std::vector<Line> lines;
    double cpuStart = -1;
    double measuredFrom = 0;
    const auto until = start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds_));
    while (Clock::now() < until) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        const auto out = monitor->nextScan(std::max(left, 1ms));
        if (!out) {
            if (!monitor->running()) {
                figures.why = "linewarden ended: " + lastScans(*monitor, 3);
                break;
            }
            continue;
        }
        const double at = now();
        const pid_t process = stage_.processOf(*monitor);
        figures.rssMax = std::max(figures.rssMax, cost::residentMegabytes(process));
        for (const std::string& text : *out) {
            const Kind kind = kindOf(text);
            if (kind == Kind::none) continue;
            lines.push_back({at, text});
            if (cpuStart < 0) {
                cpuStart = monitor->cpuSeconds();
                measuredFrom = at;
            }
            if (kind == Kind::initial) continue;
            // A line no recent change justifies: keep what the monitor sees now.
            bool justified = false;
            {
                std::lock_guard lock(mutex_);
                for (const auto& [when, call] : shown_) {
                    if (call == (kind == Kind::start) && when <= at + 1 &&
                        when >= at - tolerance(dialer_, call) - 6) {
                        justified = true;
                    }
                }
            }
            if (!justified) keepFrames(at, text, lastScans(*monitor, 4));
        }
    }
    const double wall = now() - measuredFrom;
    if (cpuStart >= 0 && wall > 0) figures.cpuPercent = 100.0 * (monitor->cpuSeconds() - cpuStart) / wall;
    figures.rssEnd = cost::residentMegabytes(stage_.processOf(*monitor));
    figures.rssMax = std::max(figures.rssMax, figures.rssEnd);
    stop = true;
    playing.join();
    for (auto& keeping : keeping_) keeping.wait();
    std::ofstream(frames_.parent_path() / "logs" / (stage_.desktop + "-" + dialer_.name + ".log")) << monitor->errSoFar();
    monitor->stop();
    meetingWindow_.reset();
    browser.reset();
    const Figures judged = judge(lines);
    figures.startsExpected = judged.startsExpected;
    figures.startsInTime = judged.startsInTime;
    figures.endsExpected = judged.endsExpected;
    figures.endsInTime = judged.endsInTime;
    figures.late = judged.late;
    figures.missed = judged.missed;
    figures.falseLines = judged.falseLines;
    figures.notes = judged.notes;
    figures.ran = figures.why.empty();
    return figures;
}

// Each change the screen showed is matched with the first line of its kind that came after it:
// within the tolerance it is in time, before the next change late, else missed. Every line left
// over is false; the first line may be the initial one.
Figures DialerRun::judge(const std::vector<Line>& lines) const {
    Figures f;
    std::vector<bool> used(lines.size(), false);
    char note[256];
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        const auto [at, call] = shown_[i];
        const double next = i + 1 < shown_.size() ? shown_[i + 1].first : 1e9;
        (call ? f.startsExpected : f.endsExpected) += 1;
        bool found = false;
        for (std::size_t j = 0; j < lines.size() && !found; ++j) {
            if (used[j] || kindOf(lines[j].text) != (call ? Kind::start : Kind::end) || lines[j].at < at - 1.0) continue;
            if (lines[j].at > next + tolerance(dialer_, !call)) break;
            used[j] = true;
            found = true;
            if (lines[j].at <= at + tolerance(dialer_, call)) {
                (call ? f.startsInTime : f.endsInTime) += 1;
                // Kept while the page had not yet said it showed the change: not needed.
                std::error_code ignored;
                fs::remove_all(framesAt(lines[j].at), ignored);
            } else {
                ++f.late;
                std::snprintf(note, sizeof note, "late at %.1f s (shown at %.1f s): %s", lines[j].at, at, lines[j].text.c_str());
                f.notes.push_back(note);
            }
        }
        if (!found) {
            ++f.missed;
            std::snprintf(note, sizeof note, "missed: the %s shown at %.1f s", call ? "call" : "call's end", at);
            f.notes.push_back(note);
        }
    }
    for (std::size_t j = 0; j < lines.size(); ++j) {
        if (used[j] || (j == 0 && kindOf(lines[j].text) == Kind::initial)) continue;
        ++f.falseLines;
        std::snprintf(note, sizeof note, "FALSE at %.1f s: %s", lines[j].at, lines[j].text.c_str());
        f.notes.push_back(note);
    }
    return f;
}

// ---------------------------------------------------------------------------------------------
// The desktops.

struct Options {
    double x11Minutes = 30, waylandMinutes = 10;
    std::uint32_t seed = 1;
    std::vector<std::string> desktops{"x11", "sway", "gnome"};
    std::vector<std::string> dialers{"kixie", "ringcentral", "trellus", "zoom"};
    bool sideBySide = false;
    ClockPlace clock = ClockPlace::inRegion;
    bool samples = false;
    fs::path results = "soak-results";
};

const Dialer& dialerNamed(const std::string& name) {
    return *std::find_if(kDialers.begin(), kDialers.end(), [&](const Dialer& d) { return d.name == name; });
}

std::uint32_t seedOf(const Options& options, const std::string& desktop, const std::string& dialer) {
    return options.seed * 1000003u + static_cast<std::uint32_t>(std::hash<std::string>{}(desktop + "/" + dialer) & 0xFFFFF);
}

// Runs the dialers side by side, each with the stage `makeStage` gives it.
std::vector<Figures> runDialers(const Options& options, const std::string& desktop, double minutes,
                                const std::function<std::unique_ptr<Stage>(const Dialer&, std::string& why)>& makeStage) {
    std::vector<std::future<Figures>> running;
    for (const std::string& name : options.dialers) {
        running.push_back(std::async(std::launch::async, [&, name] {
            const Dialer& dialer = dialerNamed(name);
            std::string why;
            std::unique_ptr<Stage> stage;
            {
                std::lock_guard lock(gStartUp);
                stage = makeStage(dialer, why);
            }
            if (!stage) return figuresOf(desktop, name, why);
            const double seconds = minutes * 60;
            DialerRun run(*stage, dialer,
                          makeSchedule(dialer, seconds, seedOf(options, desktop, name), stage->eventKinds,
                                       options.clock),
                          seconds, options.results / "frames", options.samples);
            return run.play();
        }));
    }
    std::vector<Figures> all;
    for (auto& one : running) all.push_back(one.get());
    return all;
}

std::vector<Figures> onX11(const Options& options) {
    return runDialers(options, "x11", options.x11Minutes, [](const Dialer& dialer, std::string& why) -> std::unique_ptr<Stage> {
        auto desktop = std::shared_ptr<e2e::Desktop>(e2e::Desktop::start(false, why));
        if (!desktop) return nullptr;
        auto stage = std::make_unique<Stage>();
        stage->desktop = "x11";
        stage->pages = &desktop->pages();
        stage->keep.push_back(desktop);
        stage->open = [desktop](const std::string&, const std::string& windowClass, const std::string& page, int w, int h) {
            return std::shared_ptr<void>(desktop->openBrowser(windowClass, page, w, h));
        };
        coverWithAnX11Window(*stage, desktop, dialer);
        const std::string display = desktop->display();
        stage->run = [display](const std::vector<std::string>& argv) {
            std::vector<std::string> args{"-u", "WAYLAND_DISPLAY", "DISPLAY=" + display};
            args.insert(args.end(), argv.begin(), argv.end());
            args.insert(args.begin(), "/usr/bin/env");
            return std::make_unique<e2e::ProgramRun>(args);
        };
        stage->processOf = [](const e2e::ProgramRun& run) { return run.pid(); };
        return stage;
    });
}

std::vector<Figures> onSway(const Options& options) {
    return runDialers(options, "sway", options.waylandMinutes, [](const Dialer& dialer, std::string& why) -> std::unique_ptr<Stage> {
        auto session = std::shared_ptr<WaylandSession>(WaylandSession::start(why));
        if (!session) return nullptr;
        const bool zoom = dialer.name == "zoom";
        auto sway = std::shared_ptr<desktop_test::ChildProcess>(desktop_test::startSway(*session, why, 1280, 800, zoom));
        auto pages = std::shared_ptr<e2e::PageServer>(e2e::PageServer::start(E2E_PAGES_DIR));
        if (!sway || !pages) return nullptr;
        auto stage = std::make_unique<Stage>();
        stage->desktop = "sway";
        stage->pages = pages.get();
        stage->keep = {session, sway, pages};   // (in this order: they go last first)
        stage->open = [session, pages, zoom](const std::string& program, const std::string& windowClass,
                                             const std::string& page, int w, int h) {
            return std::shared_ptr<void>(WaylandBrowser::start(*session, program, pages->url(page), w, h, !zoom,
                                                               zoom ? windowClass : std::string()));
        };
        stage->waitWindow = [session](const std::string& title, bool there) {
            const std::string named = "\"name\": \"" + title + "\"";
            return desktop_test::waitUntil(
                [&] { return (swayTree(*session).find(named) != std::string::npos) == there; }, 60s);
        };
        const auto swaymsg = [session](const std::string& command) { session->run({"swaymsg", command}, {}, 10s); };
        auto inbox = std::make_shared<std::shared_ptr<void>>();
        const int coverX = 20 + (dialer.name == "trellus" ? dialer.width - 300 : 10);
        stage->arrange = [session, pages, swaymsg, inbox, &dialer] {
            swaymsg("[title=\"^" + dialer.title + "$\"] floating enable, move position 20 20");
            *inbox = std::shared_ptr<void>(WaylandBrowser::start(*session, "chromium", pages->url("inbox.html"), 300, 200));
            desktop_test::waitUntil([&] { return swayTree(*session).find("\"name\": \"Inbox\"") != std::string::npos; }, 60s);
            swaymsg("[title=\"^Inbox$\"] move position 800 400");
        };
        auto locker = std::make_shared<std::unique_ptr<desktop_test::ChildProcess>>();
        stage->screen = [session, swaymsg, locker, coverX](const std::string& kind, bool on) {
            if (kind == "cover") {
                swaymsg(on ? "[title=\"^Inbox$\"] move position " + std::to_string(coverX) + " 30"
                           : std::string("[title=\"^Inbox$\"] move position 800 400"));
            } else if (kind == "workspace") {
                swaymsg(on ? "workspace 2" : "workspace 1");
            } else if (on) {
                *locker = session->launch({"swaylock"});
            } else if (*locker) {
                // The person's password stood in for: swaylock unlocks and ends on SIGUSR1.
                ::kill(WaylandSession::launchedProcess((*locker)->pid()), SIGUSR1);
                desktop_test::waitUntil([&] { return session->processesOf("swaylock").empty(); });
                locker->reset();
            }
        };
        stage->eventKinds = {"cover", "lock", "workspace"};
        stage->run = [session](const std::vector<std::string>& argv) {
            return std::make_unique<e2e::ProgramRun>(session->commandInside(argv));
        };
        stage->processOf = [](const e2e::ProgramRun& run) { return WaylandSession::launchedProcess(run.pid()); };
        return stage;
    });
}

std::vector<Figures> onGnome(const Options& options) {
    std::string whyNot;
    auto session = std::shared_ptr<WaylandSession>(WaylandSession::start(whyNot));
    auto gnome = session ? std::shared_ptr<desktop_test::GnomeSession>(desktop_test::GnomeSession::start(*session, whyNot))
                         : nullptr;
    if (!gnome) {
        std::vector<Figures> none;
        for (const auto& name : options.dialers) none.push_back(figuresOf("gnome", name, whyNot));
        return none;
    }
    return runDialers(options, "gnome", options.waylandMinutes, [&](const Dialer& dialer, std::string& why) -> std::unique_ptr<Stage> {
        auto desktop = std::shared_ptr<e2e::Desktop>(e2e::Desktop::attach(gnome->display(), why));
        if (!desktop) return nullptr;
        auto stage = std::make_unique<Stage>();
        stage->desktop = "gnome";
        stage->pages = &desktop->pages();
        stage->keep.push_back(desktop);
        stage->open = [session, desktop](const std::string& program, const std::string& windowClass, const std::string& page,
                                         int w, int h) {
            return std::shared_ptr<void>(
                WaylandBrowser::start(*session, program, desktop->pages().url(page), w, h, false, windowClass));
        };
        coverWithAnX11Window(*stage, desktop, dialer);
        stage->run = [session](const std::vector<std::string>& argv) {
            return std::make_unique<e2e::ProgramRun>(session->commandInside(argv));
        };
        stage->processOf = [](const e2e::ProgramRun& run) { return WaylandSession::launchedProcess(run.pid()); };
        return stage;
    });
}

// ---------------------------------------------------------------------------------------------

std::string table(const std::vector<Figures>& all, const Options& options) {
    std::ostringstream out;
    char row[512];
    out << "soak: seed " << options.seed << "; X11 " << options.x11Minutes << " min, sway and GNOME "
        << options.waylandMinutes << " min per dialer\n\n";
    std::snprintf(row, sizeof row, "%-7s %-12s %6s %5s %9s %9s %5s %7s %6s %8s %8s %7s  %s\n", "desktop", "dialer",
                  "min", "calls", "starts", "ends", "late", "missed", "FALSE", "cpu %", "RSS max", "RSS end",
                  "screen events");
    out << row;
    int falseLines = 0, missed = 0;
    for (const Figures& f : all) {
        if (!f.ran) {
            std::snprintf(row, sizeof row, "%-7s %-12s did not run: %s\n", f.desktop.c_str(), f.dialer.c_str(), f.why.c_str());
            out << row;
            continue;
        }
        const std::string starts = std::to_string(f.startsInTime) + "/" + std::to_string(f.startsExpected);
        const std::string ends = std::to_string(f.endsInTime) + "/" + std::to_string(f.endsExpected);
        std::snprintf(row, sizeof row, "%-7s %-12s %6.1f %5d %9s %9s %5d %7d %6d %8.3f %8.1f %7.1f  %s\n",
                      f.desktop.c_str(), f.dialer.c_str(), f.minutes, f.calls, starts.c_str(), ends.c_str(), f.late,
                      f.missed, f.falseLines, f.cpuPercent, f.rssMax, f.rssEnd, f.events.c_str());
        out << row;
        falseLines += f.falseLines;
        missed += f.missed;
    }
    out << "\nstarts, ends: reported in time / shown (within the dialer's scans and debounce of the change, plus 4 s);\n"
           "late: reported after that; FALSE: status lines that no change of the screen justified;\n"
           "cpu %: linewarden's utime+stime over the wall time from its first status line, as a share of one core;\n"
           "RSS in MB; screen events: a window laid over the region read, the screen locked, another workspace.\n";
    for (const Figures& f : all) {
        for (const std::string& note : f.notes) out << f.desktop << " " << f.dialer << ": " << note << "\n";
    }
    out << "\ntotal: " << falseLines << " false lines, " << missed << " changes missed\n";
    return out.str();
}

int usage() {
    std::cerr << "usage: soak [--minutes N] [--x11-minutes N] [--wayland-minutes N] [--seed N]\n"
                 "            [--desktops x11,sway,gnome] [--dialers kixie,ringcentral,trellus,zoom]\n"
                 "            [--side-by-side] [--no-clock] [--ringcentral-clock-in-band] [--samples] [--results DIR]\n"
                 "  --minutes N      every run N minutes (a short run to try it: --minutes 2)\n"
                 "  --side-by-side   the desktops at once instead of one after another\n"
                 "  --no-clock       no agent-session timer in the region the browser dialers read\n"
                 "  --ringcentral-clock-in-band\n"
                 "                   RingCentral's agent-session timer in the band it reads (under it by default)\n"
                 "  --samples        keep what the monitor sees at every change too, to look at the pages\n";
    return 2;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--minutes") options.x11Minutes = options.waylandMinutes = std::atof(value().c_str());
        else if (arg == "--x11-minutes") options.x11Minutes = std::atof(value().c_str());
        else if (arg == "--wayland-minutes") options.waylandMinutes = std::atof(value().c_str());
        else if (arg == "--seed") options.seed = static_cast<std::uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
        else if (arg == "--desktops") options.desktops = split(value());
        else if (arg == "--dialers") options.dialers = split(value());
        else if (arg == "--side-by-side") options.sideBySide = true;
        else if (arg == "--no-clock") options.clock = ClockPlace::none;
        else if (arg == "--ringcentral-clock-in-band") options.clock = ClockPlace::inRingCentralBand;
        else if (arg == "--samples") options.samples = true;
        else if (arg == "--results") options.results = value();
        else return usage();
    }
    for (const auto& name : options.dialers) {
        if (std::none_of(kDialers.begin(), kDialers.end(), [&](const Dialer& d) { return d.name == name; })) return usage();
    }
    if (options.x11Minutes <= 0 || options.waylandMinutes <= 0) return usage();
    fs::create_directories(options.results / "frames");
    fs::create_directories(options.results / "logs");
    ::chmod((options.results / "frames").c_str(), 0777);
    options.results = fs::absolute(options.results);

    std::vector<Figures> all;
    std::vector<std::future<std::vector<Figures>>> desktops;
    for (const std::string& desktop : options.desktops) {
        const auto run = [&options, desktop] {
            std::cerr << "soak: " + desktop + "...\n";   // one write: the desktops may start at once
            if (desktop == "x11") return onX11(options);
            if (desktop == "sway") return onSway(options);
            if (desktop == "gnome") return onGnome(options);
            return std::vector<Figures>{};
        };
        desktops.push_back(std::async(options.sideBySide ? std::launch::async : std::launch::deferred, run));
        if (!options.sideBySide) {
            const auto figures = desktops.back().get();
            all.insert(all.end(), figures.begin(), figures.end());
            desktops.pop_back();
        }
    }
    for (auto& desktop : desktops) {
        const auto figures = desktop.get();
        all.insert(all.end(), figures.begin(), figures.end());
    }
    const std::string report = table(all, options);
    std::cout << report;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::gmtime(&now));
    std::ofstream(options.results / ("soak-" + std::string(stamp) + ".txt")) << report;
    const bool clean = std::all_of(all.begin(), all.end(), [](const Figures& f) { return f.ran && f.falseLines == 0 && f.missed == 0; });
    return clean ? 0 : 1;
}

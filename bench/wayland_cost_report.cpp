// What watching Kixie in Brave costs on a Wayland desktop beside an X11 one, in one run:
//   - the window listing (the window list of the desktop): its first call in a fresh process and
//     the median of repeated calls;
//   - scan times of a changed and of an unchanged screen, and in a call while its timer ticks
//     (median, 95th percentile, CPU), with the production monitor class;
//   - the production `linewarden` process watching the idle dialer, and the dialer in a call:
//     share of one core, its CPU time per scan (everything it did while watching, divided by its
//     scans), RSS.
// X11: chromium disguised by its window class on a private Xvfb. Wayland: a headless sway in a
// private session with a native-Wayland chromium called brave, the measuring done by this program
// run again inside the session (`--inside`), where the accessibility bus and the process ids are.
// Run by `scripts/cost-report.sh --wayland [SECONDS]`; `wayland_cost_report [SECONDS [LINEWARDEN]]`
// watches the given `linewarden` program instead of this build's (an older build's, to compare).

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/EndToEnd.h"
#include "linewarden/app/Applications.h"
#include "linewarden/monitors/KixieMonitor.h"
#include "platform/LinuxDesktop.h"
#include "support/WaylandSession.h"

#include "CostMeasures.h"

namespace {

using cost::cpuSeconds;
using cost::quantile;
using cost::residentMegabytes;
using cost::showAndSettle;
using cost::threadCpuMilliseconds;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kListings = 50;
constexpr int kChangedScans = 15;
constexpr int kUnchangedScans = 100;
// Between repeated listings and unchanged scans, as the monitor's scans are seconds apart: what a
// desktop keeps for a moment (sway's tree, for the scan that asked for it) does not carry over.
constexpr auto kPause = 150ms;
// Scans in a call, each after a pause in which its timer ticked.
constexpr int kCallScans = 20;
constexpr auto kCallPause = 1000ms;
const nlohmann::json kIdle{{"status", "Available"}};
const nlohmann::json kCall{{"status", "On Call"}, {"timer", "0:05"}};

class NullConsole final : public platform::Console {
public:
    void out(std::string_view) override {}
    void flushOut() override {}
    void err(std::string_view) override {}
};

double millisecondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The in-process figures, as name-value lines (what `--inside` hands out).
using Figures = std::vector<std::pair<std::string, double>>;

// Listing and scans on the desktop of this process, once `windowUp` has seen the Kixie window by
// other means (so that the first listing is timed with the window there).
Figures measure(const std::string& display, e2e::PageServer& pages, const std::function<bool()>& windowUp) {
    if (!windowUp()) return {};
    NullConsole quiet;
    auto desktop = platform::LinuxDesktop::open(quiet, linewarden::knownApplications(), display);
    auto& platform = desktop->platform();
    const auto listed = [&] {
        for (const auto& entry : platform.windowList.onScreenWindows().value_or(std::vector<platform::WindowListEntry>{})) {
            if (entry.windowName == "Kixie PowerCall") return true;
        }
        return false;
    };
    Figures figures;
    bool found = false;
    figures.push_back({"listing first ms", millisecondsOf([&] { found = listed(); })});
    if (!found) return {};
    std::vector<double> listings;
    for (int i = 0; i < kListings; ++i) {
        std::this_thread::sleep_for(kPause);
        listings.push_back(millisecondsOf([&] { listed(); }));
    }
    figures.push_back({"listing repeated ms", quantile(listings, 0.5)});

    showAndSettle(pages, platform, {{"status", "Available"}}, 10s);
    linewarden::KixieMonitor monitor(platform, "com.brave.Browser");
    if (!monitor.findKixieWindow()) return {};
    std::vector<double> wall;
    std::vector<double> cpu;
    const auto timed = [&](bool changed) {
        wall.clear();
        cpu.clear();
        const int scans = changed ? kChangedScans : kUnchangedScans;
        for (int i = 0; i < scans; ++i) {
            if (changed) {
                nlohmann::json state{{"status", i % 2 == 0 ? "On Call" : "Available"}, {"note", "#" + std::to_string(i)}};
                showAndSettle(pages, platform, state, 10s);
            } else {
                std::this_thread::sleep_for(kPause);
            }
            const double cpuStart = threadCpuMilliseconds();
            wall.push_back(millisecondsOf([&] { monitor.scanElements(false); }));
            cpu.push_back(threadCpuMilliseconds() - cpuStart);
        }
    };
    timed(true);
    figures.push_back({"changed scan median ms", quantile(wall, 0.5)});
    figures.push_back({"changed scan p95 ms", quantile(wall, 0.95)});
    figures.push_back({"changed scan cpu ms", quantile(cpu, 0.5)});
    showAndSettle(pages, platform, kIdle, 10s);
    monitor.scanElements(false);
    timed(false);
    figures.push_back({"unchanged scan median ms", quantile(wall, 0.5)});
    figures.push_back({"unchanged scan p95 ms", quantile(wall, 0.95)});
    figures.push_back({"unchanged scan cpu ms", quantile(cpu, 0.5)});
    pages.waitShown(pages.setState(kCall), 10s);
    monitor.scanElements(false);
    wall.clear();
    cpu.clear();
    for (int i = 0; i < kCallScans; ++i) {
        std::this_thread::sleep_for(kCallPause);
        const double cpuStart = threadCpuMilliseconds();
        wall.push_back(millisecondsOf([&] { monitor.scanElements(false); }));
        cpu.push_back(threadCpuMilliseconds() - cpuStart);
    }
    figures.push_back({"in-call scan median ms", quantile(wall, 0.5)});
    figures.push_back({"in-call scan p95 ms", quantile(wall, 0.95)});
    figures.push_back({"in-call scan cpu ms", quantile(cpu, 0.5)});
    pages.waitShown(pages.setState(kIdle), 10s);
    return figures;
}

// The production monitor watching the dialer for `seconds` after its first status line; `pid`
// names the process to measure (on Wayland the program inside, not nsenter); `what` names the
// figures.
void watch(e2e::ProgramRun& run, const std::function<pid_t()>& pid, int seconds, const std::string& what,
           Figures& figures) {
    for (int scan = 0; scan < 5; ++scan) {
        const auto out = run.nextScan(30s);
        if (!out || !out->empty()) break;
    }
    const pid_t measured = pid();
    const double cpuBefore = cpuSeconds(measured);
    const auto start = Clock::now();
    const auto until = start + std::chrono::seconds(seconds);
    int scans = 0;
    while (Clock::now() < until) {
        const auto line =
            run.nextErrLine(std::max(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()), 1ms));
        if (line && line->starts_with("DEBUG: scanElements execution time: ")) ++scans;
    }
    const double cpu = cpuSeconds(measured) - cpuBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    figures.push_back({what + " % of core", 100.0 * cpu / wall});
    figures.push_back({what + " cpu ms per scan", scans > 0 ? 1000.0 * cpu / scans : 0.0});
    figures.push_back({what + " RSS MB", residentMegabytes(measured)});
    run.stop();
}

// The process a launcher (nsenter) started, as seen from outside.
pid_t childOf(pid_t launcher) {
    std::ifstream children("/proc/" + std::to_string(launcher) + "/task/" + std::to_string(launcher) + "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

// Measures inside the session, then keeps serving the page: idle until told (SIGUSR1) to show
// the call, which it answers with "call".
int inside() {
    sigset_t told;
    sigemptyset(&told);
    sigaddset(&told, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &told, nullptr);
    auto pages = e2e::PageServer::start(E2E_PAGES_DIR);
    if (!pages) return 1;
    pages->setState(kIdle);
    std::cout << pages->url("kixie.html") << std::endl;   // the browser is started from outside
    const auto swayShows = [] {
        return desktop_test::waitUntil(
            [] { return std::system("swaymsg -t get_tree | grep -q '\"Kixie PowerCall\"'") == 0; }, 60s);
    };
    for (const auto& [name, value] : measure({}, *pages, swayShows)) std::cout << name << "=" << value << std::endl;
    std::cout << "measured" << std::endl;
    int signal = 0;
    sigwait(&told, &signal);
    pages->waitShown(pages->setState(kCall), 10s);
    std::cout << "call" << std::endl;
    sigwait(&told, &signal);
    return 0;
}

Figures x11Figures(int seconds, const std::string& linewarden) {
    std::string why;
    auto desktop = e2e::Desktop::start(false, why);
    if (!desktop) {
        std::cerr << "wayland_cost_report: " << why << "\n";
        return {};
    }
    desktop->pages().setState({{"status", "Available"}});
    auto browser = desktop->openBrowser("Brave-browser", "kixie.html", 400, 600);
    Figures figures = measure(desktop->display(), desktop->pages(),
                              [&] { return desktop->waitForWindow("Kixie PowerCall", 60s).has_value(); });
    for (const auto& [state, what] : {std::pair{kIdle, "idle, watching"}, std::pair{kCall, "in a call, watching"}}) {
        desktop->pages().setState(state);
        e2e::ProgramRun run(linewarden, {"--dialer=kixie"}, desktop->display());
        watch(run, [&] { return run.pid(); }, seconds, what, figures);
    }
    return figures;
}

Figures waylandFigures(const std::string& self, int seconds, const std::string& linewarden) {
    std::string why;
    auto session = desktop_test::WaylandSession::start(why);
    auto sway = session ? desktop_test::startSway(*session, why) : nullptr;
    if (!sway) {
        std::cerr << "wayland_cost_report: " << why << "\n";
        return {};
    }
    const auto line = session->commandInside({self, "--inside"});
    test_support::ChildProcess measuring(line.front(), {line.begin() + 1, line.end()});
    const auto url = measuring.readOutLine(30s);
    if (!url) return {};
    auto browser = desktop_test::WaylandBrowser::start(*session, "brave", *url, 400, 600);
    Figures figures;
    while (auto figure = measuring.readOutLine(600s)) {
        if (*figure == "measured") break;
        const auto equals = figure->find('=');
        if (equals != std::string::npos) figures.push_back({figure->substr(0, equals), std::stod(figure->substr(equals + 1))});
    }
    if (figures.empty()) return {};
    // The watched runs show the page as the measuring process serves it: idle, then in a call.
    for (const char* what : {"idle, watching", "in a call, watching"}) {
        e2e::ProgramRun run(session->commandInside({linewarden, "--dialer=kixie"}));
        watch(run, [&] { return childOf(run.pid()); }, seconds, what, figures);
        if (std::string(what) == "in a call, watching") break;
        kill(childOf(measuring.pid()), SIGUSR1);
        if (measuring.readOutLine(30s) != "call") return {};
    }
    kill(childOf(measuring.pid()), SIGUSR1);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--inside") return inside();
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const std::string linewarden = argc > 2 ? argv[2] : e2e::lineWardenBinary();
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
    std::cerr << "wayland_cost_report: X11...\n";
    const Figures x11 = x11Figures(seconds, linewarden);
    std::cerr << "wayland_cost_report: Wayland (sway)...\n";
    const Figures wayland = waylandFigures(self, seconds, linewarden);
    std::printf("Kixie in Brave, 400x600 points          X11 (Xvfb)   Wayland (sway)\n");
    for (std::size_t i = 0; i < std::max(x11.size(), wayland.size()); ++i) {
        const std::string& name = i < x11.size() ? x11[i].first : wayland[i].first;
        std::printf("%-40s %-12.3f %.3f\n", name.c_str(), i < x11.size() ? x11[i].second : 0.0,
                    i < wayland.size() ? wayland[i].second : 0.0);
    }
    std::printf("\nlisting: the window list with the dialer in it; first: the first call of a fresh process.\n"
                "in-call scans: %d, each after a pause of %d ms in which the call timer ticked.\n"
                "watching and RSS: the linewarden process over %d s watching the idle dialer (a scan every 3 s),\n"
                "and the dialer in a call.\n",
                kCallScans, static_cast<int>(kCallPause.count()), seconds);
    return x11.empty() || wayland.empty() ? 1 : 0;
}

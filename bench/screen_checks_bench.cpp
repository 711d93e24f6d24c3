// What a scan on sway pays to know whether the person sees the dialer's window: whether a screen
// locker runs (asked before every capture), and what lies over the part that is read, from sway's
// tree (a real reply of sway 1.7: a tabbed container, a floating window over part of it, a
// workspace not shown, two outputs). Listing /proc with every process's name, what the watch
// avoids, is measured beside it.

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/ProgramWatch.h"
#include "platform/linux/wayland/SwayTree.h"

namespace {

std::string seed(const std::string& name) {
    std::ifstream file(std::string(LINEWARDEN_FUZZ_CORPUS_DIR) + "/sway_tree/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// As the monitor asks: the same watch, again and again (here without the scan's pause between).
void BM_LockerRunning(benchmark::State& state) {
    platform::ProgramWatch watch({"swaylock", "gtklock", "waylock", "hyprlock"});
    watch.running();   // the first look reads every name
    for (auto _ : state) benchmark::DoNotOptimize(watch.running());
}
BENCHMARK(BM_LockerRunning);

// What the watch saves: every process listed, and each one's name read.
void BM_EveryProcessName(benchmark::State& state) {
    for (auto _ : state) {
        DIR* folder = ::opendir("/proc");
        int named = 0;
        while (const dirent* entry = ::readdir(folder)) {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
            const int fd = ::open(("/proc/" + std::string(entry->d_name) + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
            char name[64];
            if (fd >= 0 && ::read(fd, name, sizeof name) > 0) ++named;
            if (fd >= 0) ::close(fd);
        }
        ::closedir(folder);
        benchmark::DoNotOptimize(named);
    }
}
BENCHMARK(BM_EveryProcessName);

// What lies over a dialer's state (the top left of the shown tab), and over a window not shown.
void BM_SightOfAWindow(benchmark::State& state) {
    const auto tree = platform::wayland::parseSwayTree(seed("covered.json"));
    const platform::wayland::SwayView* shown = nullptr;
    for (const auto& view : tree->views) {
        if (view.title == "Red") shown = &view;
    }
    for (auto _ : state) benchmark::DoNotOptimize(platform::wayland::sightOf(*tree, *shown, {2, 27, 150, 100}));
}
BENCHMARK(BM_SightOfAWindow);

// Reading a reply whose text changed (an unchanged one is not read again).
void BM_ParseSwayTree(benchmark::State& state) {
    const std::string text = seed("covered.json");
    for (auto _ : state) benchmark::DoNotOptimize(platform::wayland::parseSwayTree(text));
}
BENCHMARK(BM_ParseSwayTree);

}  // namespace

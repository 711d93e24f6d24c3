// Text recognition with the Tesseract backend on typical regions, per monitor profile: a Kixie
// crop (300x200), a RingCentral band (1600x150), a Trellus corner (400x200), a small Zoom call
// window (480x360 points, 960x720 pixels) and a large Zoom meeting window (1280x800 points,
// 2560x1600 pixels); a view's first image and its next one a second later, read line by line (a
// Kixie pill's ticking timer, an 800x600 Zoom meeting's timer over moving video); the look at
// where the meeting's next image changed, without reading; and the start of an engine. Memory:
// the process's peak resident size and what one more engine adds.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "linewarden/capture/RecognitionProfiles.h"
#include "platform/linux/ocr/ImageFile.h"
#include "platform/linux/ocr/TesseractRecognizer.h"
#include "platform/linux/ocr/ViewMemory.h"

namespace {

using namespace platform;

const std::filesystem::path kFixtures =
    std::filesystem::path(LINEWARDEN_CORPUS_DIR) / "fixtures";

Image fixture(const std::string& name) { return tess::readImageFile((kFixtures / name).string()).value_or(Image()); }

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void recognise(benchmark::State& state, const std::string& file, const RecognitionSettings& settings) {
    const Image image = fixture(file);
    if (image.width() == 0) {
        state.SkipWithError("fixture missing");
        return;
    }
    // Nothing remembered: every iteration is a first reading of the image.
    tess::TesseractRecognizer recognizer(0);
    std::size_t lines = recognizer.recognize(image, settings).observations.size();   // starts the engine
    for (auto _ : state) {
        auto outcome = recognizer.recognize(image, settings);
        lines = outcome.observations.size();
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["peak_MB"] = peakResidentMegabytes();
}

// The same image again with the engine's answers remembered: what a screen that comes back costs.
void recogniseAgain(benchmark::State& state, const std::string& file, const RecognitionSettings& settings) {
    const Image image = fixture(file);
    if (image.width() == 0) {
        state.SkipWithError("fixture missing");
        return;
    }
    tess::TesseractRecognizer recognizer;
    recognizer.recognize(image, settings);
    for (auto _ : state) benchmark::DoNotOptimize(recognizer.recognize(image, settings));
}

void BM_Recognise_Kixie(benchmark::State& state) {
    recognise(state, "kixie-on-call-dark.png", linewarden::kixieRecognitionSettings());
}
void BM_Recognise_Trellus(benchmark::State& state) {
    recognise(state, "trellus-active-caps.png", linewarden::trellusRecognitionSettings());
}
void BM_Recognise_RingCentralAccurate(benchmark::State& state) {
    recognise(state, "ringcentral-timer-band.png", linewarden::ringCentralRecognitionSettings(RecognitionLevel::accurate));
}
void BM_Recognise_RingCentralFast(benchmark::State& state) {
    recognise(state, "ringcentral-timer-band.png", linewarden::ringCentralRecognitionSettings(RecognitionLevel::fast));
}
void BM_Recognise_ZoomSmallWindow(benchmark::State& state) {
    recognise(state, "zoom-banner-light.png", linewarden::zoomRecognitionSettings());
}
void BM_Recognise_ZoomLargeWindow(benchmark::State& state) {
    recognise(state, "zoom-meeting-dark.png", linewarden::zoomRecognitionSettings());
}
void BM_RecogniseAgain_Kixie(benchmark::State& state) {
    recogniseAgain(state, "kixie-on-call-dark.png", linewarden::kixieRecognitionSettings());
}

// A view's first image (a whole reading, and what the next reading builds on) and its next image
// a second later (the call timer ticked), read line by line: what a scan in a call costs the
// recogniser. The engine's answers are not remembered.
void readView(benchmark::State& state, const std::string& first, const std::string& next,
              const RecognitionSettings& settings, bool readNext) {
    const Image before = fixture(first);
    const Image after = fixture(next);
    if (before.width() == 0 || after.width() == 0) {
        state.SkipWithError("fixture missing");
        return;
    }
    tess::TesseractRecognizer recognizer(0);
    recognizer.recognize(before, settings);   // starts the engine
    std::uint64_t view = 0;
    for (auto _ : state) {
        if (readNext) state.PauseTiming();
        benchmark::DoNotOptimize(recognizer.recognizeView(before, settings, {++view, std::nullopt}));
        if (!readNext) continue;
        state.ResumeTiming();
        benchmark::DoNotOptimize(recognizer.recognizeView(after, settings, {view, std::nullopt}));
    }
}
void BM_FirstImageOfAView_Kixie(benchmark::State& state) {
    readView(state, "kixie-on-call-0-11.png", "kixie-on-call-0-12.png", linewarden::kixieRecognitionSettings(), false);
}
void BM_NextImageOfAView_Kixie(benchmark::State& state) {
    readView(state, "kixie-on-call-0-11.png", "kixie-on-call-0-12.png", linewarden::kixieRecognitionSettings(), true);
}
// The timer ticking on in a view that has shown all its digits: the time is spelt from known
// glyphs, as it is most seconds of a call.
void BM_NextTickOfAView_Kixie(benchmark::State& state) {
    const Image frames[2] = {fixture("kixie-on-call-0-11.png"), fixture("kixie-on-call-0-12.png")};
    if (frames[0].width() == 0 || frames[1].width() == 0) {
        state.SkipWithError("fixture missing");
        return;
    }
    const auto settings = linewarden::kixieRecognitionSettings();
    tess::TesseractRecognizer recognizer(0);
    recognizer.recognizeView(frames[0], settings, {1, std::nullopt});
    recognizer.recognizeView(frames[1], settings, {1, std::nullopt});
    int next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(recognizer.recognizeView(frames[next], settings, {1, std::nullopt}));
        next = 1 - next;
    }
}
void BM_FirstImageOfAView_ZoomMeeting(benchmark::State& state) {
    readView(state, "zoom-meeting-00-43.png", "zoom-meeting-00-44.png", linewarden::zoomRecognitionSettings(), false);
}
void BM_NextImageOfAView_ZoomMeeting(benchmark::State& state) {
    readView(state, "zoom-meeting-00-43.png", "zoom-meeting-00-44.png", linewarden::zoomRecognitionSettings(), true);
}
// Where the next image of the meeting differs from the one before, without reading: the look a
// meeting's every scan pays before it reads anything (each frame's video moved all over it).
void BM_ChangesOfAView_ZoomMeeting(benchmark::State& state) {
    const Image frames[2] = {fixture("zoom-meeting-00-43.png"), fixture("zoom-meeting-00-44.png")};
    if (frames[0].width() == 0 || frames[1].width() == 0) {
        state.SkipWithError("fixture missing");
        return;
    }
    tess::PixelChanges changes(frames[0], 2);
    int next = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(changes.update(frames[next], std::nullopt));
        next = 1 - next;
    }
}
void BM_Recognise_ZoomMeeting(benchmark::State& state) {
    recognise(state, "zoom-meeting-00-43.png", linewarden::zoomRecognitionSettings());
}
void BM_Recognise_KixieTimer(benchmark::State& state) {
    recognise(state, "kixie-on-call-0-11.png", linewarden::kixieRecognitionSettings());
}

// A fresh recogniser's first recognition of a tiny blank image: almost all of it is the engine's
// start. `engine_MB` is the resident memory the first engine of the process added (later ones
// reuse what their predecessors freed); registered first for that reason.
void BM_EngineStart(benchmark::State& state) {
    const Image blank(16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 255));
    double added = 0;
    for (auto _ : state) {
        const double before = residentMegabytes();
        tess::TesseractRecognizer recognizer;
        benchmark::DoNotOptimize(recognizer.recognize(blank, linewarden::kixieRecognitionSettings()));
        added = std::max(added, residentMegabytes() - before);
    }
    state.counters["engine_MB"] = added;
}

BENCHMARK(BM_EngineStart)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Recognise_Kixie)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recognise_Trellus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recognise_RingCentralAccurate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recognise_RingCentralFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recognise_ZoomSmallWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recognise_ZoomLargeWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecogniseAgain_Kixie)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recognise_KixieTimer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstImageOfAView_Kixie)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextImageOfAView_Kixie)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextTickOfAView_Kixie)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recognise_ZoomMeeting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangesOfAView_ZoomMeeting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstImageOfAView_ZoomMeeting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextImageOfAView_ZoomMeeting)->Unit(benchmark::kMillisecond);

}  // namespace

// Whether reading only what changed reads what a whole reading reads, measured on real frames.
//
//   reading_agreement capture DIR [SEQUENCE]
//                                   shows every page of the corpus (its cases and its style sweep) in
//                                   chromium windows on a private Xvfb, one window per dialer and
//                                   window size loading the cases in turn; a case with a call timer is
//                                   shown again with the timer a second on, three times. Then the
//                                   corpus's call sequences (a state word, a timer's digits, a toast,
//                                   the page a pixel off, its style, changing during a call; one
//                                   window each), the live dialer pages in and out of calls with
//                                   their timers ticking, and a Zoom meeting whose timer ticks over
//                                   moving video, a frame a second. Writes each frame's region, as
//                                   the dialer's monitor cuts it, as a PNG file and lists them in
//                                   DIR/frames.json; only the sequences whose names hold SEQUENCE,
//                                   when given.
//   reading_agreement agree DIR [SEQUENCE]
//                                   reads each sequence's frames in order line by line, building on
//                                   the frame before (one view per sequence), and whole, and counts
//                                   the frames where the verdicts agree (and, where they do not, a
//                                   call ended or kept by line), and those whose reading by line
//                                   keeps a word of an earlier frame or reads a time wrong
//                                   (corpus::departures); only the sequences whose names hold
//                                   SEQUENCE, when given.
//   reading_agreement lines DIR [SEQUENCE]
//                                   the same, printing first each frame's reading line by line: two
//                                   builds that read the frames alike print the same.
//   reading_agreement read DIR      prints what the recogniser reads in each frame alone, line by
//                                   line with boxes and confidences: two builds that read the frames
//                                   alike print the same.
//
// Not part of the test suite: the frames are captured once and read by any build.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corpus_frames.h"
#include "e2e/EndToEnd.h"
#include "linewarden/app/Applications.h"
#include "platform/LinuxDesktop.h"
#include "platform/linux/ocr/ImageFile.h"
#include "platform/linux/ocr/TesseractRecognizer.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kCorpusDirectory = LINEWARDEN_CORPUS_DIR;

// One frame on disk: the region a dialer's monitor reads, from one window of a sequence.
struct Frame {
    std::string file;       // relative to DIR
    std::string sequence;   // frames of one window, in the order they were shown
    std::string name;       // the case or state shown
    corpus::Dialer dialer = corpus::Dialer::kixie;
    bool inCall = false;
    std::vector<std::string> shows;   // the words that change from frame to frame it shows, when known
};

std::optional<corpus::Dialer> dialerNamed(const std::string& name) {
    for (const auto d : {corpus::Dialer::kixie, corpus::Dialer::ringCentral, corpus::Dialer::trellus, corpus::Dialer::zoom}) {
        if (name == corpus::dialerName(d)) return d;
    }
    return std::nullopt;
}

std::vector<Frame> loadFrames(const fs::path& dir) {
    std::ifstream in(dir / "frames.json");
    const auto json = nlohmann::json::parse(in, nullptr, false);
    std::vector<Frame> frames;
    if (!json.is_array()) return frames;
    for (const auto& item : json) {
        const auto dialer = dialerNamed(item.value("dialer", ""));
        if (!dialer) continue;
        frames.push_back({item.value("file", ""), item.value("sequence", ""), item.value("name", ""), *dialer,
                          item.value("inCall", false), item.value("shows", std::vector<std::string>{})});
    }
    return frames;
}

// "0:07" one second on, in the same form ("0:08", "00:59" to "01:00"); empty for no time.
std::string secondLater(const std::string& timer) {
    std::vector<std::string> parts;
    std::stringstream in(timer);
    for (std::string part; std::getline(in, part, ':');) {
        if (part.empty() || !std::all_of(part.begin(), part.end(), ::isdigit)) return {};
        parts.push_back(part);
    }
    if (parts.size() < 2) return {};
    long total = 0;
    for (const auto& part : parts) total = total * 60 + std::stol(part);
    ++total;
    std::string out;
    for (std::size_t i = parts.size(); i-- > 0;) {
        const long unit = i == 0 ? total : total % 60;
        total /= 60;
        std::string digits = std::to_string(unit);
        if (digits.size() < parts[i].size()) digits.insert(0, parts[i].size() - digits.size(), '0');
        out = digits + (out.empty() ? "" : ":" + out);
    }
    return out;
}

class Capturer {
public:
    Capturer(e2e::Desktop& desktop, fs::path dir, std::string only)
        : desktop_(desktop), dir_(std::move(dir)), only_(std::move(only)) {
        x11_ = platform::LinuxDesktop::open(console_, linewarden::knownApplications(), desktop.display());
    }
    bool ready() const { return x11_ != nullptr; }
    bool wanted(const std::string& sequence) const { return sequence.find(only_) != std::string::npos; }

    // The window titled so, as the backend lists it.
    std::optional<platform::ShareableWindow> findWindow(const std::string& title) {
        const auto shown = desktop_.waitForWindow(title);
        if (!shown) return std::nullopt;
        for (const auto& window : platform().screenCapture.shareableWindows(true, true).value_or(
                 std::vector<platform::ShareableWindow>{})) {
            if (window.windowID == shown->number && window.frame.width > 0) return window;
        }
        return std::nullopt;
    }

    std::optional<platform::Image> capture(const platform::ShareableWindow& window, bool moving) {
        return corpus::steadyCapture(platform(), window, moving);
    }

    void save(const platform::Image& capture, const std::string& sequence, const std::string& name,
              corpus::Dialer dialer, bool inCall, const std::vector<std::string>& shows = {}) {
        if (const auto region = capture.cropped(corpus::regionOf(dialer, capture.width(), capture.height()))) {
            saveRegion(*region, sequence, name, dialer, inCall, shows);
        }
    }

    void saveRegion(const platform::Image& region, const std::string& sequence, const std::string& name,
                    corpus::Dialer dialer, bool inCall, const std::vector<std::string>& shows) {
        const std::string file = sequence + "/" + std::to_string(frames_.size()) + ".png";
        fs::create_directories(dir_ / sequence);
        if (!platform::tess::writePng(region, (dir_ / file).string())) return;
        frames_.push_back({{"file", file}, {"sequence", sequence}, {"name", name},
                           {"dialer", corpus::dialerName(dialer)}, {"inCall", inCall}, {"shows", shows}});
        std::ofstream(dir_ / "frames.json") << frames_.dump(0) << "\n";
    }

    // Each call sequence in a window of its own.
    void callSequences() {
        auto pages = e2e::PageServer::start(kCorpusDirectory);
        for (const auto& sequence : corpus::callSequences()) {
            if (!wanted(sequence.name)) continue;
            std::cerr << "reading_agreement: " << sequence.name << ", " << sequence.frames.size() << " frames\n";
            std::string why;
            const auto seen = [&](const corpus::Case& frame, const platform::Image& region) {
                saveRegion(region, sequence.name, frame.name, frame.dialer, frame.inCall, corpus::changingWordsOf(frame));
            };
            if (!corpus::showFrames(*pages, platform(), desktop_.display(), sequence, seen, why)) {
                std::cerr << "reading_agreement: " << why << "\n";
            }
        }
    }

    // One window per dialer, page and size loads the cases in turn.
    void corpusCases(const std::vector<corpus::Case>& all) {
        std::vector<std::vector<corpus::Case>> groups;
        for (const auto& c : all) {
            const auto same = std::find_if(groups.begin(), groups.end(), [&](const auto& group) {
                const auto& f = group.front();
                return f.dialer == c.dialer && f.page == c.page && f.windowWidth == c.windowWidth &&
                       f.windowHeight == c.windowHeight;
            });
            if (same == groups.end()) groups.push_back({c});
            else same->push_back(c);
        }
        auto pages = e2e::PageServer::start(kCorpusDirectory);
        for (const auto& cases : groups) {
            const auto& first = cases.front();
            const std::string sequence = std::string(corpus::dialerName(first.dialer)) + "-" +
                                         fs::path(first.page).stem().string() + "-" + std::to_string(first.windowWidth) +
                                         "x" + std::to_string(first.windowHeight);
            if (!wanted(sequence)) continue;
            std::cerr << "reading_agreement: " << sequence << ", " << cases.size() << " cases\n";
            int version = pages->setState({{"query", corpus::pageQuery(first)}});
            const auto browser = desktop_test::Chromium::start(
                desktop_.display(), "",
                pages->url(first.page) + "?" + corpus::pageQuery(first) + "&follow=" + std::to_string(version),
                first.windowWidth, first.windowHeight);
            const auto window = browser ? findWindow(first.name) : std::nullopt;
            if (!window) {
                std::cerr << "reading_agreement: no window for " << first.name << "\n";
                continue;
            }
            for (const auto& c : cases) {
                corpus::Case shown = c;
                for (int tick = 0; tick < 4; ++tick) {
                    if (&c != &first || tick > 0) version = pages->setState({{"query", corpus::pageQuery(shown)}});
                    if (!pages->waitShown(version, 20s)) break;
                    const auto image = capture(*window, c.moving);
                    if (!image) break;
                    save(*image, sequence, tick == 0 ? c.name : c.name + " +" + std::to_string(tick) + "s", c.dialer,
                         c.inCall, corpus::wordsOf({corpus::timerOf(shown)}));
                    const auto timer = std::find_if(shown.params.begin(), shown.params.end(),
                                                    [](const auto& p) { return p.first == "timer"; });
                    if (timer == shown.params.end() || secondLater(timer->second).empty()) break;
                    timer->second = secondLater(timer->second);
                }
            }
        }
    }

    // A live page through calls: `call` ticking for a while, `idle`, the call again from its
    // start; a frame a second.
    void livePage(const std::string& windowClass, const std::string& page, const std::string& title, int width,
                  int height, corpus::Dialer dialer, const nlohmann::json& call, const nlohmann::json& idle,
                  bool moving) {
        const std::string sequence = "live-" + fs::path(page).stem().string();
        if (!wanted(sequence)) return;
        std::cerr << "reading_agreement: live " << page << "\n";
        auto& pages = desktop_.pages();
        pages.waitShown(pages.setState(call));
        const auto browser = desktop_.openBrowser(windowClass, page, width, height);
        const auto window = browser ? findWindow(title) : std::nullopt;
        if (!window) {
            std::cerr << "reading_agreement: no window titled " << title << "\n";
            return;
        }
        std::this_thread::sleep_for(1s);
        for (int round = 0; round < 2; ++round) {
            if (round > 0) pages.waitShown(pages.setState(call));
            for (int second = 0; second < 15; ++second) {
                if (const auto image = capture(*window, moving)) save(*image, sequence, "call", dialer, true);
                std::this_thread::sleep_for(1s);
            }
            if (idle.is_null()) continue;
            pages.waitShown(pages.setState(idle));
            for (int second = 0; second < 4; ++second) {
                if (const auto image = capture(*window, moving)) save(*image, sequence, "idle", dialer, false);
                std::this_thread::sleep_for(1s);
            }
        }
    }

private:
    platform::Platform& platform() { return x11_->platform(); }

    e2e::Desktop& desktop_;
    fs::path dir_;
    std::string only_;
    platform::RecordingConsole console_;
    std::unique_ptr<platform::LinuxDesktop> x11_;
    nlohmann::json frames_ = nlohmann::json::array();
};

int capture(const fs::path& dir, const std::string& only) {
    std::string why;
    auto desktop = e2e::Desktop::start(true, why);
    if (!desktop) {
        std::cerr << "reading_agreement: " << why << "\n";
        return 1;
    }
    fs::create_directories(dir);
    Capturer capturer(*desktop, dir, only);
    if (!capturer.ready()) return 1;
    auto cases = corpus::loadCases(kCorpusDirectory).value_or(std::vector<corpus::Case>{});
    for (auto sweep : {corpus::secondaryTextSweep(), corpus::secondaryTimerSweep(), corpus::highContrastSweep()}) {
        cases.insert(cases.end(), sweep.begin(), sweep.end());
    }
    capturer.corpusCases(cases);
    capturer.callSequences();
    using D = corpus::Dialer;
    capturer.livePage("Brave-browser", "kixie.html", "Kixie PowerCall", 400, 600, D::kixie,
                      {{"status", "On Call"}, {"timer", "0:05"}}, {{"status", "Available"}}, false);
    capturer.livePage("Google-chrome", "ringcentral.html", "RingCentral for Google", 420, 600, D::ringCentral,
                      {{"call", "yes"}, {"timer", "0:05"}}, {{"call", "no"}}, false);
    capturer.livePage("Brave-browser", "trellus.html", "Trellus", 480, 600, D::trellus,
                      {{"state", "Active"}, {"timer", "0:05"}}, {{"state", "Idle"}}, false);
    capturer.livePage("zoom", "zoom.html", "Zoom Workplace", 800, 600, D::zoom,
                      {{"screen", "meeting"}, {"timer", "00:05"}}, {{"screen", "home"}}, false);
    capturer.livePage("zoom", "zoom-meeting.html", "Zoom Meeting", 800, 600, D::zoom, {{"timer", "00:42"}}, nullptr,
                      true);
    return 0;
}

std::string describe(const platform::TextObservation& observation) {
    std::string text;
    for (const auto& candidate : observation.candidates) text += (text.empty() ? "\"" : " / \"") + candidate + "\"";
    if (observation.box) {
        const auto& b = *observation.box;
        text += " box " + std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.width) + "x" +
                std::to_string(b.height);
    }
    if (observation.confidence) {
        char confidence[16];
        std::snprintf(confidence, sizeof confidence, " %.3f", *observation.confidence);
        text += confidence;
    }
    return text;
}

int read(const fs::path& dir) {
    const auto frames = loadFrames(dir);
    platform::tess::TesseractRecognizer recognizer;
    for (const auto& frame : frames) {
        const auto image = platform::tess::readImageFile((dir / frame.file).string());
        if (!image) continue;
        const auto outcome = recognizer.recognize(*image, corpus::settingsOf(frame.dialer));
        std::printf("%s %s\n", frame.file.c_str(), frame.name.c_str());
        for (const auto& observation : outcome.observations) std::printf("  %s\n", describe(observation).c_str());
    }
    return frames.empty() ? 1 : 0;
}

double cpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : " | ") + line;
    return text;
}

// Each sequence's frames in order, read line by line (one view per sequence) and whole; every
// frame where the verdicts differ is listed.
int agree(const fs::path& dir, const std::string& only, bool printLines) {
    auto frames = loadFrames(dir);
    std::erase_if(frames, [&](const Frame& frame) { return frame.sequence.find(only) == std::string::npos; });
    platform::tess::TesseractRecognizer recognizer;
    std::map<std::string, std::uint64_t> views;
    std::map<std::string, bool> lastVerdict;
    std::map<std::string, std::vector<std::string>> shownBefore;
    int scans = 0;
    int agreeing = 0;
    int falseEnds = 0;
    int keptCalls = 0;
    int departing = 0;
    double wholeCpu = 0;
    double viewCpu = 0;
    for (const auto& frame : frames) {
        const auto image = platform::tess::readImageFile((dir / frame.file).string());
        if (!image) continue;
        const auto settings = corpus::settingsOf(frame.dialer);
        const auto view = views.emplace(frame.sequence, views.size() + 1).first->second;
        double start = cpuMilliseconds();
        const auto readByLine = recognizer.recognizeView(*image, settings, {view, std::nullopt}).observations;
        viewCpu += cpuMilliseconds() - start;
        start = cpuMilliseconds();
        const auto readWhole = recognizer.recognize(*image, settings).observations;
        wholeCpu += cpuMilliseconds() - start;
        const auto byLine = corpus::linesOf(frame.dialer, readByLine);
        const auto whole = corpus::linesOf(frame.dialer, readWhole);
        if (printLines) std::printf("%s: %s\n", frame.file.c_str(), joined(byLine).c_str());
        const bool verdict = corpus::verdictOf(frame.dialer, byLine);
        const bool wholeVerdict = corpus::verdictOf(frame.dialer, whole);
        ++scans;
        const bool wasCall = lastVerdict.contains(frame.sequence) && lastVerdict[frame.sequence];
        if (verdict == wholeVerdict) {
            ++agreeing;
        } else {
            const bool falseEnd = wasCall && !verdict;
            const bool keptCall = wasCall && verdict;
            falseEnds += falseEnd ? 1 : 0;
            keptCalls += keptCall ? 1 : 0;
            std::printf("%s %s (%s): line by line %s%s, whole %s\n  by line: %s\n  whole:   %s\n", frame.file.c_str(),
                        frame.name.c_str(), frame.sequence.c_str(), verdict ? "call" : "none",
                        falseEnd ? " (a call end)" : keptCall ? " (a call kept)" : "", wholeVerdict ? "call" : "none",
                        joined(byLine).c_str(), joined(whole).c_str());
        }
        lastVerdict[frame.sequence] = verdict;
        // A word kept from an earlier frame, or a time read wrong.
        auto& before = shownBefore[frame.sequence];
        std::vector<std::string> kept;
        for (const auto& departure : corpus::departures(frame.dialer, readByLine, readWhole, before, frame.shows)) {
            if (!departure.starts_with("the verdict")) kept.push_back(departure);
        }
        if (!kept.empty()) {
            ++departing;
            std::printf("%s %s (%s): %s\n  by line: %s\n  whole:   %s\n", frame.file.c_str(), frame.name.c_str(),
                        frame.sequence.c_str(), joined(kept).c_str(), joined(byLine).c_str(), joined(whole).c_str());
        }
        before.insert(before.end(), frame.shows.begin(), frame.shows.end());
    }
    std::printf("%d of %d scans agree (%.2f%%); %d call ends a whole reading would not report, %d calls kept that it "
                "would end; %d scans keep a word of an earlier frame or read a time wrong; recognition CPU %.0f ms line "
                "by line, %.0f ms whole\n",
                agreeing, scans, scans ? 100.0 * agreeing / scans : 0.0, falseEnds, keptCalls, departing, viewCpu, wholeCpu);
    return scans == 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "capture") return capture(argv[2], argc > 3 ? argv[3] : "");
    if (mode == "read") return read(argv[2]);
    if (mode == "agree" || mode == "lines") return agree(argv[2], argc > 3 ? argv[3] : "", mode == "lines");
    std::cerr << "usage: reading_agreement capture|read|agree|lines DIR\n";
    return 2;
}

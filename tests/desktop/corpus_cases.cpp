#include "corpus_cases.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "linewarden/capture/CropGeometry.h"
#include "linewarden/capture/RecognitionProfiles.h"
#include "linewarden/capture/TextRecognition.h"
#include "linewarden/detect/KixieDetector.h"
#include "linewarden/detect/RingCentralDetector.h"
#include "linewarden/detect/TrellusDetector.h"
#include "linewarden/detect/ZoomDetector.h"

namespace corpus {

namespace {

std::optional<Dialer> dialerNamed(const std::string& name) {
    if (name == "kixie") return Dialer::kixie;
    if (name == "ringcentral") return Dialer::ringCentral;
    if (name == "trellus") return Dialer::trellus;
    if (name == "zoom") return Dialer::zoom;
    return std::nullopt;
}

std::string percentEncoded(const std::string& text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

const char* dialerName(Dialer dialer) {
    switch (dialer) {
        case Dialer::kixie: return "kixie";
        case Dialer::ringCentral: return "ringcentral";
        case Dialer::trellus: return "trellus";
        case Dialer::zoom: return "zoom";
    }
    return "?";
}

std::optional<std::vector<Case>> loadCases(const std::string& corpusDirectory) {
    std::ifstream in(corpusDirectory + "/cases.json");
    if (!in) return std::nullopt;
    const auto json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_array()) return std::nullopt;
    std::vector<Case> cases;
    for (const auto& item : json) {
        Case c;
        c.name = item.value("name", "");
        c.page = item.value("page", "");
        if (item.contains("params") && item["params"].is_object()) {
            for (const auto& [key, value] : item["params"].items()) {
                if (value.is_string()) c.params.emplace_back(key, value.get<std::string>());
            }
        }
        const auto window = item.value("window", std::vector<int>{});
        const auto dialer = dialerNamed(item.value("dialer", ""));
        if (c.name.empty() || c.page.empty() || window.size() != 2 || !dialer) return std::nullopt;
        c.windowWidth = window[0];
        c.windowHeight = window[1];
        c.dialer = *dialer;
        c.inCall = item.value("inCall", false);
        c.busy = item.value("busy", false);
        c.moving = item.value("moving", false);
        c.knownMiss = item.value("knownMiss", false);
        cases.push_back(std::move(c));
    }
    return cases;
}

std::string pageQuery(const Case& c) {
    std::string query = "title=" + percentEncoded(c.name);
    for (const auto& [key, value] : c.params) query += "&" + percentEncoded(key) + "=" + percentEncoded(value);
    return query;
}

std::string pageUrl(const Case& c, const std::string& corpusDirectory) {
    return "file://" + corpusDirectory + "/" + c.page + "?" + pageQuery(c);
}

namespace {

// Relative luminance of a grey level, and the level of a luminance, as contrast ratios count them.
double luminanceOf(int level) {
    const double v = level / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

int levelOf(double luminance) {
    const double v = luminance <= 0.0031308 ? luminance * 12.92 : 1.055 * std::pow(luminance, 1 / 2.4) - 0.055;
    return std::clamp(static_cast<int>(std::lround(v * 255)), 0, 255);
}

// The grey of the given contrast ratio to a grey background, darker or lighter than it.
int greyAtContrast(int background, double ratio, bool darker) {
    const double ground = luminanceOf(background);
    return levelOf(darker ? (ground + 0.05) / ratio - 0.05 : ratio * (ground + 0.05) - 0.05);
}

std::string hexGrey(int level) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", level, level, level);
    return text;
}

// A dialer's layout in the template: its window, its state in a call and idle.
struct Layout {
    Dialer dialer;
    std::vector<std::pair<int, int>> windows;   // taken in turn
    std::vector<std::string> calls;              // taken in turn
    std::string idle;
};

const std::vector<Layout>& layouts() {
    static const std::vector<Layout> kLayouts{
        {Dialer::kixie, {{420, 640}}, {"On Call"}, "Available"},
        {Dialer::ringCentral, {{800, 600}}, {"In call 0:23", "12:07", "1:02:33"}, "Ready"},
        {Dialer::trellus, {{900, 600}}, {"Active"}, "Idle"},
        {Dialer::zoom, {{640, 480}, {800, 600}, {1100, 720}}, {"00:07", "12:34", "01:05:09"}, "Signed in"},
    };
    return kLayouts;
}

const std::vector<std::string> kSansFonts{"DejaVu Sans", "Liberation Sans", "Noto Sans", "Nimbus Sans"};

Case styleCase(const Layout& layout, std::string name, int index, bool inCall,
               std::vector<std::pair<std::string, std::string>> params) {
    Case c;
    c.name = std::move(name);
    c.page = "styles.html";
    const auto& window = layout.windows[static_cast<std::size_t>(index) % layout.windows.size()];
    c.windowWidth = window.first;
    c.windowHeight = window.second;
    c.dialer = layout.dialer;
    c.inCall = inCall;
    const std::string state = inCall ? layout.calls[static_cast<std::size_t>(index) % layout.calls.size()] : layout.idle;
    params.insert(params.begin(), {{"dialer", dialerName(layout.dialer)}, {"state", state}});
    if (layout.dialer == Dialer::zoom && !inCall) params.emplace_back("heading", "Zoom Workplace");
    c.params = std::move(params);
    return c;
}

}  // namespace

namespace {

// A page of secondary text: the state in grey of the given contrast to a light or dark band.
Case secondaryCase(const Layout& layout, const char* kind, int index, bool inCall, int size, const std::string& font,
                   double contrast, bool dark, int band) {
    char name[96];
    std::snprintf(name, sizeof name, "%s-%s-%02d-%dpx-%.1f-%s", kind, dialerName(layout.dialer), index, size, contrast,
                  dark ? "dark" : "light");
    return styleCase(layout, name, index, inCall,
                     {{"look", "secondary"},
                      {"font", font},
                      {"size", std::to_string(size)},
                      {"c-page", dark ? "18181b" : "ffffff"},
                      {"c-band", hexGrey(band)},
                      {"c-strong", dark ? "ffffff" : "0b63ce"},
                      {"c-text", dark ? "d4d4d8" : "374151"},
                      {"c-state", hexGrey(greyAtContrast(band, contrast, !dark))},
                      {"c-line", dark ? "3f3f46" : "d4d4d8"}});
}

constexpr std::array<double, 4> kContrasts{3.0, 3.5, 4.0, 4.5};
// Bands of secondary text: very light greys and dark UI greys.
constexpr std::array<int, 2> kLightBands{0xf1, 0xe9};
constexpr std::array<int, 2> kDarkBands{0x2b, 0x1f};

}  // namespace

std::vector<Case> secondaryTextSweep() {
    constexpr std::array<int, 4> kSizes{9, 10, 11, 12};
    std::vector<Case> cases;
    for (const auto& layout : layouts()) {
        int index = 0;
        for (std::size_t size = 0; size < kSizes.size(); ++size) {
            for (std::size_t font = 0; font < kSansFonts.size(); ++font) {
                for (const bool dark : {false, true}) {
                    const bool inCall = (font + (dark ? 1 : 0)) % 2 == 0;
                    const int band = dark ? kDarkBands[size % 2] : kLightBands[size % 2];
                    cases.push_back(secondaryCase(layout, "grey", index++, inCall, kSizes[size], kSansFonts[font],
                                                  kContrasts[(size + font) % kContrasts.size()], dark, band));
                }
            }
        }
    }
    return cases;
}

// Generated pages read wrong today. "0:23" at 9 px in Nimbus Sans on a dark band: the colon's points
// are laid against the 2 and blur into it, and the engine reads "023" at every size and drawing.
const std::vector<std::string> kKnownMisses{"timer-ringcentral-15-9px-4.0-dark"};

std::vector<Case> secondaryTimerSweep() {
    static const std::vector<Layout> kTimers{
        {Dialer::ringCentral, {{800, 600}}, {"12:07", "0:23", "1:02:33", "10:45", "In call 3:18", "04:59", "2:10"}, "Ready"},
        {Dialer::zoom, {{640, 480}, {800, 600}, {1100, 720}}, {"00:07", "12:34", "01:05:09", "10:41", "03:28", "00:59"}, ""},
    };
    std::vector<Case> cases;
    for (const auto& layout : kTimers) {
        int index = 0;
        for (const int size : {9, 10}) {
            for (std::size_t font = 0; font < kSansFonts.size(); ++font) {
                for (const bool dark : {false, true}) {
                    for (std::size_t half = 0; half < 2; ++half) {
                        const int band = dark ? kDarkBands[half] : kLightBands[half];
                        const double contrast = kContrasts[(2 * half + font + static_cast<std::size_t>(size)) % kContrasts.size()];
                        cases.push_back(secondaryCase(layout, "timer", index++, true, size, kSansFonts[font], contrast, dark, band));
                        cases.back().knownMiss = std::find(kKnownMisses.begin(), kKnownMisses.end(), cases.back().name) !=
                                                 kKnownMisses.end();
                    }
                }
            }
        }
    }
    return cases;
}

std::vector<Case> highContrastSweep() {
    // The palettes of the desktops' and browsers' high-contrast modes: a page, its text, the
    // state's colour, the outline's colour, and a filled pill with the text colour on it.
    struct Palette {
        const char* name;
        const char* page;
        const char* text;
        const char* state;
        const char* line;
        const char* fill;
        const char* onFill;
    };
    static constexpr std::array<Palette, 6> kPalettes{{
        {"black-yellow", "000000", "ffffff", "ffff00", "ffffff", "ffff00", "000000"},
        {"black-green", "000000", "ffffff", "3ff23f", "1aebff", "1aebff", "000000"},
        {"aquatic", "202020", "ffffff", "75e9fc", "ffffff", "8ee3f0", "263b50"},
        {"white-black", "ffffff", "000000", "000000", "000000", "37006e", "ffffff"},
        {"white-blue", "ffffff", "000000", "0000ff", "0000ff", "0000ff", "ffffff"},
        {"desert", "fffaef", "3d3d3d", "1c5e75", "202020", "903909", "fff5e3"},
    }};
    std::vector<Case> cases;
    for (const auto& layout : layouts()) {
        int index = 0;
        for (const auto& palette : kPalettes) {
            for (const bool outline : {true, false}) {
                for (const bool inCall : {true, false}) {
                    const std::string name = std::string("contrast-") + dialerName(layout.dialer) + "-" + palette.name +
                                             (outline ? "-outline-" : "-filled-") + (inCall ? "call" : "idle");
                    cases.push_back(styleCase(layout, name, index, inCall,
                                              {{"look", outline ? "outline" : "filled"},
                                               {"font", kSansFonts[static_cast<std::size_t>(index) % kSansFonts.size()]},
                                               {"c-page", palette.page},
                                               {"c-band", palette.page},
                                               {"c-strong", palette.text},
                                               {"c-text", palette.text},
                                               {"c-state", outline ? palette.state : palette.onFill},
                                               {"c-line", palette.line},
                                               {"c-fill", palette.fill}}));
                    ++index;
                }
            }
        }
    }
    return cases;
}

namespace {

// A browser dialer's words in `calls.html`: in a call, after it, idle; and its window.
struct CallWords {
    Dialer dialer;
    const char* inCall;
    const char* ended;
    const char* idle;
    std::pair<int, int> window;
};

const CallWords& callWordsOf(Dialer dialer) {
    static const std::array<CallWords, 3> kWords{{
        {Dialer::kixie, "On Call", "Call Ended", "Available", {400, 600}},
        {Dialer::ringCentral, "In call", "Call ended", "", {420, 600}},
        {Dialer::trellus, "Active", "Idle", "Idle", {480, 600}},
    }};
    const auto found = std::find_if(kWords.begin(), kWords.end(), [&](const CallWords& w) { return w.dialer == dialer; });
    return found != kWords.end() ? *found : kWords.front();
}

const char* happeningName(CallHappening happening) {
    switch (happening) {
        case CallHappening::stateWord: return "state";
        case CallHappening::timerDigits: return "digits";
        case CallHappening::toast: return "toast";
        case CallHappening::nudge: return "nudge";
        case CallHappening::restyle: return "restyle";
    }
    return "?";
}

// One frame: the state (in a call, ended or idle), the timer, and what else the page shows.
enum class CallState { inCall, ended, idle };
struct CallFrame {
    using Extra = std::vector<std::pair<std::string, std::string>>;
    CallFrame(CallState s, std::string t, Extra e = {}) : state(s), timer(std::move(t)), extra(std::move(e)) {}
    CallState state;
    std::string timer;
    Extra extra;   // over the defaults of callSequence
};

// A call's timer ticking from `first` to `last` (two-digit seconds after `minutes`).
std::vector<CallFrame> ticking(const std::string& minutes, int first, int last) {
    std::vector<CallFrame> frames;
    for (int second = first; second <= last; ++second) {
        frames.emplace_back(CallState::inCall, minutes + (second < 10 ? "0" : "") + std::to_string(second));
    }
    return frames;
}

std::vector<CallFrame> framesOf(CallHappening happening) {
    using S = CallState;
    using Extra = CallFrame::Extra;
    const Extra overTimer{{"toast", "Note saved"}, {"over", "timer"}};
    const Extra overState{{"toast", "Note saved"}, {"over", "state"}};
    const Extra lower{{"nudge", "0,1"}};
    const Extra aside{{"nudge", "1,0"}};
    const Extra dark{{"theme", "dark"}};
    const Extra otherFont{{"theme", "dark"}, {"font", "Liberation Sans"}};
    const Extra larger{{"theme", "dark"}, {"font", "Liberation Sans"}, {"size", "16"}};
    const Extra dim{{"theme", "dim"}};
    // Ten seconds of the call first, in which the view learns the glyphs of every digit: what
    // happens next happens where a tick may be spelt.
    std::vector<CallFrame> frames = happening == CallHappening::timerDigits ? ticking("9:", 50, 59) : ticking("0:", 50, 59);
    std::vector<CallFrame> then;
    switch (happening) {
        case CallHappening::stateWord:
            // The state alone, then back; then both in one scan, each way; then the call over and a new one.
            then = {{S::inCall, "1:00"}, {S::ended, "1:00"}, {S::inCall, "1:00"}, {S::inCall, "1:01"}, {S::ended, "1:02"},
                    {S::inCall, "1:03"}, {S::idle, ""},      {S::inCall, "0:00"}, {S::inCall, "0:01"}};
            break;
        case CallHappening::timerDigits:
            // 10:00 and 1:00:00 grow a digit; a new call's 0:00 is shorter than the long call's time.
            then = {{S::inCall, "10:00"}, {S::inCall, "10:01"},   {S::inCall, "59:58"}, {S::inCall, "59:59"},
                    {S::inCall, "1:00:00"}, {S::inCall, "1:00:01"}, {S::inCall, "0:00"},  {S::inCall, "0:01"}};
            break;
        case CallHappening::toast:
            then = {{S::inCall, "1:00", overTimer}, {S::inCall, "1:01"}, {S::inCall, "1:02", overState}, {S::inCall, "1:03"},
                    {S::inCall, "1:04", overState}, {S::ended, "1:04"}};
            break;
        case CallHappening::nudge:
            // The same text moved, a tick moved or not, and both with the state.
            then = {{S::inCall, "0:59", lower}, {S::inCall, "1:00", lower}, {S::inCall, "1:00"},        {S::inCall, "1:00", aside},
                    {S::inCall, "1:01", aside}, {S::inCall, "1:02"},        {S::ended, "1:02", lower}};
            break;
        case CallHappening::restyle:
            // Back in the first style, where the glyphs seen first spell the time again; then dim,
            // as the call ends.
            then = {{S::inCall, "0:59", dark},      {S::inCall, "1:00", dark}, {S::inCall, "1:00", otherFont},
                    {S::inCall, "1:01", otherFont}, {S::inCall, "1:02", larger}, {S::inCall, "1:03"},
                    {S::inCall, "1:04"},            {S::inCall, "1:04", dim},  {S::inCall, "1:05", dim},
                    {S::inCall, "1:06", dim},       {S::ended, "1:06", dim},   {S::ended, "1:06"}};
            break;
    }
    frames.insert(frames.end(), then.begin(), then.end());
    return frames;
}

}  // namespace

Sequence callSequence(CallHappening happening, Dialer dialer) {
    const CallWords& words = callWordsOf(dialer);
    Sequence sequence{std::string("calls-") + dialerName(dialer) + "-" + happeningName(happening), dialer, {}};
    int index = 0;
    for (const auto& frame : framesOf(happening)) {
        Case c;
        char name[64];
        std::snprintf(name, sizeof name, "%s-%02d", sequence.name.c_str(), index++);
        c.name = name;
        c.page = "calls.html";
        c.windowWidth = words.window.first;
        c.windowHeight = words.window.second;
        c.dialer = dialer;
        const char* state = frame.state == CallState::inCall ? words.inCall : frame.state == CallState::ended ? words.ended : words.idle;
        // Kixie and Trellus are in a call while their state word says so, RingCentral while its timer shows.
        c.inCall = dialer == Dialer::ringCentral ? !frame.timer.empty() : frame.state == CallState::inCall;
        c.params = {{"dialer", dialerName(dialer)}, {"state", state}, {"timer", frame.timer},
                    {"theme", "light"}, {"font", "DejaVu Sans"}, {"size", "14"}};
        for (const auto& [key, value] : frame.extra) {
            const auto same = std::find_if(c.params.begin(), c.params.end(), [&](const auto& p) { return p.first == key; });
            if (same != c.params.end()) same->second = value;
            else c.params.emplace_back(key, value);
        }
        sequence.frames.push_back(std::move(c));
    }
    return sequence;
}

std::vector<Sequence> callSequences() {
    std::vector<Sequence> all;
    for (const auto happening : {CallHappening::stateWord, CallHappening::timerDigits, CallHappening::toast,
                                 CallHappening::nudge, CallHappening::restyle}) {
        for (const auto dialer : {Dialer::kixie, Dialer::ringCentral, Dialer::trellus}) {
            all.push_back(callSequence(happening, dialer));
        }
    }
    return all;
}

namespace {

std::string paramOf(const Case& c, const std::string& name) {
    const auto found = std::find_if(c.params.begin(), c.params.end(), [&](const auto& p) { return p.first == name; });
    return found != c.params.end() ? found->second : std::string();
}

}  // namespace

std::string timerOf(const Case& frame) { return paramOf(frame, "timer"); }

std::vector<std::string> changingWordsOf(const Case& frame) {
    return wordsOf({paramOf(frame, "state"), paramOf(frame, "timer"), paramOf(frame, "toast")});
}

std::vector<std::string> wordsOf(const std::vector<std::string>& lines) {
    std::vector<std::string> words;
    for (const auto& line : lines) {
        std::istringstream in(line);
        for (std::string word; in >> word;) words.push_back(word);
    }
    return words;
}

namespace {

// The time a word holds (its run of digits and colons with a digit, a colon and two digits in
// it: "0:07" of "0:07▾"), or nothing.
std::string timeIn(const std::string& word) {
    const auto digitOrColon = [](char c) { return c == ':' || std::isdigit(static_cast<unsigned char>(c)) != 0; };
    for (std::size_t start = 0; start < word.size();) {
        if (!digitOrColon(word[start])) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < word.size() && digitOrColon(word[end])) ++end;
        const std::string run = word.substr(start, end - start);
        for (std::size_t i = 1; i + 2 < run.size(); ++i) {
            if (run[i] == ':' && run[i - 1] != ':' && run[i + 1] != ':' && run[i + 2] != ':') return run;
        }
        start = end;
    }
    return {};
}

}  // namespace

std::vector<std::string> linesOf(Dialer dialer, const std::vector<platform::TextObservation>& observations) {
    return linewarden::collectCandidates(observations, settingsOf(dialer).maximumCandidates);
}

std::vector<std::string> departures(Dialer dialer, const std::vector<platform::TextObservation>& byLine,
                                    const std::vector<platform::TextObservation>& whole,
                                    const std::vector<std::string>& shownBefore, const std::vector<std::string>& shownNow) {
    std::vector<std::string> found;
    const std::vector<std::string> lines = linesOf(dialer, byLine);
    const std::vector<std::string> wholeLines = linesOf(dialer, whole);
    const bool verdict = verdictOf(dialer, lines);
    if (verdict != verdictOf(dialer, wholeLines)) {
        found.push_back(std::string("the verdict: ") + (verdict ? "call" : "none") + " line by line");
    }
    const auto best = [](const std::vector<platform::TextObservation>& observations) {
        std::vector<std::string> first;
        for (const auto& observation : observations) first.push_back(observation.candidates.front());
        return wordsOf(first);
    };
    const std::vector<std::string> words = wordsOf(lines);
    const std::vector<std::string> wholeWords = wordsOf(wholeLines);
    const std::vector<std::string> bestWords = best(byLine);
    const std::vector<std::string> wholeBest = best(whole);
    const auto among = [](const std::vector<std::string>& in, const std::string& word) { return std::count(in.begin(), in.end(), word); };
    const auto timeAmong = [](const std::vector<std::string>& in, const std::string& time) {
        return std::any_of(in.begin(), in.end(), [&](const std::string& w) { return timeIn(w) == time; });
    };
    std::vector<std::string> named;
    for (const auto& word : words) {
        if (among(named, word) > 0) continue;
        named.push_back(word);
        if (among(shownBefore, word) > 0 && among(shownNow, word) == 0 && among(words, word) > among(wholeWords, word)) {
            found.push_back("\"" + word + "\" kept from an earlier frame");
        }
    }
    named.clear();
    for (const auto& word : bestWords) {
        const std::string time = timeIn(word);
        if (time.empty() || among(named, time) > 0) continue;
        named.push_back(time);
        if (!timeAmong(shownNow, time) && !timeAmong(wholeBest, time)) {
            found.push_back("\"" + word + "\", a time neither shown nor read whole");
        }
    }
    return found;
}

platform::PixelRect regionOf(Dialer dialer, int width, int height) {
    switch (dialer) {
        case Dialer::kixie: return linewarden::topRegion(width, height, 300, 200);
        case Dialer::ringCentral: return linewarden::topBand(width, height, 150);
        case Dialer::trellus: return linewarden::topRightRegion(width, height, 400, 200);
        case Dialer::zoom: break;
    }
    return {0, 0, width, height};
}

platform::RecognitionSettings settingsOf(Dialer dialer) {
    switch (dialer) {
        case Dialer::kixie: return linewarden::kixieRecognitionSettings();
        case Dialer::ringCentral: return linewarden::ringCentralRecognitionSettings(platform::RecognitionLevel::accurate);
        case Dialer::trellus: return linewarden::trellusRecognitionSettings();
        case Dialer::zoom: break;
    }
    return linewarden::zoomRecognitionSettings();
}

bool verdictOf(Dialer dialer, const std::vector<std::string>& lines) {
    platform::RecordingConsole console;
    switch (dialer) {
        case Dialer::kixie: return linewarden::detectKixieCallFromOCR(console, lines);
        case Dialer::ringCentral: return linewarden::RingCentralTimerDetector().detectCallFromOCR(console, lines);
        case Dialer::trellus: return linewarden::detectTrellusCallFromOCR(console, lines);
        case Dialer::zoom: break;
    }
    return linewarden::ZoomMarkerDetector().detectMarkers(console, lines);
}

std::optional<platform::Image> steadyCapture(platform::Platform& platform, const platform::ShareableWindow& window,
                                             bool moving) {
    using namespace std::chrono_literals;
    const int width = static_cast<int>(window.frame.width * 2);
    const int height = static_cast<int>(window.frame.height * 2);
    if (moving) {
        std::this_thread::sleep_for(1500ms);
        return platform.screenCapture.captureWindow(window, width, height);
    }
    std::optional<platform::Image> previous;
    for (int attempt = 0; attempt < 40; ++attempt) {
        auto image = platform.screenCapture.captureWindow(window, width, height);
        if (image && previous && image->rgba() == previous->rgba()) return image;
        previous = std::move(image);
        std::this_thread::sleep_for(250ms);
    }
    return std::nullopt;
}

Reading readCapture(const Case& c, const platform::Image& capture, platform::TextRecognizer& recognizer) {
    Reading reading;
    reading.region = regionOf(c.dialer, capture.width(), capture.height());
    const platform::RecognitionSettings settings = settingsOf(c.dialer);
    const auto region = capture.cropped(reading.region);
    if (!region) return reading;
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = recognizer.recognize(*region, settings);
    reading.recognitionMilliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    reading.lines = linewarden::collectCandidates(outcome.observations, settings.maximumCandidates);
    reading.verdict = verdictOf(c.dialer, reading.lines);
    return reading;
}

}  // namespace corpus

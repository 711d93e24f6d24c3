#pragma once

// The page corpus: local pages styled as each dialer might look, with the verdict each must get.
// Shared by the corpus test (real windows under X) and the recognition benchmark.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace corpus {

enum class Dialer { kixie, ringCentral, trellus, zoom };

struct Case {
    std::string name;       // also the page's title, so that its window can be found
    std::string page;       // file name inside the corpus directory
    std::vector<std::pair<std::string, std::string>> params;  // query parameters, in order
    int windowWidth = 0;
    int windowHeight = 0;
    Dialer dialer = Dialer::kixie;
    bool inCall = false;
    bool busy = false;      // the text stands on a background that is not a flat fill
    bool moving = false;    // animated content behind the page: no two captures agree
    bool knownMiss = false; // read wrong today; at most one case in a hundred may be
};

// The cases of `cases.json` in the corpus directory; nothing when the file cannot be read.
std::optional<std::vector<Case>> loadCases(const std::string& corpusDirectory);

// The file:// address of a case's page, with its parameters and its name as the title.
std::string pageUrl(const Case& c, const std::string& corpusDirectory);
// The same query, without the page, for a page that loads one case after another.
std::string pageQuery(const Case& c);

// The style sweep: pages of the template `styles.html`, generated over grids of the styles
// people set, each dialer in a call and idle.
// Secondary text: the state in 9-12 px grey text of contrast 3:1 to 4.5:1 to its band, light on
// dark and dark on light, beside a bold logo and darker text, in DejaVu, Liberation, Noto and URW
// sans. Every size, font and polarity meet each other; the contrast and the state run across
// them so that each also meets every size and font.
std::vector<Case> secondaryTextSweep();
// Timers in calls at 9 and 10 px, where a colon's points are a pixel each and blur into the digits
// beside them: RingCentral's and Zoom's timers of every form, in each font, polarity and band, at
// two contrasts each.
std::vector<Case> secondaryTimerSweep();
// High-contrast themes: black or white pages in the high-contrast palettes, the state in a pill
// drawn as an outline or filled, in each palette.
std::vector<Case> highContrastSweep();

// A call as one window of a browser dialer shows it, scan after scan: frames of the template
// `calls.html`, loaded in turn, where the state word, the timer, a toast, the page's place or its
// style change between two scans. Read through a view's memory frame after frame, each frame must
// read as a whole reading of it reads (see departures).
enum class CallHappening {
    stateWord,     // the state word changes in the scan the timer ticks, or in one where it does not
    timerDigits,   // the timer grows a digit (9:59, 59:59) and shrinks again (a new call)
    toast,         // a toast passes over the timer or the state word for one scan
    nudge,         // the page drawn again a pixel lower or to the side, with the same text
    restyle,       // the theme, the font family or the size switched during a call
};
struct Sequence {
    std::string name;
    Dialer dialer = Dialer::kixie;
    std::vector<Case> frames;   // one window size; each frame's name is its page's title
};
Sequence callSequence(CallHappening happening, Dialer dialer);
// Every happening for each browser dialer.
std::vector<Sequence> callSequences();
// The timer a frame shows, or nothing; the words that may change from frame to frame that it shows
// (its state word, timer and toast).
std::string timerOf(const Case& frame);
std::vector<std::string> changingWordsOf(const Case& frame);

// Where a frame's reading by line, built on the readings of the frames before it, departs from a
// whole reading of the same pixels in what decides: a different verdict, a word that earlier frames
// showed (`shownBefore`) and this one does not (`shownNow`) read more often than the whole reading
// reads it (a stale state word or time kept), or a time that the frame does not show and the whole
// reading does not read (a tick spelt wrong; of the best readings, since a line's runners-up may
// hold any digit). Empty when it departs in none.
std::vector<std::string> departures(Dialer dialer, const std::vector<platform::TextObservation>& byLine,
                                    const std::vector<platform::TextObservation>& whole,
                                    const std::vector<std::string>& shownBefore, const std::vector<std::string>& shownNow);
// What the dialer's classifier is handed of a reading: every candidate of every line.
std::vector<std::string> linesOf(Dialer dialer, const std::vector<platform::TextObservation>& observations);
// The words of a reading, line after line.
std::vector<std::string> wordsOf(const std::vector<std::string>& lines);

const char* dialerName(Dialer dialer);

// The region of a capture at this size that the dialer's monitor reads, the settings it reads it
// with, and its classifier's verdict on the recognised text.
platform::PixelRect regionOf(Dialer dialer, int width, int height);
platform::RecognitionSettings settingsOf(Dialer dialer);
bool verdictOf(Dialer dialer, const std::vector<std::string>& lines);

// A capture of the window at twice its size, taken once two in a row agree (the page has painted).
// Over moving content they never agree: the page then gets a while to paint.
std::optional<platform::Image> steadyCapture(platform::Platform& platform, const platform::ShareableWindow& window,
                                             bool moving);

// What the dialer's monitor makes of one capture of the window: the region it crops, the text
// it recognises there with its own settings, and its classifier's verdict.
struct Reading {
    platform::PixelRect region;
    std::vector<std::string> lines;
    bool verdict = false;
    double recognitionMilliseconds = 0;
};
Reading readCapture(const Case& c, const platform::Image& capture, platform::TextRecognizer& recognizer);

}  // namespace corpus

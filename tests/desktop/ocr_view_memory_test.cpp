// The recogniser's memory of a view on real frames: a browser dialer's page (the corpus's
// `calls.html`) in a chromium window under Xvfb, shown frame after frame as a call goes on while
// its state word, its timer, a toast, the page's place or its style change; each frame's region is
// read through the view's memory, building on the frame before as a monitor's scans do, and whole.
// Every frame must read as its whole reading does in what decides (corpus::departures): the
// verdict, no word or time kept from an earlier frame, no time spelt wrong.

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

#include "corpus_frames.h"
#include "linewarden/app/Applications.h"
#include "platform/LinuxDesktop.h"
#include "platform/linux/ocr/TesseractRecognizer.h"

namespace corpus {

// The dialer's name in the tests' names and messages.
void PrintTo(Dialer dialer, std::ostream* out) { *out << dialerName(dialer); }

}  // namespace corpus

namespace {

using corpus::CallHappening;
using corpus::Dialer;

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : " | ") + line;
    return text;
}

class ViewMemoryOnCalls : public testing::TestWithParam<Dialer> {
protected:
    static void SetUpTestSuite() {
        server_ = desktop_test::XvfbServer::start("1600x1000x24");
        if (!server_ || !desktop_test::programAvailable("chromium")) return;
        windowManager_ = desktop_test::startOpenbox(server_->display());
        desktop_ = platform::LinuxDesktop::open(console_, linewarden::knownApplications(), server_->display());
        pages_ = e2e::PageServer::start(LINEWARDEN_CORPUS_DIR);
    }
    static void TearDownTestSuite() {
        pages_.reset();
        desktop_.reset();
        windowManager_.reset();
        server_.reset();
    }
    void SetUp() override {
        if (!server_ || !desktop_ || !pages_) GTEST_SKIP() << "needs Xvfb, openbox and chromium";
        if (platform::tess::tessdataDirectory().empty()) GTEST_SKIP() << "no Tesseract English model installed";
    }

    // Plays the happening's frames on the dialer's page and prints what each read line by line.
    void play(CallHappening happening) {
        const corpus::Sequence sequence = corpus::callSequence(happening, GetParam());
        const platform::RecognitionSettings settings = corpus::settingsOf(sequence.dialer);
        platform::tess::TesseractRecognizer recognizer;   // its memory holds this sequence's view alone
        std::vector<std::string> shownBefore;
        std::string transcript;
        std::string why;
        const bool shown = corpus::showFrames(
            *pages_, desktop_->platform(), server_->display(), sequence,
            [&](const corpus::Case& frame, const platform::Image& region) {
                const auto readByLine = recognizer.recognizeView(region, settings, {1, std::nullopt}).observations;
                const auto readWhole = recognizer.recognize(region, settings).observations;
                const auto byLine = corpus::linesOf(sequence.dialer, readByLine);
                const auto whole = corpus::linesOf(sequence.dialer, readWhole);
                transcript += frame.name + ": " + joined(byLine) + (byLine == whole ? "" : "   (whole: " + joined(whole) + ")") + "\n";
                const auto shown = corpus::changingWordsOf(frame);
                for (const auto& departure : corpus::departures(sequence.dialer, readByLine, readWhole, shownBefore, shown)) {
                    ADD_FAILURE() << frame.name << ": " << departure << "\n  by line: " << joined(byLine)
                                  << "\n  whole:   " << joined(whole);
                }
                shownBefore.insert(shownBefore.end(), shown.begin(), shown.end());
            },
            why);
        std::printf("%s", transcript.c_str());
        EXPECT_TRUE(shown) << why;
    }

    static inline platform::RecordingConsole console_;
    static inline std::unique_ptr<desktop_test::XvfbServer> server_;
    static inline std::unique_ptr<desktop_test::ChildProcess> windowManager_;
    static inline std::unique_ptr<platform::LinuxDesktop> desktop_;
    static inline std::unique_ptr<e2e::PageServer> pages_;
};

// Each after ten seconds of the call (corpus::callSequence). "On Call 1:00" to "Call Ended 1:00"
// and back, the state word alone and with a tick, then idle and a new call.
TEST_P(ViewMemoryOnCalls, StateWordChangesInTheScanTheTimerTicksOrNot) { play(CallHappening::stateWord); }

// 9:59 to 10:00, 59:59 to 1:00:00, and a new call's 0:00 after the long one.
TEST_P(ViewMemoryOnCalls, TimerGrowsADigitAndShrinks) { play(CallHappening::timerDigits); }

// A toast over the timer, then over the state word, for one scan each; the last as the call ends.
TEST_P(ViewMemoryOnCalls, ToastPassesOverForOneScan) { play(CallHappening::toast); }

// The same text a pixel lower, then a pixel to the side, with and without a tick.
TEST_P(ViewMemoryOnCalls, PageDrawnAPixelOff) { play(CallHappening::nudge); }

// Light to dark, another font family, a larger size, back to the first style; then a dim one, the
// state and the timer in pale grey (fainter than what the memory takes for ink), through the
// call's end.
TEST_P(ViewMemoryOnCalls, ThemeFontOrSizeSwitchedDuringACall) { play(CallHappening::restyle); }

INSTANTIATE_TEST_SUITE_P(BrowserDialers, ViewMemoryOnCalls,
                         testing::Values(Dialer::kixie, Dialer::ringCentral, Dialer::trellus),
                         [](const testing::TestParamInfo<Dialer>& info) { return std::string(corpus::dialerName(info.param)); });

}  // namespace

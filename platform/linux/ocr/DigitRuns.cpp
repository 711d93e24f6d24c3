#include <algorithm>

#include "Passes.h"

namespace platform::tess {

namespace {

// Words read as runs of digits are read again alone, at most this many per image.
constexpr std::size_t kMaxDigitRuns = 2;

}  // namespace

// At any size the engine can run a faint time together ("1045"), and a word read alone at the
// size that suits it keeps its separators.
void readDigitRuns(Engine& engine, const Image& image, bool choices, const std::vector<PixelRect>& readAlone,
                   std::vector<Line>& lines) {
    std::vector<PixelRect> runs;
    for (const auto& line : lines) {
        for (const auto& run : line.digitRuns) {
            const auto alike = [&](const PixelRect& other) { return sameLine(run, other); };
            if (run.height < kMinSmallRowSourceHeight || std::any_of(readAlone.begin(), readAlone.end(), alike) ||
                std::any_of(runs.begin(), runs.end(), alike)) {
                continue;
            }
            runs.push_back(run);
        }
    }
    if (runs.size() > kMaxDigitRuns) runs.resize(kMaxDigitRuns);
    for (const auto& run : runs) readRowAlone(engine, image, run, false, choices, lines);
}

}  // namespace platform::tess

// The Zoom classifier and its status machine on any recognised lines, read scan after scan as one
// window is (its ticks followed, at times the fuzzer picks): no crash, valid UTF-8 in every
// message, status lines only in pairs with their marker, and the times of day only ever take
// markers away: whatever counts is something the plain rules (the word, any "dd:dd", a line
// ending in a dash) count too.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "linewarden/detect/ZoomDetector.h"

namespace {

// The rules without the times of day: the word "calling", the timer pattern anywhere, a banner.
bool plainRules(linewarden::Regex& timer, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        const std::string trimmed = linewarden::trimmedWhitespaceAndNewlines(line);
        if (trimmed.empty()) continue;
        if (linewarden::containsCanonically(linewarden::lowercased(trimmed), "calling") || timer.find(trimmed) ||
            linewarden::endsWithCanonically(trimmed, " -") || linewarden::endsWithCanonically(trimmed, " –")) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static linewarden::ZoomMarkerDetector detector;   // compiles its patterns once
    static auto timer = linewarden::Regex::compile(R"(\d{2}:\d{2})");
    linewarden::ZoomStatusMachine machine;
    linewarden::ZoomTicks ticks;
    FuzzedDataProvider data(bytes, size);
    const std::string title = data.ConsumeBool() ? "Zoom Meeting" : "Zoom Workplace";
    double now = 0;
    return fuzz_support::fuzzClassifier(data, 6, machine, [&](auto& console, const auto& lines) {
        now += data.ConsumeIntegralInRange<int>(0, 4000) / 1000.0;
        const bool found = detector.detectMarkers(console, lines, {title, now, &ticks});
        fuzz_support::require(!found || plainRules(*timer, lines), "a marker only where the plain rules see one");
        return found;
    });
}

#pragma once

// The engine's answers to its latest calls. The engine learns nothing from what it reads, so
// the very same pixels with the very same call get the very same answer: a screen that comes
// back (a status switched back and forth) and a doubtful line that did not change while others
// did are not read again. Answers are kept with their images and reused only on an exact match;
// the least recently used go first once the images kept pass the budget.

#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include "EngineCall.h"
#include "Preprocess.h"

namespace platform::tess {

class RecentAnswers {
public:
    explicit RecentAnswers(std::size_t budgetBytes) : budget_(budgetBytes) {}

    // FNV-1a over the size and the pixels, eight at a time: only to pass over most entries fast.
    static std::uint64_t keyOf(const GreyImage& image);

    // The answer to this call on these very pixels, when it is kept; it becomes the most recent.
    const std::vector<EngineLine>* find(std::uint64_t key, const GreyImage& image, const EngineCall& call);

    void add(std::uint64_t key, const GreyImage& image, const EngineCall& call, std::vector<EngineLine> lines);

private:
    struct Entry {
        std::uint64_t key;
        EngineCall call;
        GreyImage image;
        std::vector<EngineLine> lines;
    };

    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::list<Entry> entries_;   // most recently used first
};

}  // namespace platform::tess

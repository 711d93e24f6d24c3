#include "RecentAnswers.h"

#include <cstring>

namespace platform::tess {

std::uint64_t RecentAnswers::keyOf(const GreyImage& image) {
    std::uint64_t hash = 14695981039346656037ULL ^ (static_cast<std::uint64_t>(image.width) << 32 | static_cast<std::uint32_t>(image.height));
    const std::size_t n = image.pixels.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, image.pixels.data() + i, 8);
        hash = (hash ^ word) * 1099511628211ULL;
    }
    for (; i < n; ++i) hash = (hash ^ image.pixels[i]) * 1099511628211ULL;
    return hash;
}

const std::vector<EngineLine>* RecentAnswers::find(std::uint64_t key, const GreyImage& image, const EngineCall& call) {
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry->key == key && entry->call == call && entry->image.width == image.width &&
            entry->image.height == image.height && entry->image.pixels == image.pixels) {
            entries_.splice(entries_.begin(), entries_, entry);
            return &entries_.front().lines;
        }
    }
    return nullptr;
}

void RecentAnswers::add(std::uint64_t key, const GreyImage& image, const EngineCall& call, std::vector<EngineLine> lines) {
    // One large image would push out the many small ones (lines, bands) that come back more.
    if (2 * image.pixels.size() > budget_) return;
    entries_.push_front({key, call, image, std::move(lines)});
    bytes_ += image.pixels.size();
    while (bytes_ > budget_) {
        bytes_ -= entries_.back().image.pixels.size();
        entries_.pop_back();
    }
}

}  // namespace platform::tess

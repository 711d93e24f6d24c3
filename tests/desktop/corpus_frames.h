#pragma once

// The frames of a sequence of the page corpus (corpus_cases.h) as the dialer's monitor sees them:
// one chromium window on a private X display loads each frame's page in turn, and each is captured
// once painted and cut to the dialer's region. Shared by the test of the recogniser's memory and
// the benchmark that captures frames for it.

#include <functional>
#include <string>

#include "corpus_cases.h"
#include "e2e/EndToEnd.h"

namespace corpus {

// Shows the frames in turn, served from the corpus directory by `pages`, and hands each frame's
// region to `seen`. False, with why, when the window does not come up or a frame does not show.
bool showFrames(e2e::PageServer& pages, platform::Platform& platform, const std::string& display,
                const Sequence& sequence, const std::function<void(const Case&, const platform::Image&)>& seen,
                std::string& why);

}  // namespace corpus

#pragma once

// One Tesseract engine per settings profile, and what it is handed: a prepared grey image with a
// white border, read in one call of the engine, its lines placed back in the caller's image.

#include <tesseract/baseapi.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EngineCall.h"
#include "Lines.h"
#include "Preprocess.h"
#include "RecentAnswers.h"
#include "TesseractRecognizer.h"

namespace platform::tess {

// The white margin around every image handed to the engine.
constexpr int kBorder = 10;

// How an image handed to the engine maps back to the caller's image.
struct Frame {
    double scale = 1;      // engine pixels per caller pixel
    double originX = 0;    // the caller's pixel at the engine image's corner inside the border
    double originY = 0;
};

// One engine and its answers: the engine reads an image only when it has not answered the
// same call on the same pixels lately.
class Engine {
public:
    Engine(std::unique_ptr<tesseract::TessBaseAPI> api, std::size_t answerBudget)
        : api_(std::move(api)), answers_(answerBudget) {}

    tesseract::TessBaseAPI& api() { return *api_; }

    // The lines of `prepared` (an image cut or scaled from `source` and bordered, as `frame`
    // tells), placed in `source`, in the engine's order.
    std::vector<Line> read(const GreyImage& prepared, const EngineCall& call, const Frame& frame, const Image& source);

private:
    std::unique_ptr<tesseract::TessBaseAPI> api_;
    RecentAnswers answers_;
    bool choices_ = false;
    bool localThreshold_ = false;
};

// The engines, one per profile (languages, language correction, custom words), each started on
// first use; a profile whose models are not installed gets none.
class TesseractRecognizer::Engines {
public:
    explicit Engines(std::size_t answerBudget) : answerBudget_(answerBudget) {}

    Engine* forProfile(const RecognitionSettings& settings);

private:
    static std::unique_ptr<tesseract::TessBaseAPI> start(const std::string& models, const RecognitionSettings& settings);

    std::size_t answerBudget_;
    std::map<std::string, std::unique_ptr<Engine>> engines_;
};

// Debian's engine is built with OpenMP and starts its own worker threads for every line, which
// on small images costs several times what it saves. Recognition stays on this thread.
void keepRecognitionOnThisThread();

}  // namespace platform::tess

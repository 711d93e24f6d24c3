#pragma once

// The passes of one reading, which TesseractRecognizer::read runs in this order. Each reads the
// image, a version of it or parts of it with the engine and adds what it read to the lines of the
// passes before it: as further readings of a line framed alike, or as lines of their own.
//
// 1. First reading (FirstReading.cpp): the image drawn dark on white, scaled for the engine,
//    read whole as sparse text.
// 2. Second look (SecondLook.cpp): each line the engine was unsure of, cut out, enlarged and read
//    as a single line; a line that runs a custom phrase together, read smaller.
// 3. Small rows (SmallRows.cpp): rows of text too small for the image's scale, read alone at full
//    size and enlarged.
// 4. Digit runs (DigitRuns.cpp): words read as runs of digits, read alone the same way.
// 5. Other images (OtherImages.cpp): where text may have escaped the drawing, the plain grey
//    levels read with local thresholding.
//
// The next image of a view is read where it changed (ChangedLines.cpp): bands of it go through
// the same passes, at the scale of the view's whole reading, and a time that changed is first
// spelt from glyphs the view has shown before (KnownGlyphs.cpp).

#include <optional>
#include <string>
#include <vector>

#include "Engine.h"
#include "Lines.h"
#include "Preprocess.h"
#include "ViewMemory.h"

namespace platform::tess {

// The most an image or a row is enlarged for the engine.
constexpr double kMaxUpscale = 3.0;
// The accurate level takes a second look, larger, at lines the engine is less sure of.
constexpr float kSureConfidence = 90.0f;
// Rows and words lower than this (in the caller's pixels) are too small to be read alone.
constexpr int kMinSmallRowSourceHeight = 7;

// The image as prepared for reading, and how it maps back to the caller's pixels.
struct Study {
    NormalisedText normalised;
    double workToSource = 1.0;   // studied pixels per caller pixel
    std::optional<GreyImage> halfGrey;   // the caller's image at half size in grey levels, when studied so
    // For a band of an image: the usual height of the whole image's marks, in caller pixels,
    // against which rows of small text are told.
    std::optional<double> usualMarkHeight;
};

// 1. First reading.
Study study(const Image& image);
// Engine pixels per studied pixel: the smaller letters stand about 16 pixels high.
double engineScale(const Study& studied);
// The whole image as the engine reads it at `scale`; `engineInput`, when given, gets the image
// the engine was handed.
std::vector<Line> readFirst(Engine& engine, const Study& studied, double scale, const Image& image, bool choices,
                            int runnersUp, GreyImage* engineInput);

// 2. Second look at the lines below `sure`.
void takeSecondLook(Engine& engine, const Study& studied, double scale, const Image& image, float sure,
                    bool choices, const std::vector<std::string>& customWords, std::vector<Line>& lines);

// 3. Small rows; answers the rows it read alone.
std::vector<PixelRect> readSmallRows(Engine& engine, const Study& studied, double scale, const Image& image,
                                     bool choices, const std::vector<std::string>& customWords, std::vector<Line>& lines);
// The median height of the image's marks as high as text, in caller pixels; nothing without any.
std::optional<double> usualMarkHeight(const Study& studied);
// One row of the caller's image read alone (see SmallRows.cpp).
void readRowAlone(Engine& engine, const Image& image, const PixelRect& row, bool belowEngineSize, bool choices,
                  std::vector<Line>& lines);

// 4. Digit runs that no row of `readAlone` framed alike.
void readDigitRuns(Engine& engine, const Image& image, bool choices, const std::vector<PixelRect>& readAlone,
                   std::vector<Line>& lines);

// 5. Other images: rows of the studied image, top and bottom, to read again.
struct Band {
    int top;
    int bottom;
};
std::vector<Band> doubtfulBands(const Study& studied, const std::vector<Line>& lines);
void readOtherImages(Engine& engine, const Study& studied, double scale, const Image& image, bool choices,
                     int wantedRunnersUp, const std::vector<Band>& bands, std::vector<Line>& lines);

// The passes in order on an image (or a band of one) studied as `studied`, at `scale`.
std::vector<Line> readPasses(Engine& engine, const Image& image, const Study& studied, double scale,
                             const RecognitionSettings& settings, GreyImage* engineInput);
// Whether a line of this box is as high as the settings' minimum text height asks in an image
// `imageHeight` high.
bool tallEnough(const PixelRect& box, const RecognitionSettings& settings, int imageHeight);
// The line as the caller gets it: up to `wanted` candidates, its box and confidence; nothing when
// it has no candidate.
std::optional<TextObservation> observationOf(Line& line, int wanted);

// A new image of a view read line by line (ChangedLines.cpp), building on the view's last
// reading, which it brings up to date. False when the image is better read whole.
bool readChanges(Engine& engine, const Image& image, const std::optional<std::vector<PixelRect>>& drawn,
                 ViewReading& view);
// Teaches the view the glyphs of the times in `lines`, read surely from `image` (KnownGlyphs.h).
// Only where one reading of a line is wanted: a word spelt from glyphs has no runners-up.
void learnGlyphs(const Image& image, const std::vector<RememberedLine>& lines, ViewReading& view);

}  // namespace platform::tess

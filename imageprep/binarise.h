// imageprep/binarise.h: one global threshold per image or window from the histogram of
// luminances, and the passes that turn grey, colour and palette pixels into 1-bit rows (1 black).
// Used by the page pipeline, the page tools, the layout driver and the detection drivers.
//
// The parameter block, the result record and the window histogram are process-wide: a caller
// sets the parameter block immediately before its run, and two runs never overlap.
#pragma once
#include <cstdint>

#include "imageprep/imgwindow.h"
#include "interface/moxcv2.h"

struct BIN_PARAMS {
  int32_t method;        // BIN_binariseWindow's choice: 0 BIN_chooseThreshold, 1 BIN_selectThreshold
  uint32_t options;      // sum of BIN_OPT_*
  float rootAddend;      // added to sqrt(|asymmetry|) to form the drop factor K (1.5)
  float asymmetryLimit;  // its magnitude (0.25) makes an asymmetry "strong" in method 0
};

struct BIN_HISTSTATS {
  double asymmetry;   // of the non-empty range about its mean, -1..1 (negative: dark spread)
  double deviation;   // standard deviation of the luminances in that range
  int32_t first;      // first non-empty bin
  int32_t last;       // last non-empty bin
  int32_t mean;       // mean luminance, truncated
  int32_t threshold;  // pixels below it are ink
};

inline constexpr uint32_t BIN_OPT_RETURN_THRESHOLD = 2;
inline constexpr uint32_t BIN_OPT_REVERSE_TEST = 4;
inline constexpr uint32_t BIN_OPT_SMOOTH = 8;
inline constexpr int32_t BIN_BINS = 256;

BIN_PARAMS* BIN_parameters();   // the process-wide parameter block
BIN_HISTSTATS* BIN_results();   // the process-wide result record

// Luminance of a pixel or palette entry stored blue, green, red.
inline uint32_t BIN_luminance(const uint8_t* bgr) {
  return (77u * bgr[2] + 150u * bgr[1] + 29u * bgr[0]) >> 8;
}

// Whole image into `bits` (bitsStride bytes a row): 0 with the threshold stored when asked;
// -1 unsupported format (1-bit included) or a target row shorter than the width; -104 an
// inconsistent descriptor (stride below a row, no pixels, a palette format without a palette
// or with more entries than it can index).
int32_t BIN_toBilevel(const IMGDESC* image, uint8_t* bits, int32_t bitsStride, int32_t* threshold);
// The whole image binarised into a zeroed heap copy of rows of `stride` bytes; *bilevel then
// describes the copy (one bit per pixel, no palette), whose pixels the caller frees with free().
// 0 with the threshold in *threshold when asked, -100 without memory, or BIN_toBilevel's answer
// (nothing is kept then).
int32_t BIN_toBilevelCopy(const IMGDESC* image, uint64_t stride, IMGDESC* bilevel,
                          int32_t* threshold = nullptr);
// A window of an 8- or 24-bit image into the same window of a 1-bit image of the same geometry;
// the threshold with BIN_OPT_RETURN_THRESHOLD, else 0; -1 for another pixel size. polarity 0
// writes light pixels as 1. With method 1 and BIN_OPT_REVERSE_TEST, reverse video inverts the
// polarity and *reverse (when given) says whether it did.
int32_t BIN_binariseWindow(const IMGWINDOW* window, uint8_t* bits, int32_t bitsStride,
                           uint32_t bitsPerPixel, uint32_t polarity, int32_t* reverse);

int32_t BIN_chooseThreshold(uint32_t histogram[256], BIN_HISTSTATS* stats);
int32_t BIN_selectThreshold(uint32_t histogram[256], BIN_HISTSTATS* stats);

void BIN_histogramGray(const IMGWINDOW* window, uint32_t histogram[256]);
void BIN_histogramRgb(const IMGWINDOW* window, uint32_t histogram[256]);
void BIN_histogramPalette4(const IMGWINDOW* window, uint32_t histogram[256],
                           const uint8_t palette[64]);

int32_t BIN_thresholdGray(const IMGWINDOW* window, uint8_t* bits, int32_t bitsStride,
                          int32_t threshold, uint32_t polarity);
int32_t BIN_thresholdRgb(const IMGWINDOW* window, uint8_t* bits, int32_t bitsStride,
                         int32_t threshold, uint32_t polarity);
int32_t BIN_thresholdPalette8(const uint8_t* pixels, int32_t stride, int32_t width,
                              int32_t height, const uint8_t palette[1024], int32_t threshold,
                              uint8_t* bits, int32_t bitsStride);
int32_t BIN_thresholdPalette4(const uint8_t* pixels, int32_t stride, int32_t width,
                              int32_t height, const uint8_t palette[64], int32_t threshold,
                              uint8_t* bits, int32_t bitsStride);

// Statistics on the inclusive bin range [lo, hi].
void BIN_histRange(uint32_t histogram[256], int32_t* lo, int32_t* hi);
uint32_t BIN_histMean(int32_t lo, int32_t hi, uint32_t histogram[256], double* mean);
double BIN_histAsymmetry(int32_t lo, int32_t hi, const uint32_t histogram[256], double mean);
int32_t BIN_splitPoint(int32_t lo, int32_t hi, int32_t meanBin, double asymmetry);
int32_t BIN_refineThreshold(uint32_t histogram[256], int32_t lo, int32_t hi, double asymmetry,
                            int32_t strong, BIN_HISTSTATS* stats);
int32_t BIN_iterateThreshold(uint32_t histogram[256], int32_t lo, int32_t hi,
                             BIN_HISTSTATS* stats);

int32_t BIN_cornersDark(const IMGWINDOW* window, uint32_t bitsPerPixel,
                        const BIN_HISTSTATS* stats);
int32_t BIN_isReverseVideo(const IMGWINDOW* window, uint32_t bitsPerPixel,
                           const BIN_HISTSTATS* stats);

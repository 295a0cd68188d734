#pragma once
// Invisible image watermark: embedding and detection entries.
//
// A sparse key-driven pattern of positive (200) and negative (100) marks is
// drawn over the luminance. Embedding pushes each mark pixel a fixed amount
// above (or below) its 3 x 3 mean and shapes a 5 x 5 ring around it;
// detection re-draws the pattern and runs Student's t-test on the local
// differences of the two groups. Results: 1 found (authentication: the image
// is authentic), 0 not found, negative codes on failure. Nothing throws.
#include <cstdint>

#include "image_engine/byte_matrix.h"
#include "image_engine/status.h"

namespace image_engine {

/// The image engine's key word and level word (detection reads only key).
struct WatermarkKey {
  int32_t key = 0;
  int32_t level = 0;
};

/// Marks an image.
/// @param key        key word (a positive integer) and level 0..3
/// @param red,green,blue input planes (grey images: red only), at least rows x columns
/// @param outRed,outGreen,outBlue output planes (grey: outRed only), distinct from every input plane
/// @param usage      0 copyright (zero-bit pattern, ring around each mark, at least 128 x 128),
///                   non-zero authentication (dense pattern, marks only)
/// @param patternType 0 zero-bit; 1 binary logo drawn from the key; 2 the binary logo
///                   given in logo (logoHeight x logoWidth, two values); any other value -1
/// @param logo,logoHeight,logoWidth the logo of patternType 2 (unused otherwise)
/// @returns 0, -1 (missing or aliased planes, non-positive key, level outside 0..3, image
///          smaller than 128 in copyright usage or larger than 4096, allocation failure),
///          -301 (logo too large for the image) / -302 (logo not two-valued) from the logo pattern.
int embedWatermark(const WatermarkKey& key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue,
                   int rows, int columns, bool isColour, ByteMatrix* outRed, ByteMatrix* outGreen, ByteMatrix* outBlue,
                   int usage, int patternType, const ByteMatrix* logo, int logoHeight, int logoWidth);

/// Decides whether an image carries the key's mark (log10 probability <= -4).
/// @param tamperMap  optional in copyright usage; receives 255 at agreeing and 127 at
///                   disagreeing marks (authentication: only the 127s remain)
/// @param log10Probability,ratio optional outputs: the t-test's log10 probability
///                   (-0.1 when the statistic has no meaning) and the share of agreeing marks
/// @param usage      0 copyright, non-zero authentication (tamperMap and regionMap required,
///                   regionMap receives 255 inside tampered regions)
/// @param geometrySearch non-zero: when the plain test fails in copyright usage, search
///                   angles firstAngle..lastAngle (whole degrees) and scales
///                   smallestScale..largestScale (1/128 units, 128 = scale 1) for one base block
/// @returns 1 present (authentication: authentic), 0 absent, -1 invalid arguments or
///          allocation failure, or the pattern step's code.
int detectWatermark(const WatermarkKey& key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue,
                    ByteMatrix* tamperMap, int rows, int columns, bool isColour, double* log10Probability, float* ratio,
                    int usage, ByteMatrix* regionMap, int patternType, ByteMatrix* logoOut, const ByteMatrix* logo,
                    int logoHeight, int logoWidth, int geometrySearch, int firstAngle, int lastAngle, int angleStep,
                    int smallestScale, int largestScale, int scaleStep);

// Limits of the geometry search, so that a program can refuse a search the
// engine would refuse before reading anything else.

/// Largest side of a rescaled work image the search allocates.
constexpr int kLargestSearchSide = 8192;

/// Whether every scale the search would try on a rows x columns image fits a
/// work image of at most kLargestSearchSide a side (scales too small to hold a
/// window need no room). The search fails with -1 before any work otherwise.
bool searchFitsWorkLimit(int rows, int columns, int smallestScale, int largestScale, int scaleStep);
/// The largest scale (1/128 units, at least 128) whose work image on a rows x
/// columns image fits kLargestSearchSide: about 128 x 8192 / the longer side.
int largestSearchScale(int rows, int columns);

}  // namespace image_engine

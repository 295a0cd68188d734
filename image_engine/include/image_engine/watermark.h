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

namespace image_engine {

/// The image engine's key word and level word (detection reads only key).
struct WatermarkKey {
  int32_t key = 0;
  int32_t level = 0;
};

/// @returns 0, -1 (invalid arguments, level outside 0..3, image too small,
///          allocation failure), -301/-302 from the logo pattern.
int embedWatermark(const WatermarkKey& key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue,
                   int rows, int columns, bool isColour, ByteMatrix* outRed, ByteMatrix* outGreen, ByteMatrix* outBlue,
                   int usage, int patternType, const ByteMatrix* logo, int logoHeight, int logoWidth);

/// Angles in whole degrees, scales in 1/128 units (128 = scale 1).
/// @returns 1 present, 0 absent, -1 invalid arguments or allocation failure,
///          or the pattern step's code.
int detectWatermark(const WatermarkKey& key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue,
                    ByteMatrix* tamperMap, int rows, int columns, bool isColour, double* log10Probability, float* ratio,
                    int usage, ByteMatrix* regionMap, int patternType, ByteMatrix* logoOut, const ByteMatrix* logo,
                    int logoHeight, int logoWidth, int geometrySearch, int firstAngle, int lastAngle, int angleStep,
                    int smallestScale, int largestScale, int scaleStep);

}  // namespace image_engine

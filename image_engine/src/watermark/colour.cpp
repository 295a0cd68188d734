// Full-range (JFIF) YCbCr conversions and the detection luminance.
#include <cmath>
#include <cstring>

#include "image_engine/watermark_colour.h"
#include "image_engine/watermark_internal.h"

namespace image_engine {

using namespace colour;

YCbCr rgbToYCbCr(int r, int g, int b) {
  return {clampByte(fastY(r, g, b)), clampByte(fastCb(r, g, b)), clampByte(fastCr(r, g, b))};
}

YCbCr rgbToYCbCrReference(int r, int g, int b) {
  return {clampByte(yReference(r, g, b)), clampByte(cbReference(r, g, b)), clampByte(crReference(r, g, b))};
}

void yCbCrToRgb(int y, int cb, int cr, uint8_t& r, uint8_t& g, uint8_t& b) {
  r = outByte(fastRed(y, cr));
  g = outByte(fastGreen(y, cb, cr));
  b = outByte(fastBlue(y, cb));
}

void yCbCrToRgbReference(int y, int cb, int cr, uint8_t& r, uint8_t& g, uint8_t& b) {
  r = outByte(redReference(y, cr));
  g = outByte(greenReference(y, cb, cr));
  b = outByte(blueReference(y, cb));
}

void luminance(const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue, ByteMatrix& out, int rows,
               int columns) {
  if (red == nullptr) return;
  if (green == nullptr || blue == nullptr) {
    for (int i = 0; i < rows; ++i) std::memcpy(out[i], (*red)[i], static_cast<size_t>(columns));
    return;
  }
  for (int i = 0; i < rows; ++i) {
    const uint8_t* r = (*red)[i];
    const uint8_t* g = (*green)[i];
    const uint8_t* b = (*blue)[i];
    uint8_t* y = out[i];
    for (int j = 0; j < columns; ++j) y[j] = clampByte(fastY(r[j], g[j], b[j]));
  }
}

// The chroma is recomputed from the untouched input planes instead of being
// kept in two extra planes.
void luminanceToColour(const ByteMatrix& red, const ByteMatrix& green, const ByteMatrix& blue, const ByteMatrix& y,
                       ByteMatrix& outRed, ByteMatrix& outGreen, ByteMatrix& outBlue, int rows, int columns) {
  for (int i = 0; i < rows; ++i) {
    const uint8_t* r = red[i];
    const uint8_t* g = green[i];
    const uint8_t* b = blue[i];
    const uint8_t* lum = y[i];
    uint8_t* oR = outRed[i];
    uint8_t* oG = outGreen[i];
    uint8_t* oB = outBlue[i];
    for (int j = 0; j < columns; ++j) {
      const int cb = clampByte(fastCb(r[j], g[j], b[j]));
      const int cr = clampByte(fastCr(r[j], g[j], b[j]));
      const int yy = lum[j];
      oR[j] = outByte(fastRed(yy, cr));
      oG[j] = outByte(fastGreen(yy, cb, cr));
      oB[j] = outByte(fastBlue(yy, cb));
    }
  }
}

}  // namespace image_engine

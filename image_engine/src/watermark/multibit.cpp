// The 64-bit message watermark: one key pattern per 64 x 64 block, its signs
// swapped in the blocks whose bit is 1; read back by majority of the local
// sign of every mark pixel.
#include <cmath>
#include <cstring>

#include "watermark/watermark_internal.h"
#include "image_engine/watermark_modes.h"

namespace image_engine {
namespace {

// Matrices may be larger than the image, since the code only touches the top-left rows x columns.
// A null matrix counts as too small.
bool covers(const ByteMatrix* m, int rows, int columns) {
  return m != nullptr && m->rows() >= rows && m->columns() >= columns;
}

// Which message bit the pixel at (i, j) carries. Blocks are numbered row by row in an 8 x 8 grid
// that repeats across the image, so a large image holds each bit several times. With a side of 64,
// pixel (70, 130) lies in block row 1, column 2, and gives bit 10. Embedding and detection must
// share this mapping.
inline int bitIndex(int i, int j) {
  return 8 * ((i / kMultibitBlockSide) % 8) + (j / kMultibitBlockSide) % 8;
}

int embedMultibitImpl(const WatermarkKey& key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue,
                      int rows, int columns, bool isColour, ByteMatrix* outRed, ByteMatrix* outGreen,
                      ByteMatrix* outBlue, const char* message) {
  if (red == nullptr || outRed == nullptr || red == outRed || message == nullptr) return -1;
  if (isColour) {
    if (green == nullptr || blue == nullptr || outGreen == nullptr || outBlue == nullptr) return -1;
    // The output red plane is overwritten with luminance while the three inputs are still needed
    // for the final colour step, so no input may double as an output.
    const ByteMatrix* inputs[3] = {red, green, blue};
    const ByteMatrix* outputs[3] = {outRed, outGreen, outBlue};
    for (const ByteMatrix* in : inputs)
      for (const ByteMatrix* out : outputs)
        if (in == out) return -1;
  }
  if (key.key <= 0 || ringMask(key.level) == nullptr) return -1;
  if (rows < kMultibitSmallestSide || columns < kMultibitSmallestSide || rows > kLargestImageSide ||
      columns > kLargestImageSide)
    return -1;
  if (!covers(red, rows, columns) || !covers(outRed, rows, columns)) return -1;
  if (isColour && (!covers(green, rows, columns) || !covers(blue, rows, columns) || !covers(outGreen, rows, columns) ||
                   !covers(outBlue, rows, columns)))
    return -1;

  uint8_t bits[64];
  messageToBits(message, kMessageLength, bits);
  auto base = ByteMatrix::create(kMultibitBlockSide, kMultibitBlockSide);
  auto pattern = ByteMatrix::create(rows, columns);
  if (!base || !pattern) return -1;
  // The detector repeats this call with the same key, size and density. Changing an argument on
  // one side only would make the marks unreadable.
  if (const int code = generateMarkPattern(key.key, *base, kMultibitBlockSide, kMultibitBlockSide, kCopyrightDensity);
      code != 0)
    return code;
  for (int i = kBorder; i < rows - kBorder; ++i) {
    const uint8_t* b = (*base)[i % kMultibitBlockSide];
    uint8_t* p = (*pattern)[i];
    for (int j = kBorder; j < columns - kBorder; ++j) {
      const uint8_t c = b[j % kMultibitBlockSide];
      if (c == 0) continue;
      // A 1 bit swaps the sign of every mark in its block and leaves the positions alone, so the
      // detector can look in the same places whatever the message is.
      p[j] = bits[bitIndex(i, j)] == 0 ? c : static_cast<uint8_t>(c == kPositiveMark ? kNegativeMark : kPositiveMark);
    }
  }

  // The red output doubles as the luminance work plane. A failure in embedMarks therefore returns
  // with outRed already overwritten.
  ByteMatrix& plane = *outRed;
  if (isColour) {
    luminance(red, green, blue, plane, rows, columns);
  } else {
    for (int i = 0; i < rows; ++i) std::memcpy(plane[i], (*red)[i], static_cast<size_t>(columns));
  }
  if (const int code = embedMarks(plane, *pattern, rows, columns, key.level, false); code != 0) return code;
  if (isColour) luminanceToColour(*red, *green, *blue, plane, *outRed, *outGreen, *outBlue, rows, columns);
  return 0;
}

int detectMultibitImpl(const WatermarkKey& key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue,
                       int rows, int columns, bool isColour, float* score, char* message, int wholeImage,
                       uint8_t* bitsOut) {
  if (red == nullptr || score == nullptr || message == nullptr) return -1;
  if (isColour && (green == nullptr || blue == nullptr)) return -1;
  if (key.key <= 0) return -1;
  // Unlike embedding, this sets no smallest side. Bits whose blocks lie outside a small image
  // simply collect no marks.
  if (rows <= 0 || columns <= 0 || rows > kLargestImageSide || columns > kLargestImageSide) return -1;
  if (!covers(red, rows, columns)) return -1;
  if (isColour && (!covers(green, rows, columns) || !covers(blue, rows, columns))) return -1;

  // The caller's buffer needs kMessageLength + 1 characters.
  message[kMessageLength] = 0;
  auto plane = ByteMatrix::create(rows, columns);
  auto base = ByteMatrix::create(kMultibitBlockSide, kMultibitBlockSide);
  if (!plane || !base) return -1;
  luminance(red, isColour ? green : nullptr, isColour ? blue : nullptr, *plane, rows, columns);
  if (const int code = generateMarkPattern(key.key, *base, kMultibitBlockSide, kMultibitBlockSide, kCopyrightDensity);
      code != 0)
    return code;

  // When wholeImage is 0, only the top-left corner is examined, at most kMultibitSmallestSide each
  // way.
  const int endRow = wholeImage != 0 ? rows : std::min(rows, kMultibitSmallestSide);
  const int endColumn = wholeImage != 0 ? columns : std::min(columns, kMultibitSmallestSide);
  long count[64] = {};
  long mismatch[64] = {};
  const ByteMatrix& y = *plane;
  for (int i = 0; i < endRow; ++i) {
    const uint8_t* b = (*base)[i % kMultibitBlockSide];
    // Tested against the full image, not endRow, because a window at the edge of the examined
    // corner may still read pixels beyond it.
    const bool fullRow = i >= 1 && i <= rows - 2;
    for (int j = 0; j < endColumn; ++j) {
      const uint8_t c = b[j % kMultibitBlockSide];
      if (c == 0) continue;
      // Pixels without a full 3 x 3 window compare with a mean of 0.
      int mean = 0;
      if (fullRow && j >= 1 && j <= columns - 2) {
        const int sum = y[i - 1][j - 1] + y[i - 1][j] + y[i - 1][j + 1] + y[i][j - 1] + y[i][j] + y[i][j + 1] +
                        y[i + 1][j - 1] + y[i + 1][j] + y[i + 1][j + 1];
        mean = sum / 9;
      }
      // The pixel is part of its own mean. Eight neighbours of 100 around a 105 sum to 905, mean
      // 100, so the mark reads positive; a flat area reads negative. The remainder dropped by the
      // division cannot change the result, as the pixel value is a whole number.
      const uint8_t sign = mean < y[i][j] ? kPositiveMark : kNegativeMark;
      const int k = bitIndex(i, j);
      ++count[k];
      if (c != sign) ++mismatch[k];
    }
  }
  uint8_t bits[64];
  double total = 0.0;
  for (int k = 0; k < 64; ++k) {
    // No mark of this bit was examined: no evidence either way.
    const double r = count[k] > 0 ? static_cast<double>(mismatch[k]) / static_cast<double>(count[k]) : 0.5;
    // Mostly mismatched signs mean the block was swapped, hence 1; an exact tie gives 0. With 80
    // mismatches in 100 marks, r is 0.8, the bit is 1 and 0.3 is added to the total. An r of 0.2
    // adds the same for a 0 bit, so the score runs from 0.5 to 1 and measures agreement, not the
    // message.
    bits[k] = r > 0.5 ? 1 : 0;
    total += std::fabs(0.5 - r);
  }
  *score = static_cast<float>(0.5 + total / 64.0);
  bitsToMessage(bits, kMessageLength, message);
  if (bitsOut != nullptr) std::memcpy(bitsOut, bits, sizeof bits);
  return 0;
}

}  // namespace

// Writes 8 * length entries, lowest bit of each character first: 'A' (65) becomes 1,0,0,0,0,0,1,0.
// Nothing is read past the terminator, and the remaining bits are 0, as they all are for a null
// message.
void messageToBits(const char* message, int length, uint8_t* bits) {
  bool ended = message == nullptr;
  for (int k = 0; k < length; ++k) {
    const unsigned char byte = ended ? 0 : static_cast<unsigned char>(message[k]);
    if (byte == 0) ended = true;
    for (int b = 0; b < 8; ++b) bits[8 * k + b] = static_cast<uint8_t>((byte >> b) & 1);
  }
}

// Inverse of messageToBits, with any nonzero entry taken as 1. It writes length + 1 characters,
// and zero bytes inside make the text end early.
void bitsToMessage(const uint8_t* bits, int length, char* message) {
  for (int k = 0; k < length; ++k) {
    unsigned value = 0;
    for (int b = 0; b < 8; ++b) value |= static_cast<unsigned>(bits[8 * k + b] != 0) << b;
    message[k] = static_cast<char>(value);
  }
  message[length] = 0;
}

// Both limits are exclusive, so a score equal to one falls into the lower class.
MultibitDecision multibitDecision(float score) {
  if (score > kMultibitDetectedScore) return MultibitDecision::kDetected;
  if (score > kMultibitPossibleScore) return MultibitDecision::kPossible;
  return MultibitDecision::kNotFound;
}

// Turns any exception into -1, the code also used for bad arguments. Outputs may be partly written
// by then.
int embedMultibit(const WatermarkKey& key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue,
                  int rows, int columns, bool isColour, ByteMatrix* outRed, ByteMatrix* outGreen, ByteMatrix* outBlue,
                  const char* message) {
  try {
    return embedMultibitImpl(key, red, green, blue, rows, columns, isColour, outRed, outGreen, outBlue, message);
  } catch (...) {
    return -1;
  }
}

int detectMultibit(const WatermarkKey& key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue,
                   int rows, int columns, bool isColour, float* score, char* message, int wholeImage, uint8_t* bits) {
  try {
    return detectMultibitImpl(key, red, green, blue, rows, columns, isColour, score, message, wholeImage, bits);
  } catch (...) {
    return -1;
  }
}

}  // namespace image_engine

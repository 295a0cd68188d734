#pragma once
// The other image watermark kinds: the 64-bit message (multibit), the binary
// logo scrambled by cat maps, and the visible logo relief. All entries return
// integer status codes, work on caller-owned planes and never throw.
#include <cstdint>

#include "image_engine/byte_matrix.h"
#include "image_engine/status.h"
#include "image_engine/watermark.h"

namespace image_engine {

// ---------------------------------------------------------------------------
// Multibit message

/// Characters of a multibit message (64 bits).
constexpr int kMessageLength = 8;
/// Smallest image side a multibit message can be embedded in.
constexpr int kMultibitSmallestSide = 512;
/// Side of the multibit base pattern and of one bit block.
constexpr int kMultibitBlockSide = 64;
/// Score above which the message is reported as read.
constexpr float kMultibitDetectedScore = 0.75f;
/// Score above which a message may be present.
constexpr float kMultibitPossibleScore = 0.6f;

/// Bit 8k + b = bit b of message byte k; bytes after the first zero give zero bits.
void messageToBits(const char* message, int length, uint8_t* bits);
/// Byte k = sum of bit(8k + b) 2^b; message[length] is set to 0 (length + 1 bytes).
void bitsToMessage(const uint8_t* bits, int length, char* message);

/// What a multibit score means.
enum class MultibitDecision { kNotFound = 0, kPossible = 1, kDetected = 2 };
/// kDetected above 0.75, kPossible above 0.6, else kNotFound.
MultibitDecision multibitDecision(float score);

/// Embeds the message (up to 8 characters, ended early by a zero byte).
/// Argument rules are those of embedWatermark; copyright usage.
/// @returns 0, or -1 on invalid arguments, allocation failure or an image
///          smaller than 512 in either dimension.
int embedMultibit(const WatermarkKey& key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue,
                  int rows, int columns, bool isColour, ByteMatrix* outRed, ByteMatrix* outGreen, ByteMatrix* outBlue,
                  const char* message);

/// Reads the message back. wholeImage zero examines only rows and columns
/// below 512. A bit whose blocks hold no mark reads 0 and adds nothing to the
/// score. message receives 9 bytes (the last one 0); bits (optional) 64 values.
/// @returns 0, or -1 on invalid arguments, allocation failure or a zero draw.
int detectMultibit(const WatermarkKey& key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue,
                   int rows, int columns, bool isColour, float* score, char* message, int wholeImage,
                   uint8_t* bits = nullptr);

// ---------------------------------------------------------------------------
// Binary logo

// A logo that does not fit (no replication or no whole cell) gives
// kLogoTooLarge, one with more than two values kLogoNotBinary (status.h).

/// Cat-map multipliers are drawn as kSmallestMultiplier + floor(draw * (side - 1)),
/// i.e. whole numbers 1..side-1 (a side of 1 or 2 gives 1).
constexpr int kSmallestMultiplier = 1;
/// Iteration counts are drawn in [period * kIterationLow, period * (kIterationLow + kIterationSpan)),
/// and are at least 1 when the period is at least 2.
constexpr double kIterationLow = 0.25;
constexpr double kIterationSpan = 0.5;

/// Largest prime not above value (2 for smaller values); primes below 5000.
int largestPrimeNotAbove(int value);

/// Period of the cat map x' = (x + a y) mod N, y' = (y + b x') mod N: the
/// largest return time over the starting points x in 0..7, y in 0..N-1.
int catMapPeriod(int n, int a, int b);

/// Clears target's N x N top-left part and moves every non-zero source pixel
/// of that part to its image after `iterations` steps; the rest of target is
/// left as it is.
void applyCatMap(int n, int a, int b, long iterations, const ByteMatrix& source, ByteMatrix& target);

/// Logo pattern (patternType 1: generated from the key, 2: the given logo).
/// @returns 0, -1 (invalid arguments, zero draw, allocation), -301, -302.
int buildLogoPattern(int32_t key, ByteMatrix& pattern, int rows, int columns, int patternType, const ByteMatrix* logo,
                     int logoHeight, int logoWidth, int density = 23);

/// Side of the logo generated from the key for an image (patternType 1).
int generatedLogoSide(int rows, int columns, int density = 23);

/// Logo estimate from a luminance plane (values 0..255, clamped) and the
/// unscrambled sign map (image-size signOut, border offset).
/// patternType 1 also consumes the draws of the generated logo so that the
/// copy offsets match the embedding; logoHeight/Width are then the generated side.
/// @returns 0, -1 (invalid arguments, allocation), -301.
int extractLogo(int32_t key, ByteMatrix* signOut, const ByteMatrix& luminancePlane, int rows, int columns,
                int logoHeight, int logoWidth, ByteMatrix& logoOut, int patternType = 2, int density = 23);

// ---------------------------------------------------------------------------
// Visible logo

/// Position codes of the visible logo.
constexpr int kVisibleCentre = 1;
constexpr int kVisibleCorners = 2;
/// Largest image side the visible logo accepts (the GUI program's limit).
constexpr int kLargestVisibleSide = 4096;

/// Bilinear resize by `scale` into out (floor(h s + 0.5) x floor(w s + 0.5),
/// caller-allocated); source neighbours outside the logo count 0.
void resizeLogo(const ByteMatrix& logo, int height, int width, float scale, ByteMatrix& out);

/// Hexcone HSV: hue in [0, 360) (-1 when grey), saturation, value in [0, 1].
void rgbToHsv(int r, int g, int b, float& h, float& s, float& v);
/// Inverse; channels rounded to the nearest byte.
void hsvToRgb(float h, float s, float v, uint8_t& r, uint8_t& g, uint8_t& b);

/// Stamps the logo as a brightness relief (+strength under foreground,
/// -strength under background). Grey images pass green and blue as nullptr.
/// Parts of copies beyond the image edge are not written.
/// @returns 0 (also for an unknown position: image copied unchanged), -1
///          missing or mismatched planes or logo, kUnsupportedLayout (-90) for a coverage outside [0, 1].
int embedVisible(const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue, int rows, int columns,
                 const ByteMatrix* logo, int logoHeight, int logoWidth, ByteMatrix* outRed, ByteMatrix* outGreen,
                 ByteMatrix* outBlue, int position, int strength, float coverage);

}  // namespace image_engine

#pragma once
// A second opinion on the invisible copyright mark: a decision whose
// false-alarm probability holds for the image at hand.
//
// The t-test of detectWatermark counts every mark as an independent sample.
// The copyright pattern repeats with the 512 x 512 tile, and its sixteen
// blocks are rotations of one base, so in an image that carries any mark the
// samples are far from independent and the t-test's probability can be too
// small by many orders of magnitude. The calibrated decision instead scores
// the same image with many other keys (the key-independent part, the local
// differences folded onto the tile, is computed once) and places the given
// key's score in that null distribution. A geometry search's find is judged
// by its window's sign agreement, corrected for every window the search
// could have tried. Nothing here changes what detectWatermark returns.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "image_engine/byte_matrix.h"

namespace image_engine {

enum class CalibratedVerdict { kFound, kNotFound, kTooShort };

/// The words a verdict is shown with: "found", "not found", "too short to decide".
const char* calibratedVerdictText(CalibratedVerdict verdict);

struct CalibratedDecision {
  CalibratedVerdict verdict = CalibratedVerdict::kTooShort;
  double falseAlarm = 1.0;   ///< estimated probability that an unmarked (or other-key) image scores this high
  std::string method;        ///< short description for reports
  double score = 0.0;        ///< the given key's standardised score against the other keys
  int nullKeys = 0;          ///< other keys the null distribution was built from
  long distinctMarks = 0;    ///< distinct tile positions of the key's marks inside the image
  bool searched = false;     ///< the geometry search ran and its find was judged
};

/// Decisions are "found" when the false-alarm probability is at most this.
constexpr double kCalibratedThreshold = 1e-4;
/// Fewer distinct mark positions than this inside the image: too short to decide.
constexpr long kCalibratedMinimumMarks = 150;
/// Other keys scored for the null distribution.
constexpr int kCalibratedNullKeys = 96;

/// Geometry search settings as detectWatermark takes them (search = 0: none).
struct CalibrationSearch {
  int search = 0;
  int firstAngle = 0, lastAngle = 0, angleStep = 1;
  int smallestScale = 128, largestScale = 128, scaleStep = 1;
};

/// The key-independent part of the calibrated decision for one image: its
/// local differences folded onto the tile and the other keys' scores. Build
/// it once to judge many keys on the same image.
class CopyrightCalibrator {
public:
  CopyrightCalibrator();
  ~CopyrightCalibrator();
  CopyrightCalibrator(const CopyrightCalibrator&) = delete;
  CopyrightCalibrator& operator=(const CopyrightCalibrator&) = delete;

  /// A grey plane is used where it is, not copied: it must stay alive and
  /// unchanged until the last decide().
  /// @returns 0, or -1 on invalid arguments, an image below 128 x 128 or
  ///          above the engine's limit, or allocation failure.
  int load(const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue, int rows, int columns,
           bool isColour);
  /// The decision for `key` (load must have succeeded).
  /// @returns 0, or -1 on a non-positive key or allocation failure.
  int decide(int32_t key, const CalibrationSearch& search, CalibratedDecision& out);

private:
  struct State;
  std::unique_ptr<State> m_state;
};

/// The calibrated decision for a zero-bit copyright mark of `key`.
/// @param red,green,blue planes as for detectWatermark (grey: red only)
/// @returns 0, or -1 on invalid arguments, an image below 128 x 128 or above
///          the engine's limit, or allocation failure.
int calibrateCopyright(int32_t key, const ByteMatrix* red, const ByteMatrix* green, const ByteMatrix* blue, int rows,
                       int columns, bool isColour, const CalibrationSearch& search, CalibratedDecision& out);

/// The same judgement for any detection that yields a score per key (larger:
/// more evidence of the key's mark): the given key's score is placed among
/// the scores of `nullKeys` other keys on the same content. A score function
/// returning NaN for the given key gives "too short to decide"; NaN for
/// another key leaves that key out.
CalibratedDecision calibrateByOtherKeys(int32_t key, int nullKeys, const std::function<double(int32_t)>& score,
                                        const std::string& method);

/// The signed normal deviate of a two-sided probability: |z| with
/// P(|Z| > |z|) = twoSided, carrying the sign given.
double signedDeviate(double twoSided, bool positive);

/// The one-sided upper-tail probability of Student's t with df degrees of freedom.
double studentUpperTail(double t, double df);

}  // namespace image_engine

/*
 * Scores how strongly frames carry a key's marks and counts those that score below a threshold.
 * For each slot a mark map is rebuilt in the same anchor-and-motion pattern that casting uses,
 * then the pixels at raising and lowering marks are compared by a t-test on how far they stand out
 * from their surroundings. The score is the base-10 logarithm of the test's probability, so a
 * lower value is stronger evidence, and 0.0 stands for a frame that tells nothing.
 */
#include "cinetra/engine/detect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <new>

#include "cinetra/engine/cast.h"
#include "cinetra/engine/motion.h"
#include "cinetra/engine/status.h"
#include "class_ttest.h"
#include "numerics/ttest.h"

namespace cinetra {

// Works in two passes: the first collects each mark's residual and the class means, the second
// sums the deviations from those means. The sums are single precision and depend on the order of
// adding, so changing the scan order can change the score.
double frameStatistic(const uint8_t* frame, const MarkMap& map, int32_t rows, int32_t cols) {
  if (!frame || map.rows != rows || map.cols != cols || rows < 3 || cols < 3) return 0.0;
  // Residuals are needed twice; marks are about 1/21 of the frame.
  thread_local std::vector<float> residuals;
  thread_local std::vector<uint8_t> classes;
  residuals.clear();
  classes.clear();
  float sumR = 0.0f, sumL = 0.0f;
  int32_t nR = 0, nL = 0;
  // Marks never lie on the border; only the interior has a 3x3 window.
  for (int32_t r = 1; r < rows - 1; ++r) {
    const uint8_t* mrow = map.data.data() + static_cast<size_t>(r) * cols;
    const uint8_t* above = frame + static_cast<size_t>(r - 1) * cols;
    const uint8_t* here = above + cols;
    const uint8_t* below = here + cols;
    for (int32_t c = 1; c < cols - 1; ++c) {
      if (mrow[c] == kNoMark) {
        // Skip runs of empty places eight at a time.
        while (c + 8 < cols - 1) {
          uint64_t word;
          std::memcpy(&word, mrow + c, sizeof word);
          // A zero word means eight empty places only because kNoMark is zero. The loop bound
          // keeps the eight-byte read inside the row.
          if (word != 0) break;
          c += 8;
        }
        if (mrow[c] == kNoMark) continue;
      }
      const int window = above[c - 1] + above[c] + above[c + 1] + here[c - 1] + here[c] + here[c + 1] + below[c - 1] +
                         below[c] + below[c + 1];
      // The residual is the pixel minus the mean of its 3x3 window, itself included. A pixel of
      // 104 among eight of 100 gives 904 / 9 = 100.44, hence about 3.56. The subtraction is done
      // in double and rounded once.
      const float d = static_cast<float>(here[c] - static_cast<double>(window) / 9.0);
      const bool lowering = mrow[c] == kLoweringMark;
      residuals.push_back(d);
      classes.push_back(lowering ? 1 : 0);
      if (lowering) {
        sumL += d;
        ++nL;
      } else {
        sumR += d;
        ++nR;
      }
    }
  }
  // The variance divides by the count less one, so each class needs at least two marks.
  if (nR < 2 || nL < 2) return 0.0;
  const float mR = sumR / static_cast<float>(nR);
  const float mL = sumL / static_cast<float>(nL);
  float sR = 0.0f, qR = 0.0f, sL = 0.0f, qL = 0.0f;
  for (size_t i = 0; i < residuals.size(); ++i) {
    if (classes[i]) {
      const float e = residuals[i] - mL;
      // In exact arithmetic this sum would be zero; what rounding leaves in it is used by
      // classTTest to correct the sum of squares.
      sL += e;
      qL += e * e;
    } else {
      const float e = residuals[i] - mR;
      sR += e;
      qR += e * e;
    }
  }
  const auto test = detail::classTTest(nR, mR, sR, qR, nL, mL, sL, qL);
  const double p = test.probability;
  // No spread at all (a flat frame) leaves 0/0: nothing to tell, not a score.
  if (std::isnan(p)) return 0.0;
  // Keeps a probability that has underflowed to zero from becoming minus infinity.
  if (p <= 1e-100) return -99.0;
  return std::log10(p);
}

// Results are indexed by slot, not from first, so the array must reach index last. With a
// threshold of -3, a frame whose probability is 1e-5 scores -5 and is counted. A stop or an error
// returns a status in place of the count, but scores already written stay.
int32_t detectChunk(const CastParams& params, const FrameVolume& in, int32_t cols, int32_t rows, int32_t first,
                    int32_t last, double* results, int32_t threshold, const RunControl* control,
                    bool followerLoaded) {
  if (first < 0 || last <= first || cols < 16 || rows < 16 || static_cast<int64_t>(cols) * rows < 1024)
    return kStatusFailure;
  if (!results || in.empty()) return kStatusNullBuffer;
  if (in.rows() != rows || in.cols() != cols || in.sampleSize() != 1) return kStatusFailure;
  // When the follower is loaded, slot last + 1 is read for motion too: last = 5 then needs at
  // least 7 slots.
  if (in.frames() <= last + (followerLoaded ? 1 : 0)) return kStatusNullBuffer;

  // Maps and field are set up once per chunk; their memory stays with the
  // thread, so chunk after chunk of one size reuses it.
  thread_local MarkMap anchorMap, movedMap;
  thread_local MotionField field;
  if (!anchorMap.resize(rows, cols) || !movedMap.resize(rows, cols) || !field.reset(rows, cols))
    return kStatusNoMemory;

  int32_t count = 0;
  auto score = [&](int32_t i, const MarkMap& map) {
    results[i] = frameStatistic(in.frame(FrameVolume::kY, i), map, rows, cols);
    if (results[i] < threshold) {
      ++count;
      if (control) control->found();
    }
    if (control) control->frameDone(i);
  };
  auto stopped = [control] { return control && control->stopRequested(); };
  auto y = [&in](int32_t i) { return in.frame(FrameVolume::kY, i); };

  for (int32_t k = first; k <= last; k += kAnchorSpacing) {
    if (stopped()) return kStatusStopped;
    int32_t status = generateMarkMap(params, anchorMap, y(k), rows, cols);
    if (status != kStatusOk) return status;
    score(k, anchorMap);

    if (k + 1 > last) break;
    if (stopped()) return kStatusStopped;
    estimateMotion(y(k), y(k + 1), cols, rows, field);
    if ((status = compensateMarkMap(anchorMap, movedMap, field, cols, rows)) != kStatusOk) return status;
    score(k + 1, movedMap);

    if (k + 2 > last) break;
    if (stopped()) return kStatusStopped;
    // Without a follower there is no motion to measure for the last slot, so it is scored with the
    // unmoved anchor map, as the end of a final chunk is cast.
    if (k + 2 == last && !followerLoaded) {
      score(last, anchorMap);
      break;
    }
    estimateMotion(y(k + 3), y(k + 2), cols, rows, field);
    if ((status = compensateMarkMap(anchorMap, movedMap, field, cols, rows)) != kStatusOk) return status;
    score(k + 2, movedMap);
    if (k + 2 == last) break;
  }
  return count;
}

}  // namespace cinetra

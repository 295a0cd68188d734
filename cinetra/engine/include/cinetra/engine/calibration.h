#pragma once
// Calibrated decision of a detection: a verdict whose false-alarm
// probability holds for the clip at hand.
//
// The mark test scores each frame on its own and calls the clip marked when
// any frame passes. The mark layout of a key is the same in every anchor
// frame (only the brightness moves differ), so on static or slowly moving
// content the frames of a wrong key are far from independent, and the more
// frames a clip has the more chances a wrong key gets. The calibrated
// decision scores one anchor frame per chunk with the key and with a fixed
// set of other keys, takes each key's mean t over the clip, and places the key's
// mean among the other keys' means (Student's t for a new observation). The
// key-independent work (the residual plane and the brightness moves of each
// anchor) is done once per frame for all keys.
#include <cstdint>
#include <string>
#include <vector>

namespace cinetra {

/// Other keys scored besides the given one.
inline constexpr int kCalibrationKeys = 16;
/// Fewer anchor frames scored than this (one per chunk of 12 frames): too
/// short to decide.
inline constexpr int kCalibrationMinAnchors = 2;
/// "found" when the estimated false-alarm probability is at most this.
inline constexpr double kCalibratedFoundAtMost = 1e-4;

/// The given key first, then @p count other keys from a fixed walk over the
/// key range (never one that draws the same marks as @p key).
std::vector<int32_t> calibrationKeys(int32_t key, int count = kCalibrationKeys);

/// The mark layouts of several keys for one frame size.
class KeyPanel {
public:
  /// Draws the layouts. @returns 0, -400 (a key < 1, a zero deviate, frame
  /// too small) or -9 (no memory).
  int32_t prepare(const std::vector<int32_t>& keys, int32_t rows, int32_t cols);
  size_t size() const { return m_layouts.size(); }
  bool ready(int32_t rows, int32_t cols) const { return m_rows == rows && m_cols == cols && !m_layouts.empty(); }

  /// Student's t (raising minus lowering residuals) of every key on the Y
  /// plane @p frame, each key's map built exactly as the caster builds an
  /// anchor's map. @p t receives size() values (0 where a key has fewer than
  /// two marks of a kind or no spread). Thread-safe on a prepared panel.
  /// @returns 0, or -400 on a black frame (no mark map can be built), -9.
  int32_t scoreAnchor(const uint8_t* frame, double* t) const;

private:
  struct Layout {
    std::vector<uint32_t> positions;
    std::vector<uint8_t> values;
  };
  std::vector<Layout> m_layouts;
  int32_t m_rows = 0, m_cols = 0;
};

/// The calibrated decision over a clip.
struct CalibratedDecision {
  enum class Kind { Found, NotFound, TooShort };
  Kind kind = Kind::TooShort;
  double falseAlarm = 1.0;  ///< estimated probability that a wrong key scores this far out
  std::string method;
  int anchors = 0;          ///< anchor frames the decision rests on
  double score = 0.0;       ///< the key's standardised distance from the other keys
  const char* decision() const {
    return kind == Kind::Found ? "found" : kind == Kind::NotFound ? "not found" : "too short to decide";
  }
};

/// Decides from the t values of the anchor frames: @p anchorT holds one row
/// per anchor frame, each with the given key's t first and the other keys'
/// after it (as KeyPanel::scoreAnchor fills them).
CalibratedDecision decideCalibrated(const std::vector<std::vector<double>>& anchorT);

}  // namespace cinetra

#pragma once
// Calibrated decision of a find: the statistic S of the given key placed in
// the distribution of S over other keys on the same audio. S is a maximum
// over every lag of averaged correlations, so its level depends strongly on
// the content (tonal music, short excerpts and speech pauses all push the
// wrong keys' S up); a fixed threshold cannot hold its false-alarm rate.
// Scoring the same windows with other keys measures that level directly.

#include "sonidra/engine/engine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sonidra {

/// Interleaved 16-bit samples of a whole input.
struct AudioView {
  const int16_t* samples = nullptr;
  int64_t count = 0;  ///< samples over all channels
  int channels = 1;
};

/// What a find would do with the audio (the parameter file's values).
struct FindSettings {
  int period = kDefaultPeriod;
  int strength = 7;
  int level = 1;
  GeneratorConstants generator{};
  /// Correlate on whitened windows (every frequency of a window at unit
  /// magnitude) instead of the finder's plain correlation: the calibrated
  /// decision's own statistic, which long tones and loud passages cannot
  /// dominate. Off: the finder's S exactly.
  bool whiten = false;
};

/// The strength and period a find in the current directory uses (from
/// "sonidra.par", or the defaults without it); @p level as given. Call it
/// after a find that succeeded: the file's values are then valid.
FindSettings settingsFromParameterFile(int level);

/// S of every key, computed exactly as the finder does (same windows, same
/// normalisation, same FFT), with each window transformed once for all keys.
/// Also reports the number of windows that carried signal.
std::vector<double> statisticsForKeys(const AudioView& audio, const FindSettings& settings,
                                      const std::vector<int32_t>& keys, int* usedWindows = nullptr);

/// The fixed set of reference keys (never containing @p exclude).
std::vector<int32_t> referenceKeys(int count, int32_t exclude);

struct CalibratedDecision {
  enum class Kind { Found, NotFound, TooShort };
  Kind kind = Kind::TooShort;
  double falseAlarm = 1.0;  ///< estimated probability that a wrong key scores at least S here
  std::string method;
  int windows = 0;
  double nullMean = 0.0, nullSd = 0.0;
  const char* decision() const {
    return kind == Kind::Found ? "found" : kind == Kind::NotFound ? "not found" : "too short to decide";
  }
};

/// Number of reference keys a find scores besides its own.
inline constexpr int kReferenceKeys = 32;

/// Tunables of the decision, set by measurement (the report tool's --tune).
/// Measured on tuning content (generated chords, pink noise and espeak-ng
/// speech, 3-20 s, levels 1 and 4, 100 wrong keys each): no wrong key's
/// estimate fell below 1e-4 with any margin from 0 to 2, while the right key
/// after MP3 128 kbit/s or noise at 20 dB SNR scored 1e-6..1e-57 wherever the
/// threshold test found it.
struct DecisionRule {
  double foundBelow = 1e-4;   ///< "found" when the false-alarm estimate is below this
  double spreadMargin = 2.0;  ///< standard errors added to the reference keys' spread
  /// Fewer windows with signal: too short to decide. One window is enough:
  /// the reference keys are scored on that same window, and on excerpts of
  /// 2-2.5 s (one window; tuning clips, 45 200 wrong-key tests) no wrong
  /// key's estimate fell below 3.5e-4, while the right key on music scored
  /// 1e-14..1e-23 (pink noise and speech stayed "not found" there).
  int minWindows = 1;
};

/// Decision rule on a statistic and the reference keys' statistics.
CalibratedDecision decide(double statistic, const std::vector<double>& reference, int windows,
                          const DecisionRule& rule = {});

/// The whole calibrated decision of one find: S of @p key and of the
/// reference keys, then decide().
CalibratedDecision calibrate(const AudioView& audio, const FindSettings& settings, int32_t key);

/// Loads a WAV, RAW or MPEG input (descriptor as for a find: path and, for
/// RAW, sample size, encoding, channels, byte swap) through the library's
/// readers; MPEG streams are decoded as a find decodes them.
/// @returns 0 or a negative code.
int loadSamples(AudioFile& in, std::vector<int16_t>& samples, int& channels);

}  // namespace sonidra

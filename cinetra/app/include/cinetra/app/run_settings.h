#pragma once
// The record a run is started from, its validation, and the certainty table.
#include <cstdint>
#include <string>

#include "cinetra/run/frame_sink.h"
#include "cinetra/run/frame_source.h"

namespace cinetra::app {

inline constexpr int32_t kModeCasting = 0;
inline constexpr int32_t kModeDetection = 1;

/// Default key of the "Default Key" option (a nine-digit build setting).
int32_t defaultKey();

/// The record the dialog (or the headless program) fills and a run reads.
struct RunSettings {
  int32_t mode = kModeDetection;
  bool verification = false;
  int32_t inputType = -1;   ///< 0 MPEG, 1 YUV, 2 AVI, -1 none selected
  int32_t outputType = 0;
  std::string inputPath;    ///< folder + name; for raw YUV folder + base name
  std::string outputPath;   ///< for raw YUV output folder + base name
  int32_t width = 0;
  int32_t height = 0;
  int32_t firstFrame = 0;
  int32_t lastFrame = 0;
  int32_t gopLength = 12;
  int32_t ipDistance = 0;
  RawFormat raw;            ///< raw-format settings of a YUV input
  MpegDecoding mpegDecoding;  ///< decoder switches of an MPEG input (Decoding Options)
  int32_t from = 0;
  int32_t to = 0;
  int32_t key = 0;
  bool defaultKeyFlag = false;
  int32_t level = 3;
  int32_t certaintyPosition = 2;
  double certainty = 0.999999;
  int32_t threshold = -6;   ///< false-alarm exponent T
  bool extensiveReport = false;
  bool stopOnFinding = false;
  bool exhaustiveSearch = false;
  bool maxPerformance = false;
  int32_t errorCode = 0;
  bool stopped = false;
  int32_t framesDetected = 0;
  int32_t bitRate = 5000000;
  AviCodec aviCodec = AviCodec::kRawVideo;  ///< compressor of an AVI output
  int32_t threads = 0;      ///< chunks worked at once; 0 every core
};

/// Certainty c of a slider position (1..3; others are clamped).
double certaintyOf(int32_t position);
/// False-alarm exponent T = round(log10(1 - c)) of a slider position.
int32_t thresholdOf(int32_t position);
/// Sets certainty and threshold from certaintyPosition.
void applyCertainty(RunSettings& settings);

/// The checks of GO, first failure wins: 6501 (no input, or no output when
/// casting, or an output that would overwrite the input frames), 6503 (range),
/// 6504 (picture size), 6506 (key), 6577 (raw subsampling mode), and 6507
/// for a working mode other than casting or detection.
/// @returns 0 or the code.
int32_t validateRun(const RunSettings& settings);

/// Parses a key text as a decimal integer; anything else (or a value that
/// does not fit 32 bits) gives 0, which validation refuses.
int32_t parseKey(const std::string& text);

}  // namespace cinetra::app

#pragma once
// Frame sources: turn a video into Y, U and V planes of a FrameVolume. Each
// kind of source is one row of the source table (cinetra/io/tables.h); the
// run drivers only see the abstract interface.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cinetra/engine/frame_volume.h"
#include "cinetra/run/run_state.h"

namespace cinetra {

/// Input/output type indexes, as listed in the Type combo boxes.
inline constexpr int32_t kTypeMpeg = 0;
inline constexpr int32_t kTypeYuv = 1;
inline constexpr int32_t kTypeAvi = 2;

/// File information of a source (the SET/GET INFO record).
struct FileInfo {
  int32_t frames = 0;
  int32_t firstFrame = 0;
  int32_t lastFrame = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t gopLength = 12;  ///< N (MPEG); 12 otherwise
  int32_t ipDistance = 0;  ///< M (MPEG only)
  int32_t uvMode = 0;      ///< raw YUV subsampling mode
};

/// How a raw YUV sequence is laid out: frame n lies in base + n + ".Y"
/// (".U", ".V"); the rest are the values of the raw-format settings.
struct RawFormat {
  std::string base;
  int32_t first = 0;
  int32_t last = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t uvMode = 1;  ///< 0 = Y only, 1 = 4:2:0, 2 = 4:2:2, 3 = 4:4:4
};

/// Switches of the MPEG decoder. The defaults leave the decoder as it is
/// (integer IDCT, its own error checks).
struct MpegDecoding {
  bool floatIdct = false;         ///< the floating-point IDCT instead of the integer one
  int32_t verificationLevel = 0;  ///< 0 none, 1 sequence .. 5 block: how strictly the stream is checked
};

/// Everything a source may need besides the path.
struct SourceConfig {
  RawFormat raw;
  MpegDecoding mpeg;
};

/// A frame source.
class FrameSource {
public:
  virtual ~FrameSource() = default;
  /// File information of @p path. @returns 0 or the source's code.
  virtual int32_t readInfo(const std::string& path, FileInfo& info) = 0;
  /// Opens @p path for a run starting at frame state.start; may set
  /// state.chunkLength and sets state.chromaFormat. @returns 0 or the
  /// source's code.
  virtual int32_t open(const std::string& path, RunState& state) = 0;
  /// Fills slots 0..count-1 of @p volume with frames firstFrame.. of the
  /// file; with @p lumaOnly only the Y planes. @returns 0 or the source's code.
  virtual int32_t read(FrameVolume& volume, int32_t firstFrame, int32_t count, bool lumaOnly) = 0;
  /// Frames delivered damaged since open (concealed decoding errors, or
  /// lost pictures replaced by the frame before); 0 for exact sources.
  virtual int32_t damagedFrames() const { return 0; }
  /// Last frame number of the open sequence.
  virtual int32_t lastFrame() const = 0;
  virtual void close() = 0;
};

/// One row of the source table.
struct SourceEntry {
  int32_t typeIndex;
  const char* name;
  /// Upper-case file name extensions that select this type.
  std::vector<std::string> extensions;
  std::unique_ptr<FrameSource> (*create)(const SourceConfig& config);
  /// User code of a failing read during detection.
  int32_t detectionReadError;
  /// Acceptance ratio of Exhaustive Search with Max Performance.
  double maxPerformanceRatio;
  /// A retried chunk also moves the place where its results are stored.
  bool retryAdvancesStore;
  /// Detection needs U and V as well as Y.
  bool detectionNeedsChroma;
};

}  // namespace cinetra

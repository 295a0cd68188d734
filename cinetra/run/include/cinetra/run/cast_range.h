#pragma once
// The casting run: frames of a source cast chunk by chunk into a sink.
#include <cstdint>
#include <string>

#include "cinetra/engine/run_control.h"

namespace cinetra {

class FrameSource;
class FrameSink;

/// Result of a casting run.
struct CastOutcome {
  int32_t chunks = 0;    ///< chunks processed (the failing one included)
  int32_t code = 0;      ///< 0 or a user error code (6570.. or a source code)
  bool stopped = false;  ///< the stop request ended the run
  int32_t damagedFrames = 0;  ///< frames the source delivered damaged (see FrameSource)
};

/// User error code of an engine status of casting (0 for other statuses).
int32_t castStatusToCode(int32_t status);

/// Casts frames @p from..@p to of the source into the sink in chunks of the
/// sink's length G, the first frame of every chunk but the first being the
/// overlap frame of the chunk before. No frame past @p to is read: where the
/// last chunk would need one, its slot repeats the frame before. Frames
/// already written stay written when a later step fails or the run is stopped.
/// With @p threads above 1 (0 or less: every core) that many chunks are
/// marked at once on worker threads while this thread reads and writes; the
/// sink gets the same frames in the same calls and order as with one, and
/// the hooks of @p control still run on this thread only.
CastOutcome castRange(FrameSource& source, FrameSink& sink, const std::string& inputPath,
                      const std::string& outputPath, int32_t cols, int32_t rows, int32_t from, int32_t to,
                      int32_t key, int32_t level, const RunControl* control = nullptr, int32_t threads = 1);

}  // namespace cinetra

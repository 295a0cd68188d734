#pragma once
// One exit-status convention for every subcommand, so scripts can tell the
// outcomes apart the same way for images, audio, meshes and video (as with
// grep: 0 found, 1 not found, 2 trouble with the request).

namespace cmdline {

enum class ExitStatus : int {
  Ok = 0,            ///< the operation succeeded / the mark was found
  NotFound = 1,      ///< a detection ran and found no mark
  Usage = 2,         ///< the command line was wrong (one line on stderr)
  Failed = 3,        ///< the input could not be read or the engine failed
  Interrupted = 130  ///< stopped by SIGINT (128 + 2)
};

constexpr int code(ExitStatus s) { return static_cast<int>(s); }

/// The short name of a status, as `--json` writes it in "status".
const char* statusName(ExitStatus s);

}  // namespace cmdline

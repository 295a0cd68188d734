#pragma once
// What the worker of a run does: open the source (and sink) of the selected
// types, run the engine, write the report. Shared by the headless program and
// any dialog front end.
#include <string>

#include "cinetra/app/run_settings.h"
#include "cinetra/run/cast_range.h"
#include "cinetra/run/detect_range.h"

namespace cinetra::app {

/// Result of a detection run as the front ends show it.
struct DetectionRun {
  DetectOutcome outcome;
  bool available = true;       ///< a source exists for the type
  std::string reportPath;      ///< set when a report was asked for
  bool reportWritten = false;
};

/// Detection on the input, or with @p onOutput the verification on the
/// output of a cast (Stop on finding off, output type's source). Sets
/// settings.framesDetected and settings.errorCode.
DetectionRun runDetection(RunSettings& settings, const RunControl* control, bool onOutput = false);

/// Result of a casting run.
struct CastingRun {
  CastOutcome outcome;
  bool available = true;  ///< a source and a sink exist for the types
};

/// Casting from the input to the output. Sets settings.errorCode.
CastingRun runCasting(RunSettings& settings, const RunControl* control);

}  // namespace cinetra::app

/*
 * Turns one set of run settings into a detection or a casting run. Each run looks up table entries
 * by file type, builds the source (and for a cast the sink) from them, and passes these to the
 * range function that does the work. Results come back twice: in the returned run and in the
 * shared settings, which are updated in place. Detecting on the output relies on an earlier cast
 * with the same paths and frame range.
 */
#include "cinetra/app/worker.h"

#include "cinetra/app/report.h"
#include "cinetra/io/tables.h"
#include "cinetra/run/frame_sink.h"
#include "cinetra/run/frame_source.h"

namespace cinetra::app {

DetectionRun runDetection(RunSettings& s, const RunControl* control, bool onOutput) {
  DetectionRun run;
  const int32_t type = onOutput ? s.outputType : s.inputType;
  const SourceEntry* entry = findSource(type);
  if (!entry) {
    // Returns before the settings are touched, so s.errorCode and the other result fields keep
    // their earlier values.
    run.available = false;
    return run;
  }
  SourceConfig config;
  config.raw = s.raw;
  config.mpeg = s.mpegDecoding;
  std::string path = s.inputPath;
  if (onOutput) {
    // The cast wrote frames from..to under the output name.
    path = s.outputPath;
    config.raw.base = s.outputPath;
    config.raw.first = s.from;
    config.raw.last = s.to;
  } else {
    config.raw.base = s.inputPath;
  }
  std::unique_ptr<FrameSource> source = entry->create(config);

  DetectOptions options;
  options.stopOnFinding = onOutput ? false : s.stopOnFinding;
  options.exhaustiveSearch = s.exhaustiveSearch;
  options.maxPerformance = s.exhaustiveSearch && s.maxPerformance;
  // Tests the option set above, not s.stopOnFinding: with both settings on, an input run gets no
  // report but an output run, which never stops early, does.
  options.extensiveReport = s.extensiveReport && !options.stopOnFinding;
  options.threshold = s.threshold;
  options.readErrorCode = entry->detectionReadError;
  options.maxPerformanceRatio = entry->maxPerformanceRatio;
  options.retryAdvancesStore = entry->retryAdvancesStore;
  options.needsChroma = entry->detectionNeedsChroma;
  options.threads = s.threads;
  options.calibrate = true;

  // A coded output (MPEG, AVI) numbers the cast frames from 0; raw output
  // files keep the input's frame numbers.
  int32_t from = s.from, to = s.to;
  if (onOutput && type != kTypeYuv) {
    from = 0;
    // Frames 100..149 of the input become 0..49 here.
    to = s.to - s.from;
  }
  s.verification = onOutput;
  run.outcome = detectRange(*source, path, s.width, s.height, from, to, s.key, options, control);
  s.verification = false;
  s.errorCode = run.outcome.code;
  if (run.outcome.code == 0 && !run.outcome.stopped && options.extensiveReport) {
    run.reportPath = reportName(path);
    // The report's count replaces the one from detectRange, so s.framesDetected must be copied
    // after this.
    run.outcome.framesDetected = writeReport(path, run.outcome.results, from, s.threshold, &run.reportWritten);
  }
  s.framesDetected = run.outcome.framesDetected;
  s.stopped = run.outcome.stopped;
  return run;
}

CastingRun runCasting(RunSettings& s, const RunControl* control) {
  CastingRun run;
  const SourceEntry* sourceEntry = findSource(s.inputType);
  const SinkEntry* sinkEntry = findSink(s.outputType);
  // Both ends must exist before either is created.
  if (!sourceEntry || !sinkEntry) {
    run.available = false;
    return run;
  }
  SourceConfig sourceConfig;
  sourceConfig.raw = s.raw;
  sourceConfig.raw.base = s.inputPath;
  sourceConfig.mpeg = s.mpegDecoding;
  SinkConfig sinkConfig;
  sinkConfig.bitRate = s.bitRate;
  sinkConfig.aviCodec = s.aviCodec;
  std::unique_ptr<FrameSource> source = sourceEntry->create(sourceConfig);
  std::unique_ptr<FrameSink> sink = sinkEntry->create(sinkConfig);
  run.outcome = castRange(*source, *sink, s.inputPath, s.outputPath, s.width, s.height, s.from, s.to, s.key, s.level,
                          control, s.threads);
  s.errorCode = run.outcome.code;
  s.stopped = run.outcome.stopped;
  return run;
}

}  // namespace cinetra::app

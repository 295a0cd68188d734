#pragma once
// Batch casting and finding as the window defines them, for the window and
// the headless program alike:
//  - files run in the order given; a file whose type cannot be told ends the
//    batch with that error, a file that is not WAV ends it silently; both
//    depend on the name alone, so the files that run are known beforehand;
//  - an engine failure is reported and the batch goes on;
//  - casts go to destination/name, result files of levels 2 and 3 to
//    folder/name-without-its-last-four-characters;
//  - detection builds one report of every file's lines, in order.
// With more than one job the files run in child processes (the engine is
// one per process), at most `jobs` at a time; outcomes are still handed over
// in input order, so reports and outputs equal those of one job.
#include "sonidra/app/shell.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sonidra::shell {

struct BatchCastJob {
  std::vector<std::string> inputs;  ///< paths, in order
  std::string destination;          ///< folder of the casts
  int32_t key = 0;
  bool multibit = false;
  std::array<char, 8> message{};
};

struct BatchFindJob {
  std::vector<std::string> inputs;  ///< paths, in order
  std::string resultsFolder;        ///< levels 2 and 3
  int32_t key = 0;
  int level = 1;
  bool multibit = false;
};

struct BatchHooks {
  /// One file's outcome, in input order (casts: result 0 or a code).
  std::function<void(std::size_t index, const FindOutcome& outcome)> fileDone;
  /// Checked before each file starts; true stops the batch there.
  std::function<bool()> stopRequested;
};

struct BatchResult {
  std::size_t planned = 0;  ///< files before the one that ends the batch
  std::size_t ran = 0;      ///< files that ran (fewer when stopped)
  int stopCode = 0;         ///< the type error that ended the batch, or 0
  bool interrupted = false;
  std::vector<FindOutcome> outcomes;  ///< of the files that ran, in order
  std::string report;                 ///< detection: the report lines
};

/// How many of the inputs run, and in stopCode the type error of the one
/// that ends the batch (0 when it is not WAV or all run).
std::size_t batchLength(const std::vector<std::string>& inputs, int& stopCode);

/// The files that run, one at a time in this process (jobs <= 1) or in up
/// to `jobs` child processes.
BatchResult runBatchCast(const BatchCastJob& job, int jobs, const BatchHooks& hooks = {});
BatchResult runBatchFind(const BatchFindJob& job, int jobs, const BatchHooks& hooks = {});

/// One per-file result as `sonidra find --json` prints it, for merging
/// results of separate runs into the batch report.
struct FileResult {
  std::string file;
  int result = 0;
  int level = 1;
  bool hasMessage = false;
  std::string message;
};
/// The batch detection's report of results in order (the batch rules on
/// the file names apply). stopCode as in batchLength.
std::string mergeReport(const std::vector<FileResult>& results, int& stopCode, std::size_t& used);

}  // namespace sonidra::shell

/*
 * Picks one run function from the first argument and hands it the parsed options and a Reporter.
 * Each run function checks its options and paths before it opens a world, calls the operations or
 * bridge layer, and collects JSON fields and text lines as it goes. All of them end in
 * Reporter::finish, which prints the closing message or object and yields the exit status. The two
 * batch commands and merge-logs share embedEnd and detectEnd, so a merged run reports as the batch
 * itself would.
 */
#include "lattica/app/cli.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "cmdline/args.h"
#include "cmdline/interrupt.h"
#include "cmdline/exit_status.h"
#include "cmdline/jobs.h"
#include "cmdline/json.h"
#include "cmdline/progress.h"
#include "lattica/app/calibrated.h"
#include "lattica/app/operations.h"
#include "safeio/safeio.h"

#ifndef LATTICA_VERSION
// Lets a build that passes no version still compile and answer --version.
#define LATTICA_VERSION "unknown"
#endif

namespace lattica::app {
namespace fs = std::filesystem;

namespace {

using cmdline::ExitStatus;

// Goes to the output stream when help is asked for and to the error stream after a mistake. The
// ranges and defaults here are plain text, so a change to the constants in operations.h has to be
// repeated here.
const char* kUsage =
    "usage:\n"
    "  lattica embed --key K [--level 2..6] [--json] [-q] IN.wrl OUT.wrl\n"
    "  lattica detect --key K [--threshold T] [--json] [-q] [--log-dir DIR] IN.wrl\n"
    "  lattica batch-embed --key K [--level 2..6] [--jobs N] [--json] [-q] SRC_DIR DST_DIR\n"
    "  lattica batch-detect --key K [--threshold T] [--jobs N] [--json] [-q] SRC_DIR\n"
    "      --jobs N: worlds done at once (default: every processor; the same log for any N)\n"
    "      --file WORLD --log-part PART: per-file run of one world of the folder, its\n"
    "      result in PART (exit 0 once written) instead of the log\n"
    "  lattica merge-logs [--json] [-q] PART...   the batch's log from per-file parts\n"
    "  lattica stats [--json] IN.wrl\n"
    "  lattica --help | --version\n"
    "keys are whole numbers from 1 to 2147483647; the level is the slider position\n"
    "(alpha = level x 0.001, 0.003 when not given); the threshold defaults to 0.7\n"
    "exit status: 0 done or found, 1 not found, 2 usage error, 3 failure, 130 interrupted\n";



// One command's output: the --json object or the text lines, and the one
// line on stderr that says why it did not succeed.
class Reporter {
public:
  // Keeps references only: the arguments and both streams must outlive the reporter.
  Reporter(const cmdline::Args& args, std::ostream& out, std::ostream& err) : m_args(args), m_out(out), m_err(err) {}

  // Callers write their text lines without checking the mode. With -q or --json the lines vanish,
  // which leaves the JSON object alone on the output stream.
  std::ostream& text() { return m_args.quiet() || m_args.json() ? m_null : m_out; }
  // Not silenced by -q or --json, so warnings written here appear in every mode.
  std::ostream& err() { return m_err; }
  // Fields are added as soon as they are known, so a command that fails halfway still prints those
  // it had.
  cmdline::JsonObject& json() { return m_json; }

  // Prints the object (with --json), the message on stderr when not Ok or
  // NotFound, and gives the exit status.
  int finish(ExitStatus status, int32_t error, const std::string& message) {
    if (status != ExitStatus::Ok && status != ExitStatus::NotFound && !message.empty()) {
      m_err << "lattica: " << message << "\n";
    }
    // Error and message close the object here, so a command must call finish once and last; a
    // second call would print a second object. The message is included even when it is empty or
    // was not shown on the error stream.
    if (m_args.json()) {
      m_json.add("error", static_cast<int>(error));
      m_json.add("message", message);
      m_out << m_json.str() << "\n";
    }
    return cmdline::code(status);
  }

private:
  // No buffer area is set, so each character arrives at overflow. Returning it unchanged counts as
  // a successful write and keeps m_null from going into a failed state.
  struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c; }
  };
  const cmdline::Args& m_args;
  std::ostream& m_out;
  std::ostream& m_err;
  // Declared before m_null so that the buffer is built before the stream that points to it and
  // destroyed after it.
  NullBuffer m_nullBuffer;
  std::ostream m_null{&m_nullBuffer};
  cmdline::JsonObject m_json;
};

// An empty result comes with the reason in problem; a valid key leaves problem alone. The other
// option readers follow the same convention.
std::optional<uint32_t> keyOption(const cmdline::Args& a, std::string& problem) {
  if (!a.has("key")) {
    problem = "--key is required";
    return std::nullopt;
  }
  const auto key = parseKeyArgument(a.value("key"));
  // 0 is outside the key range, so keyProblem(0) is sure to give the range text to dereference,
  // whether the user typed letters or a number that is too large.
  if (!key) problem = "invalid key \"" + a.value("key") + "\": " + *keyProblem(0);
  return key;
}

std::optional<double> levelOption(const cmdline::Args& a, std::string& problem) {
  if (!a.has("level")) return kDefaultLevel;
  // Position 4 becomes level 0.004. The level itself, such as 0.004, is not accepted on the
  // command line.
  if (const auto position = cmdline::parseInteger(a.value("level"), kMinLevelPosition, kMaxLevelPosition)) {
    return static_cast<double>(*position) * 0.001;
  }
  problem = "invalid level \"" + a.value("level") + "\": the level is a slider position from 2 to 6";
  return std::nullopt;
}

std::optional<double> thresholdOption(const cmdline::Args& a, std::string& problem) {
  if (!a.has("threshold")) return kDefaultThreshold;
  // The bounds lie close to the largest double, so they hardly restrict anything: a threshold
  // below 0 or above 1 is taken as given.
  if (const auto value = cmdline::parseNumber(a.value("threshold"), -1e308, 1e308)) return *value;
  problem = "invalid threshold \"" + a.value("threshold") + "\": expected a decimal number such as 0.7";
  return std::nullopt;
}

std::optional<std::string> pathsProblem(const cmdline::Args& a, size_t count) {
  // Surplus paths are refused just like missing ones.
  if (a.positional().size() == count) return std::nullopt;
  return "expected " + std::to_string(count) + " path" + (count == 1 ? "" : "s") + " (see lattica --help)";
}

std::string formatRatio(double ratio) {
  char buffer[40];
  // Rounds to six decimals, 0.8123456 giving 0.812346. The size limit cuts a huge ratio short
  // instead of overrunning the buffer.
  std::snprintf(buffer, sizeof buffer, "%.6f", ratio);
  return buffer;
}

// Loads the one world of a command; the "Loading Error" text when it fails.
std::optional<std::string> load(ModelList& models, const std::string& path) {
  // The commands pass an empty list, so the loaded world becomes model 0; their later uses of
  // index 0 rest on that.
  const LoadOutcome loaded = openModel(models, path);
  if (loaded.ok) return std::nullopt;
  return "Error at Parsing Time: " + loaded.message;
}

int runEmbed(const cmdline::Args& a, Reporter& r) {
  std::string problem;
  const auto key = keyOption(a, problem);
  // The level is read only after a valid key, so problem holds the first mistake and is not
  // overwritten by a second one.
  const auto level = key ? levelOption(a, problem) : std::nullopt;
  if (!key || !level) return r.finish(ExitStatus::Usage, 0, problem);
  if (auto p = pathsProblem(a, 2)) return r.finish(ExitStatus::Usage, 0, *p);
  const std::string& input = a.positional()[0];
  const std::string& output = a.positional()[1];
  r.json().add("input", input).add("output", output).add("key", static_cast<unsigned>(*key)).add("level", *level);
  // Refused before anything is read or written: the same file through any
  // spelling (./, .., a symbolic or a hard link) would lose the original.
  if (safeio::sameFile(input, output)) return r.finish(ExitStatus::Usage, 0, "the output must not be the input file");
  // Model 0 will be the input and the watermarked version is appended behind it, which is why the
  // save below uses done.newModel and not 0.
  ModelList models;
  if (auto failed = load(models, input)) return r.finish(ExitStatus::Failed, 0, *failed);
  Settings settings;
  settings.embeddingKey = *key;
  settings.level = *level;
  const EmbedOutcome done = embedModel(models, 0, settings);
  // The output path has not been touched yet at this point: embedding works through scratch files,
  // and saveModel alone writes the result. A failed embedding therefore leaves an existing output
  // file as it was.
  if (done.status != 0) {
    const std::string shown = done.message ? done.message->title + ": " + done.message->text : "embedding failed";
    return r.finish(ExitStatus::Failed, done.status, shown + " (" + engine::statusText(done.status) + ")");
  }
  if (!saveModel(models, done.newModel, output)) {
    return r.finish(ExitStatus::Failed, engine::kStatusWriteFailed, "cannot write " + output);
  }
  const auto& rep = done.details.report;
  r.json()
      .add("face_set", static_cast<unsigned>(done.details.faceSet))
      .add("moved", static_cast<unsigned long>(done.details.movedVertices))
      .add("target", static_cast<int>(rep.target))
      .add("vertices", static_cast<unsigned long>(rep.vertexCount));
  r.text() << "embedded key " << *key << " at level " << *level << " into face set " << done.details.faceSet
           << ": moved " << done.details.movedVertices << " of " << rep.target << " vertices (" << rep.vertexCount
           << " distinct vertices)\n";
  // Falling short of the target is not a failure. With 40 of 60 vertices moved, the note gives the
  // reason, the output is still reported as written and the exit status stays 0.
  if (static_cast<int32_t>(done.details.movedVertices) < rep.target) {
    r.text() << "note: only " << done.details.movedVertices << " of " << rep.target << " vertices could be moved ("
             << (rep.passLimitReached ? "the sweep stopped after " + std::to_string(rep.passes) + " passes"
                                      : std::string("every vertex was used"))
             << ")\n";
  }
  r.text() << "written " << output << "\n";
  return r.finish(ExitStatus::Ok, 0, "written " + output);
}

int runDetect(const cmdline::Args& a, Reporter& r) {
  std::string problem;
  const auto key = keyOption(a, problem);
  // Same chain as in runEmbed: the threshold is looked at only once the key is valid.
  const auto threshold = key ? thresholdOption(a, problem) : std::nullopt;
  if (!key || !threshold) return r.finish(ExitStatus::Usage, 0, problem);
  if (auto p = pathsProblem(a, 1)) return r.finish(ExitStatus::Usage, 0, *p);
  ModelList models;
  if (auto failed = load(models, a.positional()[0])) return r.finish(ExitStatus::Failed, 0, *failed);
  Settings settings;
  settings.detectionKey = *key;
  settings.threshold = *threshold;
  // An installed program cannot write beside itself, and a build tree would
  // fill with logs: without --log-dir the log goes to the current folder.
  const auto logDir = a.has("log-dir") ? fs::path(a.value("log-dir")) : fs::path();
  const DetectOutcome done = detectModel(models, 0, settings, logDir);
  const auto& res = done.results;
  // One face set above the threshold is enough for the whole world to count as found. This flag,
  // and not the calibrated verdict, selects between exit status 0 and 1.
  bool anyFound = false;
  for (const bool f : done.found) anyFound = anyFound || f;
  // The calibrated decision, beside the ratio test and never instead of it.
  const std::vector<engine::MeshCalibratedDecision> calibrated =
      bridge::calibrateScene(*models.at(0).scene, static_cast<int32_t>(*key), engine::kDefaultFraction);
  const engine::MeshCalibratedDecision overall = combineCalibrated(calibrated);
  // The array is put together by hand, with a comma before each element except the first. A world
  // without face sets gives "[]".
  std::string faceSets = "[";
  for (uint32_t i = 0; i < res.faceSetCount; ++i) {
    cmdline::JsonObject one;
    one.add("ratio", res.ratios[i]).add("found", static_cast<bool>(done.found[i])).add("error", res.errors[i]);
    faceSets += (i ? "," : "") + one.str();
  }
  r.json().addRaw("face_sets", faceSets + "]").addRaw("calibrated", calibratedJsonText(overall)).add("found", anyFound);
  for (uint32_t i = 0; i < res.faceSetCount; ++i) {
    r.text() << "face set " << i << ": ratio " << formatRatio(res.ratios[i]) << ", "
             << (done.found[i] ? "found" : "not found") << ", error " << res.errors[i] << "\n";
  }
  if (res.faceSetCount == 0) r.text() << "no face sets\n";
  r.text() << calibratedLine(overall) << "\n";
  // Warns only in this direction: a calibrated "found" beside a failed ratio test shows in the
  // calibrated line but raises no warning.
  if (anyFound && overall.verdict != engine::MeshCalibratedVerdict::kFound)
    r.err() << calibratedWarning(overall) << "\n";
  std::string message = done.message.text;
  // A path is present only when a log was written, which happens for any number of face sets other
  // than one. The message then goes to the error stream even on success, to tell the user where
  // the log is.
  if (!done.logPath.empty()) {
    message += " (" + done.logPath.string() + ")";
    r.err() << "lattica: " << message << "\n";
  } else if (res.faceSetCount != 1) {
    // Several face sets, or none, but no log: the message is shown without a path.
    r.err() << "lattica: " << message << "\n";
  }
  // A single face set the engine could not test is a failure, not "not found".
  if (res.faceSetCount == 1 && res.errors[0] != 0) {
    return r.finish(ExitStatus::Failed, res.errors[0],
                    done.message.text + " (" + engine::statusText(res.errors[0]) + ")");
  }
  // Reports the first nonzero error: 0, 5, 7 gives 5. With several face sets it only fills the
  // JSON field, and the exit status still follows anyFound.
  int32_t error = 0;
  for (uint32_t i = 0; i < res.faceSetCount && error == 0; ++i) error = res.errors[i];
  return r.finish(anyFound ? ExitStatus::Ok : ExitStatus::NotFound, error, message);
}

// Progress per world on a terminal, and a stop between worlds on SIGINT.
BatchHooks batchHooks(cmdline::Progress& progress) {
  BatchHooks hooks;
  // Captures progress by reference, so the hooks must not outlive it. Both callers keep it as a
  // local variable until the batch has returned.
  hooks.progress = [&progress](size_t done, size_t total, const std::string& file) {
    progress.update(static_cast<long long>(done), static_cast<long long>(total), file);
  };
  // Needs no capture because the interrupt state is read through a static function. The callers
  // set up an InterruptGuard before the batch starts.
  hooks.stop = [] { return cmdline::InterruptGuard::interrupted(); };
  return hooks;
}

// Exit status and message of a batch that was refused or interrupted.
std::optional<int> batchEnd(const BatchOutcome& done, Reporter& r, const char* what) {
  // The interrupted flag is tested too, so that a run stopped by the user is not reported as a
  // refusal, whatever ran says. A folder or log that could not be read or written gives status 3,
  // a request that was turned down gives 2.
  if (!done.ran && !done.interrupted) {
    const std::string message = done.message ? done.message->text : std::string(what) + " refused";
    return r.finish(done.failed ? ExitStatus::Failed : ExitStatus::Usage, 0, message);
  }
  if (done.interrupted) {
    return r.finish(ExitStatus::Interrupted, 0,
                    "interrupted after " + std::to_string(done.files) + " worlds; log " + done.logPath.string());
  }
  // An empty result means the batch went through and the caller goes on to its own summary.
  return std::nullopt;
}

// --jobs, --file and --log-part of the batch commands.
std::optional<BatchRun> batchRunOptions(const cmdline::Args& a, std::string& problem) {
  BatchRun run;
  // Only a --jobs that was given can be invalid in form; without it the default count is used.
  const auto jobs = a.has("jobs") ? cmdline::parseJobs(a.value("jobs")) : cmdline::defaultJobs();
  if (!jobs) {
    problem = "--jobs must be a whole number from 1 to 1024";
    return std::nullopt;
  }
  run.jobs = *jobs;
  run.only = a.value("file");
  run.partPath = a.value("log-part");
  // Both names empty is an ordinary batch and both set is a per-file run. One without the other
  // would either lose the result or have no world to run, so it is refused.
  if (run.only.empty() != run.partPath.empty()) {
    problem = "--file and --log-part go together";
    return std::nullopt;
  }
  return run;
}

// A per-file run ends once its part is written; the world's failure, if
// any, is in the part and merge-logs reports it.
std::optional<int> partEnd(const BatchRun& run, const BatchOutcome& done, Reporter& r) {
  // Must come after batchEnd, which has already dealt with refusals and interruptions. For
  // detection this also means that a part whose world carries no mark ends with 0 and not 1; that
  // answer comes from merge-logs.
  if (run.partPath.empty() || !done.ran) return std::nullopt;
  r.text() << "part: " << run.partPath << "\n";
  return r.finish(ExitStatus::Ok, 0, "part written");
}

// The default run has an empty partPath, so merge-logs, which passes none, skips partEnd and gets
// the batch summary.
int embedEnd(const BatchOutcome& done, Reporter& r, const BatchRun& run = {}) {
  r.json()
      .add("files", static_cast<unsigned long>(done.files))
      .add("succeeded", static_cast<unsigned long>(done.succeeded))
      .add("log", done.logPath.string())
      .add("failures", done.failures);
  // Printed before any of the returns below, so the reasons for single worlds are seen for
  // interrupted and per-file runs as well.
  for (const std::string& failure : done.failures) r.err() << "lattica: " << failure << "\n";
  if (auto status = batchEnd(done, r, "batch embedding")) return *status;
  if (auto status = partEnd(run, done, r)) return *status;
  const std::string summary =
      "embedded " + std::to_string(done.succeeded) + " of " + std::to_string(done.files) + " worlds; log " +
      done.logPath.string();
  r.text() << summary << "\n";
  // Partial success counts as success: 3 of 5 worlds embedded gives status 0, and 0 of 5 gives 3.
  if (done.files > 0 && done.succeeded == 0) return r.finish(ExitStatus::Failed, 0, "no world was embedded");
  return r.finish(ExitStatus::Ok, 0, summary);
}

int detectEnd(const BatchOutcome& done, Reporter& r, const BatchRun& run = {}) {
  // Filled in before the early returns, so a refused or interrupted batch also prints its counts
  // with --json.
  r.json()
      .add("files", static_cast<unsigned long>(done.files))
      .add("succeeded", static_cast<unsigned long>(done.succeeded))
      .add("found_worlds", static_cast<unsigned long>(done.found))
      .add("found", done.found > 0)
      .add("log", done.logPath.string());
  if (auto status = batchEnd(done, r, "batch detection")) return *status;
  if (auto status = partEnd(run, done, r)) return *status;
  const std::string summary =
      "checked " + std::to_string(done.succeeded) + " of " + std::to_string(done.files) + " worlds; log " +
      done.logPath.string();
  r.text() << summary << "\n";
  // Has to precede the test for found worlds. If none of 5 worlds could be read, found is 0 too,
  // and the run would otherwise end as "not found" with status 1 instead of 3.
  if (done.files > 0 && done.succeeded == 0) return r.finish(ExitStatus::Failed, 0, "no world could be read");
  // Like a single detection, a run in which no world carries the mark says so
  // in its status, so a script need not read the log to tell.
  if (done.found == 0) return r.finish(ExitStatus::NotFound, 0, summary);
  return r.finish(ExitStatus::Ok, 0, summary);
}

int runBatchEmbed(const cmdline::Args& a, Reporter& r) {
  std::string problem;
  const auto key = keyOption(a, problem);
  const auto level = key ? levelOption(a, problem) : std::nullopt;
  // Each option is read only if the one before it was valid, so the message names the first
  // mistake and no folder is touched.
  const auto run = level ? batchRunOptions(a, problem) : std::nullopt;
  if (!key || !level || !run) return r.finish(ExitStatus::Usage, 0, problem);
  if (auto p = pathsProblem(a, 2)) return r.finish(ExitStatus::Usage, 0, *p);
  cmdline::InterruptGuard guard;  // Ctrl-C stops the run between worlds
  cmdline::Progress progress("lattica batch-embed", !a.quiet());
  const BatchOutcome done = batchEmbed(a.positional()[0], a.positional()[1], *key, *level, batchHooks(progress), *run);
  // Ends the progress display before embedEnd prints failures and the summary.
  progress.finish();
  return embedEnd(done, r, *run);
}

int runBatchDetect(const cmdline::Args& a, Reporter& r) {
  std::string problem;
  const auto key = keyOption(a, problem);
  const auto threshold = key ? thresholdOption(a, problem) : std::nullopt;
  // A bad threshold stops the chain here, so --jobs and the part options are not examined.
  const auto run = threshold ? batchRunOptions(a, problem) : std::nullopt;
  if (!key || !threshold || !run) return r.finish(ExitStatus::Usage, 0, problem);
  if (auto p = pathsProblem(a, 1)) return r.finish(ExitStatus::Usage, 0, *p);
  cmdline::InterruptGuard guard;  // Ctrl-C stops the run between worlds
  cmdline::Progress progress("lattica batch-detect", !a.quiet());
  const BatchOutcome done = batchDetect(a.positional()[0], *key, *threshold, batchHooks(progress), *run);
  progress.finish();
  return detectEnd(done, r, *run);
}

int runMergeLogs(const cmdline::Args& a, Reporter& r) {
  if (a.positional().empty()) return r.finish(ExitStatus::Usage, 0, "expected PART... (see --help)");
  // Stays false if the merge does not set it, in which case a refusal is reported with the
  // detection fields.
  bool embedding = false;
  const BatchOutcome done = mergeBatchParts(a.positional(), &embedding);
  return embedding ? embedEnd(done, r) : detectEnd(done, r);
}

// Needs no key, and writes nothing but its report.
int runStats(const cmdline::Args& a, Reporter& r) {
  if (auto p = pathsProblem(a, 1)) return r.finish(ExitStatus::Usage, 0, *p);
  ModelList models;
  if (auto failed = load(models, a.positional()[0])) return r.finish(ExitStatus::Failed, 0, *failed);
  const auto s = bridge::computeStatistics(*models.at(0).scene, models.at(0).fileName);
  std::string faceSets = "[";
  // points, polygons and triangles run in parallel, with one entry per face set at the same index.
  for (uint32_t i = 0; i < s.faceSetCount; ++i) {
    cmdline::JsonObject one;
    one.add("vertices", s.points[i]).add("polygons", s.polygons[i]).add("triangles", s.triangles[i]);
    faceSets += (i ? "," : "") + one.str();
  }
  r.json()
      .add("file", s.fileName)
      .add("vertices", static_cast<unsigned long long>(s.totalPoints))
      .add("polygons", static_cast<unsigned long long>(s.totalPolygons))
      .add("triangles", static_cast<unsigned long long>(s.totalTriangles))
      .add("selected_face_set", s.selectedFaceSet)
      .addRaw("face_sets", faceSets + "]");
  // The 0 is fixed because the command loads a single world, which is always the first model of
  // its list.
  r.text() << "Number of Model: 0\n"
           << "Filename: " << s.fileName << "\n"
           << "Total Number Of Vertices: " << s.totalPoints << "\n"
           << "Total Number Of Polygons: " << s.totalPolygons << "\n"
           << "Total Number Of Triangles: " << s.totalTriangles << "\n"
           << "Face sets: " << s.faceSetCount << " (watermarked: " << s.selectedFaceSet << ")\n";
  for (uint32_t i = 0; i < s.faceSetCount; ++i) {
    r.text() << "Index Faceset Node: " << i << "\n"
             << "  Number Of Vertices: " << s.points[i] << "\n"
             << "  Number Of Polygons: " << s.polygons[i] << "\n"
             << "  Number Of Triangles: " << s.triangles[i] << "\n";
  }
  return r.finish(ExitStatus::Ok, 0, "");
}

}  // namespace

// The command has to be the first argument. An option in front of it, as in "--json stats", is
// taken for the command name and refused as unknown.
int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << kUsage;
    return cmdline::code(ExitStatus::Usage);
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    out << kUsage;
    return cmdline::code(ExitStatus::Ok);
  }
  if (command == "--version") {
    out << "lattica " << LATTICA_VERSION << "\n";
    return cmdline::code(ExitStatus::Ok);
  }
  // One list of options serves all commands, so an option that a command does not read, such as
  // --threshold with embed, is accepted and has no effect.
  cmdline::Args parsed({"key", "level", "threshold", "log-dir", "jobs", "file", "log-part"}, {});
  // The parse problem is kept for later: an unknown command, --help and --version are all answered
  // before it is reported.
  const std::string problem = parsed.parse(std::vector<std::string>(args.begin() + 1, args.end()));
  Reporter reporter(parsed, out, err);
  using Runner = int (*)(const cmdline::Args&, Reporter&);
  Runner runner = nullptr;
  if (command == "embed") runner = runEmbed;
  if (command == "detect") runner = runDetect;
  if (command == "batch-embed") runner = runBatchEmbed;
  if (command == "batch-detect") runner = runBatchDetect;
  if (command == "merge-logs") runner = runMergeLogs;
  if (command == "stats") runner = runStats;
  // Written straight to the error stream, without the reporter, so no JSON object appears here
  // even with --json.
  if (runner == nullptr) {
    err << "lattica: unknown command " << command << "\n" << kUsage;
    return cmdline::code(ExitStatus::Usage);
  }
  // Checked before the command runs, so "lattica embed --help" works without a key or paths.
  if (parsed.help()) {
    out << kUsage;
    return cmdline::code(ExitStatus::Ok);
  }
  if (parsed.version()) {
    out << "lattica " << LATTICA_VERSION << "\n";
    return cmdline::code(ExitStatus::Ok);
  }
  // Goes through the reporter, so a script using --json can receive a usage mistake as an object
  // with status 2.
  if (!problem.empty()) return reporter.finish(ExitStatus::Usage, 0, problem);
  return runner(parsed, reporter);
}

}  // namespace lattica::app

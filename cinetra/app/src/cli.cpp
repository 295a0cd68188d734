/*
 * Runs the command line: runCli picks the subcommand by the first argument, and each runner parses
 * its own options, does its work and returns the exit status. Casting and detection share one path
 * that fills a RunSettings record step by step: options first, then input and output names, raw
 * layout or file information, frame range and key. Only when validateRun accepts the record does
 * the worker start. Outcomes go to the output stream and problems to the error stream; with --json
 * the plain text is held back and an object is printed instead.
 */
#include "cinetra/app/cli.h"

#include <climits>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <utility>

#include "cinetra/app/file_info.h"
#include "cinetra/app/messages.h"
#include "cinetra/app/report.h"
#include "cinetra/app/run_settings.h"
#include "cinetra/app/sample.h"
#include "cinetra/app/worker.h"
#include "cinetra/engine/status.h"
#include "cinetra/io/avi_sink.h"
#include "cinetra/io/raw_yuv_source.h"
#include "cinetra/io/tables.h"
#include "cmdline/args.h"
#include "cmdline/calibrated.h"
#include "cmdline/exit_status.h"
#include "cmdline/json.h"
#include "cmdline/progress.h"

#ifndef CINETRA_VERSION
#define CINETRA_VERSION "unknown"
#endif

namespace cinetra::app {
namespace {

using cmdline::ExitStatus;

const char* const kUsage =
    "usage:\n"
    "  cinetra cast   (--key K | --default-key) [--level 0..4] [--from F --to T]\n"
    "                 [raw options] [--verify] [--report] [--bit-rate B]\n"
    "                 [--avi-codec rawvideo|mjpeg|ffv1|mpeg4] [--threads N] [--json] IN OUT\n"
    "  cinetra detect (--key K | --default-key) [--certainty 1..3] [--stop-on-finding]\n"
    "                 [--exhaustive] [--max-performance] [--report] [--from F --to T]\n"
    "                 [raw options] [--threads N] [--json] IN\n"
    "  cinetra sample [--width 352] [--height 288] [--frames 30] [--uv-mode 1]\n"
    "                 [--seed 7] OUT     (a generated moving clip to try things on)\n"
    "  cinetra info   [raw options] IN  (the File Info text of IN)\n"
    "  cinetra --version\n"
    "every command: --json (one JSON object on stdout), -q/--quiet (nothing on\n"
    "stdout but that object, no progress line), --help\n"
    "--bit-rate B: maximum rate of an MPEG output in bits per second (default\n"
    "5000000, 100000..100000000); 0 encodes at constant quality instead (a fixed\n"
    "fine quantiser, no rate limit).\n"
    "--threads N: chunks of 12 frames marked or scored at once (default: every\n"
    "core; 1..256); the output and the results are the same for any N. Reading\n"
    "and writing the video stay on one thread beside them, and --exhaustive\n"
    "always scores one chunk at a time.\n"
    "raw options: --width W --height H --first N --last M --uv-mode 0..3\n"
    "IN is an MPEG video (.mpg .mpeg .m2v), an AVI file (.avi), any frame file of\n"
    "a raw sequence (clip7.Y) or its base name (clip); OUT is an MPEG-2 video\n"
    "(.mpg .mpeg .m2v), an AVI file (.avi, uncompressed 24-bit unless\n"
    "--avi-codec says otherwise) or names the output frames as OUTBASE.Y\n"
    "(written as OUTBASE<n>.Y).\n"
    "exit status: 0 done / watermark detected, 1 not detected, 2 bad command line,\n"
    "3 an error code (one line on stderr), 130 stopped.\n";

int status(ExitStatus s) { return cmdline::code(s); }

// Strict decimal integer of 32 bits; false when the text is not one.
bool parseInt(const std::string& text, int32_t& value) {
  const auto v = cmdline::parseInteger(text, INT32_MIN, INT32_MAX);
  if (!v) return false;
  value = static_cast<int32_t>(*v);
  return true;
}

// What every subcommand shares: where its text goes and how it says so.
struct Output {
  // Only references are held, so an Output must not outlive the streams. Each runner builds one as
  // a local variable.
  std::ostream& out;
  std::ostream& err;
  bool json = false;
  bool quiet = false;

  // A usage error: one line on stderr.
  int usage(const std::string& problem) const {
    err << "cinetra: " << problem << "\n";
    // A usage error has no error code of its own, so "error" is 0 here; a script has to go by the
    // message or by exit status 2.
    if (json) out << cmdline::JsonObject().add("found", false).add("error", 0).add("message", problem).str() << "\n";
    return status(ExitStatus::Usage);
  }
  // The outcome text, unless quiet.
  void say(const std::string& text) const {
    if (!quiet) out << text << "\n";
  }
};

// "--help" and "--version" of any subcommand; -1 when neither was asked.
int helpOrVersion(const cmdline::Args& a, std::ostream& out) {
  // --help wins when both are given. The text goes straight to the stream and not through
  // Output::say, so --quiet does not hide it.
  if (a.help()) {
    out << kUsage;
    return status(ExitStatus::Ok);
  }
  if (a.version()) {
    out << "cinetra " << CINETRA_VERSION << "\n";
    return status(ExitStatus::Ok);
  }
  // Callers test for >= 0, because Ok is itself 0 and must count as "handled".
  return -1;
}

// The object a failed cast or detection prints with --json.
cmdline::JsonObject failureJson(int32_t code, const std::string& text) {
  // Carries the counters of a successful run as zeros, so a reader finds the same main keys after
  // a failure. The range, the threshold and the per-frame results are left out.
  cmdline::JsonObject js;
  js.add("code", code).add("message", text).add("gops_searched", 0).add("frames_detected", 0).add("frames", 0);
  js.add("found", false).add("error", code);
  return js;
}

cmdline::JsonObject detectionJson(const RunSettings& s, const DetectionRun& run, const std::string& message) {
  // Shared by `detect` and by the verification after a cast. "frames" is the size of the range
  // with both ends counted, so 10..21 gives 12, even if the search ended early.
  cmdline::JsonObject js;
  js.add("code", run.outcome.code)
      .add("message", message)
      .add("gops_searched", run.outcome.gopsSearched)
      .add("frames_detected", run.outcome.framesDetected)
      .add("frames", s.to - s.from + 1)
      .add("from", s.from)
      .add("to", s.to)
      .add("threshold", s.threshold)
      .add("stopped", run.outcome.stopped)
      .add("damaged_frames", run.outcome.damagedFrames);
  // The path is given only when the file was really written; a report that was not asked for and
  // one that could not be created both show as null.
  if (run.reportWritten)
    js.add("report", run.reportPath);
  else
    js.addNull("report");
  js.add("results", run.outcome.results);
  js.add("found", run.outcome.framesDetected > 0).add("error", run.outcome.code);
  return js;
}

// `cinetra sample`: writes a generated raw YUV clip.
int runSample(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  cmdline::Args a({"width", "height", "frames", "uv-mode", "seed"}, {});
  const std::string problem = a.parse(std::vector<std::string>(args.begin() + 1, args.end()));
  // Built before the parse result is looked at, so that even a parse problem can be answered as
  // JSON. --json implies quiet for the plain text, which keeps stdout down to the object.
  Output o{out, err, a.json(), a.quiet() || a.json()};
  if (!problem.empty()) return o.usage(problem);
  // Asked before the operands are checked, so `cinetra sample --help` works without OUT.
  if (const int done = helpOrVersion(a, out); done >= 0) return done;
  int32_t width = 352, height = 288, frames = 30, uvMode = 1, seed = 7;
  // Each option is paired with the variable that holds its default; an option that is not given
  // leaves the default in place.
  for (auto [name, into] : {std::pair<const char*, int32_t*>{"width", &width}, {"height", &height},
                            {"frames", &frames}, {"uv-mode", &uvMode}, {"seed", &seed}}) {
    if (a.has(name) && !parseInt(a.value(name), *into)) return o.usage(std::string("option --") + name + " needs a number");
  }
  if (a.positional().size() > 1) return o.usage("sample takes one OUT");
  // Small clips only: this is sample material, not a video generator.
  if (a.positional().empty() || width < 32 || height < 32 || width > 4096 || height > 4096 || frames < 1 ||
      frames > 1000 || uvMode < 0 || uvMode > 3 || seed < 0)
    return o.usage("sample needs OUT, 32..4096 pixels, 1..1000 frames, --uv-mode 0..3");
  const ResolvedName name = resolveOutput(a.positional()[0]);
  // The error line carries a title, while the JSON message is the bare text. Both end in status 3.
  auto fail = [&](int32_t code, const std::string& line, const std::string& text) {
    err << line << "\n";
    if (o.json) out << cmdline::JsonObject().add("code", code).add("error", code).add("message", text).str() << "\n";
    return status(ExitStatus::Failed);
  };
  // The clip is written as raw frame files, so a name that resolves to a coded type, or to none,
  // is refused before anything is written.
  if (name.type != kTypeYuv)
    return fail(kCodeOutputType, std::string(kNotAvailableTitle) + ": " + kNoCastingText, kNoCastingText);
  // Rows come before columns in this call, so height is passed first. The seed was checked to be
  // non-negative above, so the cast keeps its value.
  const int32_t written = writeSampleSequence(name.path, height, width, frames, uvMode, static_cast<uint32_t>(seed));
  if (written != 0)
    return fail(kCodeSaveError, errorTitle(kCodeSaveError) + ": " + errorText(kCodeSaveError), errorText(kCodeSaveError));
  // Frames are numbered from 0: 30 frames run from 0.Y to 29.Y.
  const std::string message = "Wrote " + std::to_string(frames) + " frames " + std::to_string(width) + "x" +
                              std::to_string(height) + " (UV subsampling mode " + std::to_string(uvMode) + ") as " +
                              name.path + "0.Y .. " + name.path + std::to_string(frames - 1) + ".Y";
  o.say(message);
  if (o.json)
    out << cmdline::JsonObject()
               .add("code", 0)
               .add("error", 0)
               .add("message", message)
               .add("frames", frames)
               .add("width", width)
               .add("height", height)
               .add("uv_mode", uvMode)
               .add("output", name.path)
               .str()
        << "\n";
  return status(ExitStatus::Ok);
}

// `cinetra info`: the "File Info : " text of an input.
int runInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  cmdline::Args a({"width", "height", "first", "last", "uv-mode"}, {});
  const std::string problem = a.parse(std::vector<std::string>(args.begin() + 1, args.end()));
  Output o{out, err, a.json(), a.quiet() || a.json()};
  if (!problem.empty()) return o.usage(problem);
  if (const int done = helpOrVersion(a, out); done >= 0) return done;
  RawFormat raw;
  for (auto [name, into] : {std::pair<const char*, int32_t*>{"width", &raw.width}, {"height", &raw.height},
                            {"first", &raw.first}, {"last", &raw.last}, {"uv-mode", &raw.uvMode}}) {
    if (a.has(name) && !parseInt(a.value(name), *into)) return o.usage(std::string("option --") + name + " needs a number");
  }
  if (a.positional().size() > 1) return o.usage("info takes raw options and one IN");
  const ResolvedName input = resolveInput(a.positional().empty() ? std::string() : a.positional()[0]);
  if (input.path.empty() || input.type < 0) return o.usage("info needs an MPEG, AVI or raw YUV input");
  // Without --last the end of the sequence is probed from the files, starting at --first, so this
  // has to follow the option loop. A given --last is passed on unprobed.
  if (input.type == kTypeYuv && !a.has("last")) raw.last = probeLastFrame(input.path, raw.first);
  const FileInfoResult r = readFileInfo(input.type, input.path, raw);
  // Said on failure as well: stdout then shows the "File Error" text, and the reason follows on
  // stderr.
  o.say("File Info : " + r.text);
  // The reader's own message is more exact than the table of codes, so the table is used only when
  // that message is empty.
  const std::string failure = r.status != 0 ? (r.message.empty() ? errorText(r.status) : r.message) : std::string();
  if (o.json) {
    cmdline::JsonObject js;
    js.add("code", r.status).add("error", r.status).add("message", r.status != 0 ? failure : r.text);
    js.add("info", r.text);
    // Size and range are added only after a successful read. Both ends count, so first 0 and last
    // 29 give 30 frames.
    if (r.status == 0)
      js.add("frames", r.info.lastFrame - r.info.firstFrame + 1)
          .add("first", r.info.firstFrame)
          .add("last", r.info.lastFrame)
          .add("width", r.info.width)
          .add("height", r.info.height);
    out << js.str() << "\n";
  }
  if (r.status != 0) {
    err << "Error: " << failure << " (status " << r.status << ")\n";
    return status(ExitStatus::Failed);
  }
  return status(ExitStatus::Ok);
}

// `cinetra cast` and `cinetra detect`.
int runCastOrDetect(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress,
                    const std::atomic<bool>* stop) {
  // runCli calls this for "cast" and "detect" only, so args[0] exists and anything that is not
  // "cast" means detection.
  const bool cast = args[0] == "cast";
  // The parser is told the options of the chosen command only: --level belongs to cast and
  // --certainty to detect. The defaults below stand in for the option the other command has.
  std::set<std::string> values = {"key", "from", "to", "width", "height", "first", "last", "uv-mode", "threads"};
  std::set<std::string> flags = {"default-key", "report"};
  if (cast) {
    values.insert({"level", "bit-rate", "avi-codec"});
    flags.insert("verify");
  } else {
    values.insert("certainty");
    flags.insert({"stop-on-finding", "exhaustive", "max-performance"});
  }
  cmdline::Args a(values, flags);
  const std::string problem = a.parse(std::vector<std::string>(args.begin() + 1, args.end()));
  Output o{out, err, a.json(), a.quiet() || a.json()};
  if (!problem.empty()) return o.usage(problem);
  if (const int done = helpOrVersion(a, out); done >= 0) return done;

  int32_t level = 3, certainty = 2;
  if (a.has("level")) {
    const auto v = cmdline::parseInteger(a.value("level"), 0, 4);
    if (!v) return o.usage("--level takes 0..4");
    level = static_cast<int32_t>(*v);
  }
  if (a.has("certainty")) {
    const auto v = cmdline::parseInteger(a.value("certainty"), 1, 3);
    if (!v) return o.usage("--certainty takes 1..3");
    certainty = static_cast<int32_t>(*v);
  }
  // The default is taken from the record itself, so it is kept in one place.
  int32_t bitRate = RunSettings().bitRate;
  if (a.has("bit-rate")) {
    const auto v = cmdline::parseInteger(a.value("bit-rate"), 0, 100000000);
    // The accepted values have a gap: 0 passes as constant quality, 1..99999 is refused, and
    // 100000 is the lowest real rate.
    if (!v || (*v > 0 && *v < 100000))
      return o.usage("Invalid encoding parameters: --bit-rate takes 0 (constant quality) or 100000..100000000");
    bitRate = static_cast<int32_t>(*v);
  }
  // 0 stands for every core and is reached only by leaving the option out; an explicit --threads 0
  // is refused.
  int32_t threads = 0;
  if (a.has("threads")) {
    const auto v = cmdline::parseInteger(a.value("threads"), 1, 256);
    if (!v) return o.usage("--threads takes 1..256");
    threads = static_cast<int32_t>(*v);
  }
  AviCodec aviCodec = AviCodec::kRawVideo;
  if (a.has("avi-codec") && !codecs::aviCodecByName(a.value("avi-codec"), aviCodec))
    return o.usage("--avi-codec takes rawvideo, mjpeg, ffv1 or mpeg4");
  if (a.positional().size() != (cast ? 2u : 1u)) return o.usage(cast ? "cast needs IN and OUT" : "detect needs IN");
  const bool defaultKeyFlag = a.flag("default-key");
  // The two sides are equal when both options are given or neither is, so this one test demands
  // exactly one of them.
  if (a.has("key") == defaultKeyFlag) return o.usage("give either --key K or --default-key");
  const bool stopOnFinding = a.flag("stop-on-finding");
  const bool report = a.flag("report");

  RunSettings s;
  s.mode = cast ? kModeCasting : kModeDetection;
  s.level = level;
  s.certaintyPosition = certainty;
  // Has to follow the position set above, from which it derives both values: position 2 gives
  // certainty 0.999999 and exponent -6.
  applyCertainty(s);
  s.stopOnFinding = stopOnFinding;
  // As in the dialog: no report with Stop on finding, Max Performance only
  // with Exhaustive Search.
  s.extensiveReport = report && !stopOnFinding;
  s.exhaustiveSearch = a.flag("exhaustive");
  s.maxPerformance = s.exhaustiveSearch && a.flag("max-performance");
  s.bitRate = bitRate;
  s.aviCodec = aviCodec;
  s.threads = threads;
  if (report && stopOnFinding) err << "cinetra: --report has no effect with --stop-on-finding\n";

  // A failure names its code on stderr; with --json the object says it too.
  auto failWith = [&](ExitStatus exit, int32_t code, const std::string& line, const std::string& text) {
    err << line << "\n";
    if (o.json) out << failureJson(code, text).str() << "\n";
    return status(exit);
  };
  auto fail = [&](int32_t code, const std::string& text) {
    return failWith(ExitStatus::Failed, code, errorTitle(code) + ": " + text, text);
  };
  // A raw option that is not a number is a bad command line; the line still
  // names the dialog's code of the field.
  auto badNumber = [&](int32_t code) {
    return failWith(ExitStatus::Usage, code, errorTitle(code) + ": " + errorText(code), errorText(code));
  };
  auto notAvailable = [&](int32_t code) {
    const char* text = cast ? kNoCastingText : kNoDetectionText;
    return failWith(ExitStatus::Failed, code, std::string(kNotAvailableTitle) + ": " + text, text);
  };

  const ResolvedName input = resolveInput(a.positional()[0]);
  s.inputType = input.type;
  s.inputPath = input.path;
  if (cast) {
    const ResolvedName output = resolveOutput(a.positional()[1]);
    s.outputType = output.type;
    s.outputPath = output.path;
  }
  // An empty path is let through here so that validateRun can answer it with 6501; otherwise a
  // missing name would be reported as a missing type.
  if (!s.inputPath.empty() && !findSource(s.inputType)) return notAvailable(kCodeInputType);
  if (cast && !s.outputPath.empty() && !findSink(s.outputType)) return notAvailable(kCodeOutputType);

  // Raw-format settings (the "Set Raw-Format File Info" values).
  if (a.has("width") && !parseInt(a.value("width"), s.raw.width)) return badNumber(kCodeImageSize);
  if (a.has("height") && !parseInt(a.value("height"), s.raw.height)) return badNumber(kCodeImageSize);
  if (a.has("uv-mode") && !parseInt(a.value("uv-mode"), s.raw.uvMode)) return badNumber(kCodeBadChromaFormat);
  if (a.has("first") && !parseInt(a.value("first"), s.raw.first)) return badNumber(kCodeBadRange);
  if (a.has("last")) {
    if (!parseInt(a.value("last"), s.raw.last)) return badNumber(kCodeBadRange);
  } else {
    // With no input or a negative --first there is nothing to probe, so the range is made empty.
    // For example, --first -1 gives last -2, and validateRun then refuses the raw input with 6503.
    s.raw.last = s.inputPath.empty() || s.raw.first < 0 ? s.raw.first - 1 : probeLastFrame(s.inputPath, s.raw.first);
  }
  s.raw.base = s.inputPath;
  s.width = s.raw.width;
  s.height = s.raw.height;
  s.firstFrame = s.raw.first;
  s.lastFrame = s.raw.last;
  // Coded inputs carry their own size and frame count.
  if (s.inputType != kTypeYuv && !s.inputPath.empty()) {
    // From here on the file's own values replace --width, --height, --first and --last, which have
    // no effect on the size or range of a coded input.
    const FileInfoResult info = readFileInfo(s.inputType, s.inputPath, s.raw);
    if (info.status != 0) return fail(info.status, info.message.empty() ? errorText(info.status) : info.message);
    s.width = info.info.width;
    s.height = info.info.height;
    s.firstFrame = info.info.firstFrame;
    s.lastFrame = info.info.lastFrame;
    s.gopLength = info.info.gopLength;
    s.ipDistance = info.info.ipDistance;
    // A raw output of the cast (and its verification) has this layout.
    s.raw.width = s.width;
    s.raw.height = s.height;
    s.raw.uvMode = 1;
  }

  // Range: "Select range" when given, else all frames.
  s.from = s.firstFrame;
  s.to = s.lastFrame;
  if (a.has("from") && !parseInt(a.value("from"), s.from)) return badNumber(kCodeBadRange);
  if (a.has("to") && !parseInt(a.value("to"), s.to)) return badNumber(kCodeBadRange);

  s.defaultKeyFlag = defaultKeyFlag;
  // Key text that is not a number becomes 0 and fails in validateRun with 6506. So `--key abc`
  // ends in status 3, unlike a malformed --width, which ends in 2.
  s.key = defaultKeyFlag ? defaultKey() : parseKey(a.value("key"));

  const int32_t code = validateRun(s);
  if (code != 0) return fail(code, errorText(code));

  // This asks for --quiet itself and not for o.quiet, so --json alone does not turn the progress
  // line off.
  cmdline::Progress bar("cinetra", progress && !a.quiet());
  int32_t done = 0, damaged = 0;
  const int32_t frames = s.to - s.from + 1;
  // The callbacks capture the bar and the counters by reference, so these locals must stay alive
  // during every run that uses the control. A cast and its verification use the same one.
  RunControl control;
  control.stop = stop;
  control.onFrame = [&](int32_t) {
    // Stops at the size of the range, so the bar cannot pass its end however often the callback
    // comes.
    if (done < frames) ++done;
    bar.update(done, frames, damaged > 0 ? "(" + std::to_string(damaged) + " damaged)" : std::string());
  };
  // The count replaces the earlier one and is not added to it, so it is treated as a running
  // total.
  control.onDamaged = [&damaged](int32_t count) { damaged = count; };
  // Called right after each run. It ends the progress line before other text is printed and sets
  // the counters back, so that a verification starts again from 0.
  auto restart = [&] {
    bar.finish();
    done = 0;
    damaged = 0;
  };
  // Damaged input is decoded as far as it goes; say how much was concealed.
  auto noteDamaged = [&](int32_t count, const std::string& what) {
    if (count > 0) err << "cinetra: " << count << " damaged frame(s) in " << what << " were concealed\n";
  };

  if (!cast) {
    DetectionRun run = runDetection(s, &control);
    restart();
    if (!run.available) return notAvailable(kCodeInputType);
    noteDamaged(run.outcome.damagedFrames, s.inputPath);
    // Tested before the code, so a run that was stopped ends in 130 whatever code it also carries.
    if (run.outcome.stopped) {
      err << "cinetra: stopped\n";
      return status(ExitStatus::Interrupted);
    }
    if (run.outcome.code != 0) return fail(run.outcome.code, errorText(run.outcome.code));
    const std::string message = detectionOutcome(s.stopOnFinding, run.outcome, s.from, s.to, s.certainty);
    const bool found = run.outcome.framesDetected > 0;
    o.say(message);
    o.say(calibratedLine(run.outcome.calibrated));
    if (o.json) {
      // The calibrated decision is added here and not in detectionJson, so the verification object
      // of a cast does not contain it.
      cmdline::JsonObject js = detectionJson(s, run, message);
      js.add("calibrated", cmdline::calibratedJson(run.outcome.calibrated.decision(), run.outcome.calibrated.falseAlarm,
                                                  run.outcome.calibrated.method));
      out << js.str() << "\n";
    }
    // A report that cannot be written is mentioned on stderr but does not change the exit status,
    // as the detection itself is complete.
    if (s.extensiveReport && !run.reportWritten) err << "cinetra: cannot write " << run.reportPath << "\n";
    // The two decisions can disagree. The exit status follows the mark test alone, so the warning
    // is what tells the user that the calibrated decision did not confirm it.
    const std::string warning = calibratedWarning(found, run.outcome.calibrated);
    if (!warning.empty()) err << warning << "\n";
    return status(found ? ExitStatus::Ok : ExitStatus::NotFound);
  }

  CastingRun run = runCasting(s, &control);
  restart();
  if (!run.available) return notAvailable(kCodeOutputType);
  noteDamaged(run.outcome.damagedFrames, s.inputPath);
  if (run.outcome.stopped) {
    err << "cinetra: stopped after " << run.outcome.chunks << " chunk(s); frames written so far are kept\n";
    return status(ExitStatus::Interrupted);
  }
  if (run.outcome.code != 0) return fail(run.outcome.code, errorText(run.outcome.code));
  const std::string castMessage = "Casting process was successful";

  const bool verify = a.flag("verify");
  std::string verifyMessage;
  DetectionRun check;
  if (verify) {
    s.extensiveReport = report;
    // The last argument turns the detection to the cast's output, with the same key and range.
    // --certainty is not a cast option, so position 2 with its exponent -6 applies. A raw output
    // is read with the layout stored in s.raw, which is why a coded input filled that in above.
    check = runDetection(s, &control, true);
    restart();
    noteDamaged(check.outcome.damagedFrames, s.outputPath);
    if (!check.available) return notAvailable(kCodeInputType);
    if (check.outcome.stopped) {
      err << "cinetra: stopped\n";
      return status(ExitStatus::Interrupted);
    }
    if (check.outcome.code != 0) return fail(check.outcome.code, errorText(check.outcome.code));
    verifyMessage = detectionOutcome(false, check.outcome, s.from, s.to, s.certainty);
  }
  // The success text waits until the verification is over, so a check that fails prints its error
  // without this line before it.
  o.say(castMessage);
  if (verify) o.say(verifyMessage);
  if (o.json) {
    // Without --verify, "frames_detected" is 0 because nothing was checked. The null
    // "verification" and the absent "found" tell this apart from a check that found no mark.
    cmdline::JsonObject js;
    js.add("code", 0)
        .add("message", castMessage)
        .add("chunks", run.outcome.chunks)
        .add("gops_searched", run.outcome.chunks)
        .add("frames_detected", verify ? check.outcome.framesDetected : 0)
        .add("frames", frames)
        .add("from", s.from)
        .add("to", s.to)
        .add("damaged_frames", run.outcome.damagedFrames)
        .add("output", s.outputPath);
    if (verify)
      js.add("verification", detectionJson(s, check, verifyMessage)).add("found", check.outcome.framesDetected > 0);
    else
      js.addNull("verification");
    js.add("error", 0);
    out << js.str() << "\n";
  }
  // With --verify the exit status speaks for the check: a cast that wrote its output still ends in
  // 1 when no frame counts as detected.
  if (verify && check.outcome.framesDetected == 0) return status(ExitStatus::NotFound);
  return status(ExitStatus::Ok);
}

}  // namespace

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress,
           const std::atomic<bool>* stop) {
  // Has to come first, as args[0] below needs at least one argument.
  if (args.empty()) {
    err << "cinetra: missing command\n";
    return status(ExitStatus::Usage);
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    out << kUsage;
    return status(ExitStatus::Ok);
  }
  if (command == "--version") {
    out << "cinetra " << CINETRA_VERSION << "\n";
    return status(ExitStatus::Ok);
  }
  // The runners get the whole list and skip the command name themselves. Only cast and detect take
  // the progress and stop arguments.
  if (command == "sample") return runSample(args, out, err);
  if (command == "info") return runInfo(args, out, err);
  if (command == "cast" || command == "detect") return runCastOrDetect(args, out, err, progress, stop);
  err << "cinetra: unknown command '" << command << "'\n";
  return status(ExitStatus::Usage);
}

}  // namespace cinetra::app

#include "cinetra/app/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>

#include "cinetra/app/file_info.h"
#include "cinetra/app/messages.h"
#include "cinetra/app/report.h"
#include "cinetra/app/run_settings.h"
#include "cinetra/app/sample.h"
#include "cinetra/app/worker.h"
#include "cinetra/io/avi_sink.h"
#include "cinetra/run/frame_sink.h"
#include "cinetra/run/frame_source.h"
#include "cinetra/io/raw_yuv_source.h"

namespace cinetra::app {
namespace {

const char* const kUsage =
    "usage:\n"
    "  cinetra cast   (--key K | --default-key) [--level 0..4] [--from F --to T]\n"
    "                 [raw options] [--verify] [--report] [--bit-rate B]\n"
    "                 [--avi-codec rawvideo|mjpeg|ffv1|mpeg4] [--json] IN OUT\n"
    "  cinetra detect (--key K | --default-key) [--certainty 1..3] [--stop-on-finding]\n"
    "                 [--exhaustive] [--max-performance] [--report] [--from F --to T]\n"
    "                 [raw options] [--json] IN\n"
    "  cinetra sample [--width 352] [--height 288] [--frames 30] [--uv-mode 1]\n"
    "                 [--seed 7] OUT     (a generated moving clip to try things on)\n"
    "  cinetra info   [raw options] IN  (the File Info text of IN)\n"
    "--bit-rate B: maximum rate of an MPEG output in bits per second (default\n"
    "5000000, 100000..100000000); 0 encodes at constant quality instead (a fixed\n"
    "fine quantiser, no rate limit).\n"
    "raw options: --width W --height H --first N --last M --uv-mode 0..3\n"
    "IN is an MPEG video (.mpg .mpeg .m2v), an AVI file (.avi), any frame file of\n"
    "a raw sequence (clip7.Y) or its base name (clip); OUT is an MPEG-2 video\n"
    "(.mpg .mpeg .m2v), an AVI file (.avi, uncompressed 24-bit unless\n"
    "--avi-codec says otherwise) or names the output frames as OUTBASE.Y\n"
    "(written as OUTBASE<n>.Y).\n";

struct FolderAndName {
  std::string folder;  // with its trailing separator
  std::string name;
};

FolderAndName split(const std::string& path) {
  const size_t sep = path.find_last_of('/');
  if (sep == std::string::npos) return {std::string(), path};
  return {path.substr(0, sep + 1), path.substr(sep + 1)};
}

// Strict decimal integer; false when the text is not one.
bool parseInt(const std::string& text, int32_t& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string jsonNumber(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return buf;
}

struct Options {
  std::string command;
  std::vector<std::string> positional;
  std::string keyText;
  bool defaultKey = false;
  int32_t level = 3;
  int32_t certainty = 2;
  bool haveFrom = false, haveTo = false;
  std::string fromText, toText;
  std::string widthText, heightText, firstText, lastText, uvText;
  bool stopOnFinding = false, exhaustive = false, maxPerformance = false, report = false;
  bool json = false, verify = false;
  std::string bitRateText;
  codecs::AviCodec aviCodec = codecs::AviCodec::kRawVideo;
};

// Parses the command line; returns false with a message on a usage error.
bool parseArgs(const std::vector<std::string>& args, Options& o, std::string& problem) {
  if (args.empty()) {
    problem = "missing command";
    return false;
  }
  o.command = args[0];
  if (o.command != "cast" && o.command != "detect") {
    problem = "unknown command '" + o.command + "'";
    return false;
  }
  const bool cast = o.command == "cast";
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        problem = "option " + a + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    std::string v;
    if (a == "--key") {
      if (!value(o.keyText)) return false;
    } else if (a == "--default-key") {
      o.defaultKey = true;
    } else if (a == "--level" && cast) {
      if (!value(v)) return false;
      if (!parseInt(v, o.level) || o.level < 0 || o.level > 4) {
        problem = "--level takes 0..4";
        return false;
      }
    } else if (a == "--certainty" && !cast) {
      if (!value(v)) return false;
      if (!parseInt(v, o.certainty) || o.certainty < 1 || o.certainty > 3) {
        problem = "--certainty takes 1..3";
        return false;
      }
    } else if (a == "--from") {
      if (!value(o.fromText)) return false;
      o.haveFrom = true;
    } else if (a == "--to") {
      if (!value(o.toText)) return false;
      o.haveTo = true;
    } else if (a == "--width") {
      if (!value(o.widthText)) return false;
    } else if (a == "--height") {
      if (!value(o.heightText)) return false;
    } else if (a == "--first") {
      if (!value(o.firstText)) return false;
    } else if (a == "--last") {
      if (!value(o.lastText)) return false;
    } else if (a == "--uv-mode") {
      if (!value(o.uvText)) return false;
    } else if (a == "--stop-on-finding" && !cast) {
      o.stopOnFinding = true;
    } else if (a == "--exhaustive" && !cast) {
      o.exhaustive = true;
    } else if (a == "--max-performance" && !cast) {
      o.maxPerformance = true;
    } else if (a == "--report") {
      o.report = true;
    } else if (a == "--bit-rate" && cast) {
      if (!value(o.bitRateText)) return false;
      int32_t rate = 0;
      if (!parseInt(o.bitRateText, rate) || rate < 0 || (rate > 0 && rate < 100000) || rate > 100000000) {
        problem = "Invalid encoding parameters: --bit-rate takes 0 (constant quality) or 100000..100000000";
        return false;
      }
    } else if (a == "--avi-codec" && cast) {
      if (!value(v)) return false;
      if (!codecs::aviCodecByName(v, o.aviCodec)) {
        problem = "--avi-codec takes rawvideo, mjpeg, ffv1 or mpeg4";
        return false;
      }
    } else if (a == "--verify" && cast) {
      o.verify = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      problem = "unknown option " + a;
      return false;
    } else {
      o.positional.push_back(a);
    }
  }
  const size_t wanted = cast ? 2 : 1;
  if (o.positional.size() != wanted) {
    problem = cast ? "cast needs IN and OUT" : "detect needs IN";
    return false;
  }
  if (o.keyText.empty() == !o.defaultKey) {
    problem = "give either --key K or --default-key";
    return false;
  }
  return true;
}

// Progress line on the error stream, one step per finished frame.
struct Progress {
  std::ostream* err = nullptr;
  int32_t done = 0;
  int32_t total = 0;
  int32_t damaged = 0;  // frames the decoder could only conceal or repeat
  void step() {
    if (!err) return;
    if (done < total) ++done;
    *err << "\rcinetra: frame " << done << " / " << total;
    if (damaged > 0) *err << " (" << damaged << " damaged)";
    *err << std::flush;
  }
  void finish() {
    if (err && done > 0) *err << "\n" << std::flush;
    done = 0;
  }
};

std::string detectionJson(const RunSettings& s, const DetectionRun& run, const std::string& message) {
  std::ostringstream js;
  js << "{\"code\":" << run.outcome.code << ",\"message\":" << jsonString(message)
     << ",\"gops_searched\":" << run.outcome.gopsSearched << ",\"frames_detected\":" << run.outcome.framesDetected
     << ",\"frames\":" << (s.to - s.from + 1) << ",\"from\":" << s.from << ",\"to\":" << s.to
     << ",\"threshold\":" << s.threshold << ",\"stopped\":" << (run.outcome.stopped ? "true" : "false")
     << ",\"damaged_frames\":" << run.outcome.damagedFrames
     << ",\"report\":" << (run.reportWritten ? jsonString(run.reportPath) : std::string("null")) << ",\"results\":[";
  for (size_t i = 0; i < run.outcome.results.size(); ++i) js << (i ? "," : "") << jsonNumber(run.outcome.results[i]);
  js << "]}";
  return js.str();
}

// `cinetra sample`: writes a generated raw YUV clip.
int runSample(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  int32_t width = 352, height = 288, frames = 30, uvMode = 1, seed = 7;
  std::string target;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    int32_t* into = a == "--width" ? &width : a == "--height" ? &height : a == "--frames" ? &frames
                  : a == "--uv-mode" ? &uvMode : a == "--seed" ? &seed : nullptr;
    if (into) {
      if (i + 1 >= args.size() || !parseInt(args[i + 1], *into)) {
        err << "cinetra: option " << a << " needs a number\n" << kUsage;
        return kExitUsage;
      }
      ++i;
    } else if (a.size() > 1 && a[0] == '-') {
      err << "cinetra: unknown option " << a << "\n" << kUsage;
      return kExitUsage;
    } else if (target.empty()) {
      target = a;
    } else {
      err << "cinetra: sample takes one OUT\n" << kUsage;
      return kExitUsage;
    }
  }
  // Small clips only: this is sample material, not a video generator.
  if (target.empty() || width < 32 || height < 32 || width > 4096 || height > 4096 || frames < 1 || frames > 1000 ||
      uvMode < 0 || uvMode > 3 || seed < 0) {
    err << "cinetra: sample needs OUT, 32..4096 pixels, 1..1000 frames, --uv-mode 0..3\n" << kUsage;
    return kExitUsage;
  }
  const ResolvedName name = resolveOutput(target);
  if (name.type != kTypeYuv) {
    err << kNotAvailableTitle << ": " << kNoCastingText << "\n";
    return kExitError;
  }
  const int32_t status = writeSampleSequence(name.path, height, width, frames, uvMode, static_cast<uint32_t>(seed));
  if (status != 0) {
    err << errorTitle(6574) << ": " << errorText(6574) << "\n";
    return kExitError;
  }
  out << "Wrote " << frames << " frames " << width << "x" << height << " (UV subsampling mode " << uvMode << ") as "
      << name.path << "0.Y .. " << name.path << (frames - 1) << ".Y\n";
  return kExitOk;
}

// `cinetra info`: the "File Info : " text of an input.
int runInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  RawFormat raw;
  std::string target;
  bool haveLast = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    int32_t* into = a == "--width" ? &raw.width : a == "--height" ? &raw.height : a == "--first" ? &raw.first
                  : a == "--last" ? &raw.last : a == "--uv-mode" ? &raw.uvMode : nullptr;
    if (into) {
      if (i + 1 >= args.size() || !parseInt(args[i + 1], *into)) {
        err << "cinetra: option " << a << " needs a number\n" << kUsage;
        return kExitUsage;
      }
      haveLast = haveLast || a == "--last";
      ++i;
    } else if ((a.size() > 1 && a[0] == '-') || !target.empty()) {
      err << "cinetra: info takes raw options and one IN\n" << kUsage;
      return kExitUsage;
    } else {
      target = a;
    }
  }
  const ResolvedName input = resolveInput(target);
  if (input.path.empty() || input.type < 0) {
    err << "cinetra: info needs an MPEG, AVI or raw YUV input\n" << kUsage;
    return kExitUsage;
  }
  if (input.type == kTypeYuv && !haveLast) raw.last = probeLastFrame(input.path, raw.first);
  const FileInfoResult r = readFileInfo(input.type, input.path, raw);
  out << "File Info : " << r.text << "\n";
  if (r.status != 0) {
    err << "Error: " << (r.message.empty() ? errorText(r.status) : r.message) << " (status " << r.status << ")\n";
    return kExitError;
  }
  return kExitOk;
}

}  // namespace

ResolvedName resolveInput(const std::string& name) {
  ResolvedName r;
  const FolderAndName fn = split(name);
  const size_t dot = fn.name.find_last_of('.');
  if (fn.name.empty()) return r;
  if (dot == std::string::npos || dot == 0) {
    r.type = kTypeYuv;
    r.path = name;
    return r;
  }
  r.type = inputTypeOfExtension(fn.name.substr(dot + 1));
  if (r.type == kTypeYuv) {
    const std::string base = proposeBaseName(fn.name);
    r.path = base.empty() ? std::string() : fn.folder + base;
  } else {
    r.path = name;
  }
  return r;
}

ResolvedName resolveOutput(const std::string& name) {
  ResolvedName r;
  const FolderAndName fn = split(name);
  if (fn.name.empty()) return r;
  const size_t dot = fn.name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) {
    r.type = kTypeYuv;
    r.path = name;
    return r;
  }
  r.type = outputTypeOfExtension(fn.name.substr(dot + 1));
  // Save As cuts the trailing ".Y": the rest is the base of the raw frames.
  r.path = r.type == kTypeYuv ? name.substr(0, name.size() - (fn.name.size() - dot)) : name;
  return r;
}

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress,
           const std::atomic<bool>* stop) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    out << kUsage;
    return kExitOk;
  }
  if (!args.empty() && args[0] == "sample") return runSample(args, out, err);
  if (!args.empty() && args[0] == "info") return runInfo(args, out, err);
  Options o;
  std::string problem;
  if (!parseArgs(args, o, problem)) {
    err << "cinetra: " << problem << "\n" << kUsage;
    return kExitUsage;
  }
  const bool cast = o.command == "cast";

  RunSettings s;
  s.mode = cast ? kModeCasting : kModeDetection;
  s.level = o.level;
  s.certaintyPosition = o.certainty;
  applyCertainty(s);
  s.stopOnFinding = o.stopOnFinding;
  // As in the dialog: no report with Stop on finding, Max Performance only
  // with Exhaustive Search.
  s.extensiveReport = o.report && !o.stopOnFinding;
  s.exhaustiveSearch = o.exhaustive;
  s.maxPerformance = o.exhaustive && o.maxPerformance;
  if (o.report && o.stopOnFinding) err << "cinetra: --report has no effect with --stop-on-finding\n";

  auto fail = [&](int32_t code, const std::string& text) {
    err << errorTitle(code) << ": " << text << "\n";
    if (o.json)
      out << "{\"code\":" << code << ",\"message\":" << jsonString(text)
          << ",\"gops_searched\":0,\"frames_detected\":0,\"frames\":0}\n";
    return kExitError;
  };
  auto notAvailable = [&](int32_t code) {
    const char* text = cast ? kNoCastingText : kNoDetectionText;
    err << kNotAvailableTitle << ": " << text << "\n";
    if (o.json)
      out << "{\"code\":" << code << ",\"message\":" << jsonString(text)
          << ",\"gops_searched\":0,\"frames_detected\":0,\"frames\":0}\n";
    return kExitError;
  };

  const ResolvedName input = resolveInput(o.positional[0]);
  s.inputType = input.type;
  s.inputPath = input.path;
  if (cast) {
    const ResolvedName output = resolveOutput(o.positional[1]);
    s.outputType = output.type;
    s.outputPath = output.path;
  }
  if (!s.inputPath.empty() && !findSource(s.inputType)) return notAvailable(6502);
  if (cast && !s.outputPath.empty() && !findSink(s.outputType)) return notAvailable(6505);

  // Raw-format settings (the "Set Raw-Format File Info" values).
  int32_t number = 0;
  if (!o.widthText.empty()) {
    if (!parseInt(o.widthText, number)) return fail(6504, errorText(6504));
    s.raw.width = number;
  }
  if (!o.heightText.empty()) {
    if (!parseInt(o.heightText, number)) return fail(6504, errorText(6504));
    s.raw.height = number;
  }
  if (!o.uvText.empty()) {
    if (!parseInt(o.uvText, number)) return fail(6577, errorText(6577));
    s.raw.uvMode = number;
  }
  if (!o.firstText.empty()) {
    if (!parseInt(o.firstText, number)) return fail(6503, errorText(6503));
    s.raw.first = number;
  }
  if (!o.lastText.empty()) {
    if (!parseInt(o.lastText, number)) return fail(6503, errorText(6503));
    s.raw.last = number;
  } else {
    s.raw.last = s.inputPath.empty() || s.raw.first < 0 ? s.raw.first - 1 : probeLastFrame(s.inputPath, s.raw.first);
  }
  s.raw.base = s.inputPath;
  s.width = s.raw.width;
  s.height = s.raw.height;
  s.firstFrame = s.raw.first;
  s.lastFrame = s.raw.last;
  if (!o.bitRateText.empty()) parseInt(o.bitRateText, s.bitRate);
  // The codec an AVI output is compressed with (the compressor choice).
  if (cast) codecs::setDefaultAviCodec(o.aviCodec);
  // Coded inputs carry their own size and frame count.
  if (s.inputType != kTypeYuv && !s.inputPath.empty()) {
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
  if (o.haveFrom && !parseInt(o.fromText, s.from)) return fail(6503, errorText(6503));
  if (o.haveTo && !parseInt(o.toText, s.to)) return fail(6503, errorText(6503));

  s.defaultKeyFlag = o.defaultKey;
  s.key = o.defaultKey ? defaultKey() : parseKey(o.keyText);

  const int32_t code = validateRun(s);
  if (code != 0) return fail(code, errorText(code));

  Progress bar;
  if (progress) bar.err = &err;
  RunControl control;
  control.stop = stop;
  if (progress) control.onFrame = [&bar](int32_t) { bar.step(); };
  control.onDamaged = [&bar](int32_t count) { bar.damaged = count; };
  // Damaged input is decoded as far as it goes; say how much was concealed.
  auto noteDamaged = [&](int32_t count, const std::string& what) {
    if (count > 0) err << "cinetra: " << count << " damaged frame(s) in " << what << " were concealed\n";
  };
  const int32_t frames = s.to - s.from + 1;

  if (!cast) {
    bar.total = frames;
    DetectionRun run = runDetection(s, &control);
    bar.finish();
    if (!run.available) return notAvailable(6502);
    noteDamaged(run.outcome.damagedFrames, s.inputPath);
    if (run.outcome.stopped) {
      err << "cinetra: stopped\n";
      return kExitStopped;
    }
    if (run.outcome.code != 0) return fail(run.outcome.code, errorText(run.outcome.code));
    const std::string message = detectionOutcome(s.stopOnFinding, run.outcome, s.from, s.to, s.certainty);
    if (o.json) {
      out << detectionJson(s, run, message) << "\n";
    } else {
      out << message << "\n";
    }
    if (s.extensiveReport && !run.reportWritten) err << "cinetra: cannot write " << run.reportPath << "\n";
    return run.outcome.framesDetected > 0 ? kExitOk : kExitNotDetected;
  }

  bar.total = frames;
  CastingRun run = runCasting(s, &control);
  bar.finish();
  if (!run.available) return notAvailable(6505);
  noteDamaged(run.outcome.damagedFrames, s.inputPath);
  if (run.outcome.stopped) {
    err << "cinetra: stopped after " << run.outcome.chunks << " chunk(s); frames written so far are kept\n";
    return kExitStopped;
  }
  if (run.outcome.code != 0) return fail(run.outcome.code, errorText(run.outcome.code));
  const std::string castMessage = "Casting process was successful";

  std::string verifyJson;
  std::string verifyMessage;
  DetectionRun check;
  if (o.verify) {
    s.extensiveReport = o.report;
    bar.total = frames;
    bar.damaged = 0;
    check = runDetection(s, &control, true);
    bar.finish();
    noteDamaged(check.outcome.damagedFrames, s.outputPath);
    if (!check.available) return notAvailable(6502);
    if (check.outcome.stopped) {
      err << "cinetra: stopped\n";
      return kExitStopped;
    }
    if (check.outcome.code != 0) return fail(check.outcome.code, errorText(check.outcome.code));
    verifyMessage = detectionOutcome(false, check.outcome, s.from, s.to, s.certainty);
    verifyJson = detectionJson(s, check, verifyMessage);
  }
  if (o.json) {
    out << "{\"code\":0,\"message\":" << jsonString(castMessage) << ",\"chunks\":" << run.outcome.chunks
        << ",\"gops_searched\":" << run.outcome.chunks << ",\"frames_detected\":"
        << (o.verify ? check.outcome.framesDetected : 0) << ",\"frames\":" << frames << ",\"from\":" << s.from
        << ",\"to\":" << s.to << ",\"damaged_frames\":" << run.outcome.damagedFrames
        << ",\"output\":" << jsonString(s.outputPath)
        << ",\"verification\":" << (o.verify ? verifyJson : std::string("null")) << "}\n";
  } else {
    out << castMessage << "\n";
    if (o.verify) out << verifyMessage << "\n";
  }
  if (o.verify && check.outcome.framesDetected == 0) return kExitNotDetected;
  return kExitOk;
}

}  // namespace cinetra::app

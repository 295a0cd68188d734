// sonidra: without a subcommand the window; with one, headless: cast and
// find watermarks through the exported C API in the same calling order as
// the window, and write generated test audio. Exit statuses: 0 done / mark
// found, 1 no mark found, 2 usage error, 3 unreadable input or engine
// failure, 130 interrupted.
#include "sonidra.h"
#include "sonidra/app/batch.h"
#include "sonidra/engine/calibration.h"

#ifdef SONIDRA_WINDOW
#include "sonidra/gui/window_entry.h"
#endif

#include <cmdline/args.h>
#include <cmdline/calibrated.h>
#include <cmdline/interrupt.h>
#include <cmdline/exit_status.h>
#include <cmdline/json.h>
#include <cmdline/progress.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using cmdline::ExitStatus;

// Printed on stdout by both main() and parse(). The ranges and defaults are written out by hand
// here, so a change in Options, parse() or run() has to be repeated in this text.
const char* const kUsage =
    "usage:\n"
    "  sonidra cast --key K [--multibit TEXT] [RAW options] [--json] [-q] IN OUT\n"
    "  sonidra find --key K [--level 1..4] [--multibit] [--results BASE] [RAW options] [--json] [-q] IN\n"
    "  sonidra batch-cast --key K [--multibit TEXT] [--jobs N] [--json] [-q] DEST FILE...\n"
    "  sonidra batch-find --key K [--level 1..4] [--multibit] [--results DIR] [--jobs N] [--json] [-q] FILE...\n"
    "  sonidra merge-logs [--json] [-q] LOG...   (LOGs of 'sonidra find --json', in batch order)\n"
    "  sonidra sample --seconds S [--stereo] [--seed N] [--json] [-q] OUT.wav   (generated test audio)\n"
    "  sonidra --help | --version\n"
    "RAW options (input format of .raw files; the output keeps it):\n"
    "  --bits 8|16   sample size (default 16)\n"
    "  --unsigned    unsigned samples (default signed)\n"
    "  --stereo      two interleaved channels (default mono)\n"
    "  --byte-swap   swap the bytes of every 16-bit word\n"
    "Strength, detection threshold and period size come from \"sonidra.par\" in\n"
    "the current directory (defaults 7, 6 (= 0.6) and 32768).\n"
    "Exit status: 0 done or mark found, 1 no mark found, 2 usage error,\n"
    "3 unreadable input or engine failure, 130 interrupted.\n";

// What one command line asks for; the initial values are the defaults of absent options. main()
// sets command, parse() fills in the rest, and the commands only read it. paths holds the
// positional words in order, so its meaning depends on the command: IN and OUT for cast, DEST
// followed by the files for batch-cast, the LOGs for merge-logs.
struct Options {
  std::string command;
  // Wider than the engine's key so that parse() can see and refuse a value out of range. After its
  // check the key lies in 1..INT32_MAX, and the later casts to int32_t lose nothing.
  long long key = 0;
  bool multibit = false;
  std::string text;
  int level = 1;
  // A path prefix for find, but a folder for batch-find, where each file gets its own prefix
  // inside it.
  std::string results;
  int bits = 16;
  bool isUnsigned = false;
  bool stereo = false;
  bool byteSwap = false;
  bool json = false;
  bool quiet = false;
  double seconds = 0.0;
  long long seed = 1;
  int jobs = 1;
  std::vector<std::string> paths;
};

// Does not end the program; it returns the status, so callers write "return usageError(...)".
// Inside parse() that int becomes a filled optional, which main() takes as the exit status.
int usageError(const std::string& problem) {
  std::fprintf(stderr, "sonidra: %s (see sonidra --help)\n", problem.c_str());
  return cmdline::code(ExitStatus::Usage);
}

// SIGINT during a run: the engine has no way to stop in the middle, so the
// run ends first and its output is then removed. A second SIGINT kills.
bool interruptedRun() { return cmdline::InterruptGuard::interrupted(); }

// partialOutput is the file to remove, or empty when there is none. The JSON object has error 0
// here, so a reader has to tell this case by "interrupted" or by the exit status.
int interrupted(const Options& o, const std::string& partialOutput) {
  if (!partialOutput.empty()) std::remove(partialOutput.c_str());
  if (o.json)
    std::printf("%s\n", cmdline::JsonObject()
                            .add("error", 0)
                            .add("text", "interrupted")
                            .add("interrupted", true)
                            .str()
                            .c_str());
  std::fprintf(stderr, "sonidra: interrupted\n");
  return cmdline::code(ExitStatus::Interrupted);
}

// The engine's code as the program reports it: one line on stderr naming
// the message and the code, and with --json the object on stdout.
int fail(const Options& o, int code, const std::string& input = "") {
  const std::string text = sonidra_errtext(code);
  if (o.json) {
    cmdline::JsonObject j;
    // statistic and message are written as null rather than left out, so a failed run keeps the
    // keys of a successful one. For find, the file and level added below are also what mergeLogs()
    // requires of a line, which lets failed files be merged too.
    j.add("result", code).addNull("statistic").addNull("message");
    if (o.command == "find") j.add("found", false).add("level", o.level).add("file", input);
    j.add("error", code).add("text", text);
    std::printf("%s\n", j.str().c_str());
  }
  const std::string what = o.command == "find" ? "Error in detecting " + input + ": " : "";
  std::fprintf(stderr, "sonidra: %s%s (code %d)\n", what.c_str(), text.c_str(), code);
  return cmdline::code(ExitStatus::Failed);
}

// Takes the object by value and adds the closing error and text fields itself. --json wins over
// -q: the object is printed even when quiet, while plain text is printed only when not quiet and
// not empty.
int succeed(const Options& o, cmdline::JsonObject json, const std::string& text) {
  if (o.json)
    std::printf("%s\n", json.add("error", 0).add("text", text).str().c_str());
  else if (!o.quiet && !text.empty())
    std::printf("%s\n", text.c_str());
  return cmdline::code(ExitStatus::Ok);
}

// The engine's progress notifications drawn as the terminal's progress line.
struct ProgressLine {
  cmdline::Progress line;
  long long range = 0, step = 1, position = 0;
  ProgressLine(const char* label, bool enabled) : line(label, enabled) {}
  // Static because the engine calls it through a plain function pointer; context is the
  // ProgressLine that run() stored in the SonidraProgress.
  static void notify(void* context, int kind, int value) {
    auto* self = static_cast<ProgressLine*>(context);
    switch (kind) {
      case SONIDRA_PROGRESS_RANGE: self->range = value; self->position = 0; break;
      case SONIDRA_PROGRESS_STEPSIZE: self->step = value; break;
      // STEP carries no position of its own but advances by the last step size. With range 100 and
      // step 30, four steps give 120, which the min() below shows as 100.
      case SONIDRA_PROGRESS_STEP: self->position += self->step; break;
      case SONIDRA_PROGRESS_POSITION: self->position = value; break;
      // Unknown kinds return without redrawing the line.
      default: return;
    }
    self->line.update(std::min(self->position, self->range), self->range);
  }
};

// Paths longer than the descriptor holds reach the engine through short
// symbolic links in a private scratch folder, removed at exit.
class ShortPaths {
 public:
  // The links go first, since rmdir removes only an empty folder. unlink removes the link itself
  // and leaves the user's file in place.
  ~ShortPaths() {
    for (const auto& link : m_links) unlink(link.c_str());
    if (!m_dir.empty()) rmdir(m_dir.c_str());
  }
  // Returns a path of at most 80 characters naming `path`, or "" on failure.
  std::string fit(const std::string& path, const char* role) {
    // Strictly less, to leave room for the terminating zero when run() copies the path with
    // strcpy.
    if (path.size() < SONIDRA_PATH_SIZE) return path;
    if (!makeDir()) return "";
    // A relative link target is resolved from the folder of the link, not from the current
    // directory, so the target has to be made absolute.
    std::string target = absolute(path);
    const size_t slash = target.find_last_of('/');
    const size_t dot = target.find_last_of('.');
    // A dot counts only after the last slash: "/data.d/song" has no extension, "/data.d/song.wav"
    // has ".wav". The link needs the same extension because the file type is told from the name.
    std::string ext = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? target.substr(dot) : "";
    if (ext.size() > 4) ext.resize(4);  // the type is taken from three letters
    // role keeps the links of one run apart: "i" for the input and "o" for the output. Using a
    // role twice would make symlink fail on the existing name.
    const std::string link = m_dir + "/" + role + ext;
    if (symlink(target.c_str(), link.c_str()) != 0) return "";
    m_links.push_back(link);
    return link.size() < SONIDRA_PATH_SIZE ? link : "";
  }
  // Result files are named by appending to a prefix: link its folder.
  std::string fitPrefix(const std::string& prefix) {
    // The margin of 16 is kept free for what is appended to the prefix; the finished result is
    // held to the same limit below.
    if (prefix.size() < SONIDRA_PATH_SIZE - 16) return prefix;
    if (!makeDir()) return "";
    const std::string full = absolute(prefix);
    const size_t slash = full.find_last_of('/');
    // For a file directly under the root the slash is at 0, and the folder must stay "/" instead
    // of becoming empty. "/data/run7/a" splits into "/data/run7" and "a", and the result is the
    // scratch folder followed by "/r/a".
    const std::string dir = full.substr(0, slash == 0 ? 1 : slash);
    const std::string base = full.substr(slash + 1);
    const std::string link = m_dir + "/r";
    if (symlink(dir.c_str(), link.c_str()) != 0) return "";
    m_links.push_back(link);
    const std::string result = link + "/" + base;
    return result.size() < SONIDRA_PATH_SIZE - 16 ? result : "";
  }

 private:
  bool makeDir() {
    // The input, output and prefix links of one object share a single folder, made only when the
    // first long path turns up.
    if (!m_dir.empty()) return true;
    // The links must be short themselves: TMPDIR only when it is.
    const char* tmp = std::getenv("TMPDIR");
    // With at most 39 characters of TMPDIR, the 15 of the suffix and 6 for a name such as
    // "/i.wav", a link has at most 60 characters.
    std::string base = tmp && *tmp && std::strlen(tmp) < 40 ? tmp : "/tmp";
    std::vector<char> pattern(base.begin(), base.end());
    const char suffix[] = "/sonidra.XXXXXX";
    // sizeof counts the terminating zero as well, which mkdtemp needs since it works in place on a
    // C string.
    pattern.insert(pattern.end(), suffix, suffix + sizeof suffix);
    if (!mkdtemp(pattern.data())) return false;
    m_dir = pattern.data();
    return true;
  }
  // If the current directory cannot be read, the path comes back unchanged.
  static std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::vector<char> cwd(PATH_MAX);
    if (!getcwd(cwd.data(), cwd.size())) return path;
    return std::string(cwd.data()) + "/" + path;
  }
  std::string m_dir;
  std::vector<std::string> m_links;
};

// Turns the RAW options into descriptor fields; sampleSize is in bytes, not bits. "--bits 8
// --unsigned --stereo" gives size 1, unsigned encoding and 2 channels.
void fillFormat(const Options& o, AudioFile& f) {
  f.sampleSize = o.bits == 8 ? 1 : 2;
  f.encoding = o.isUnsigned ? SONIDRA_ENC_UNSIGNED : SONIDRA_ENC_SIGNED;
  f.channels = o.stereo ? 2 : 1;
  f.byteSwap = o.byteSwap ? 1 : 0;
}

// Music-like test audio: a rhythmic band of noise under two soft tones,
// written through the library's own WAV writer.
int sample(const Options& o) {
  // parse() keeps seconds between one sample's length and 3600. The longest stereo file thus has
  // 158,760,000 frames or 317,520,000 samples, which still fits the int32_t in remaining.
  const long frames = static_cast<long>(o.seconds * 44100.0);
  const int channels = o.stereo ? 2 : 1;
  AudioFile out;
  std::memset(&out, 0, sizeof out);
  out.stream = std::fopen(o.paths[0].c_str(), "wb");
  if (!out.stream) return fail(o, SONIDRA_E_OPEN);
  out.rate = 44100;
  out.sampleSize = 2;
  out.encoding = SONIDRA_ENC_SIGNED;
  out.channels = channels;
  // Counts samples over both channels, not frames. It has to be set before wavwritehdr, because
  // the header is written ahead of the audio.
  out.remaining = static_cast<int32_t>(frames * channels);
  wavwritehdr(&out);
  // Unsigned arithmetic wraps around by definition, so a seed gives the same sequence on each run.
  // Only the low 32 bits of the seed matter.
  uint32_t rng = 2654435761u * static_cast<uint32_t>(o.seed) + 1u;
  double low[2] = {0.0, 0.0};
  std::vector<int16_t> block;
  block.reserve(8192);
  const double twoPi = 6.283185307179586;
  for (long t = 0; t < frames; ++t) {
    const double time = static_cast<double>(t) / 44100.0;
    // The position within the current half second, from 0 up to 1. At 0.75 s it is 0.5, and the
    // envelope has fallen from 1.0 at the start of the beat to about 0.31.
    const double beat = std::fmod(time * 2.0, 1.0);
    const double env = 0.3 + 0.7 * std::exp(-8.0 * beat);
    for (int ch = 0; ch < channels; ++ch) {
      rng = rng * 1664525u + 1013904223u;
      // The shift leaves 24 bits, 0 to 16777215, so the division and subtraction give a value from
      // -1 up to just below 1.
      const double white = (rng >> 8) / 8388608.0 - 1.0;
      // Averages each noise value with the previous result, which softens the high frequencies.
      // Each channel has its own memory in low, so the two do not smooth into each other.
      low[ch] = 0.5 * low[ch] + 0.5 * white;
      // The weights add up to at most 0.35 + 0.15 + 0.05 = 0.55, so the clamp below does not cut
      // anything until they are raised. The tone is at 220 Hz in the first channel and 330 Hz in
      // the second.
      const double x = env * (0.35 * low[ch] + 0.15 * white) + 0.05 * std::sin(twoPi * (220.0 + 110.0 * ch) * time);
      block.push_back(static_cast<int16_t>(std::lround(std::clamp(x, -1.0, 1.0) * 32767.0)));
    }
    // Tested once per frame, so a block never splits a stereo pair. The second condition writes
    // out the shorter last block.
    if (block.size() >= 8000 || t + 1 == frames) {
      rawwrite(&out, block.data(), static_cast<int>(block.size()));
      block.clear();
    }
  }
  // fclose still has to flush buffered data, so a write that fails at this late point is caught
  // here.
  if (std::fclose(out.stream) != 0) return fail(o, SONIDRA_E_GENERAL);
  return succeed(o, cmdline::JsonObject().add("result", 0), "");
}

// The bytes of a decoded message as hexadecimal digits: JSON strings carry
// only valid UTF-8, a message any byte.
std::string hexBytes(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // The unsigned type matters: a byte such as 0xE9 held in a signed char would be negative and
  // index outside digits. Here it gives "e9".
  for (unsigned char c : bytes) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

// The reverse of hexBytes(): "41c3" gives the two bytes 0x41 and 0xC3. A single digit left at the
// end is ignored.
std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  return bytes;
}

// The calibrated decision on the input just found: its samples scored with
// reference keys under the same parameters as the find (MPEG input decoded
// again, to the same samples the find worked on).
sonidra::CalibratedDecision calibratedDecision(const Options& o, const AudioFile& described) {
  // Returned when the samples cannot be loaded. The find itself still counts as done, and run()
  // passes the method text on in its JSON.
  sonidra::CalibratedDecision none;
  none.method = "not computed for this input type";
  // Works on a copy with its stream cleared, so loading starts without an open stream and the
  // caller's descriptor stays as the find left it.
  AudioFile in = described;
  in.stream = nullptr;
  std::vector<int16_t> samples;
  int channels = 1;
  if (sonidra::loadSamples(in, samples, channels) != 0) return none;
  const sonidra::FindSettings settings = sonidra::settingsFromParameterFile(o.level);
  sonidra::AudioView view{samples.data(), static_cast<int64_t>(samples.size()), channels};
  return sonidra::calibrate(view, settings, static_cast<int32_t>(o.key));
}

// The statistic as the program has always printed it: six decimals.
double sixDecimals(double v) { return std::round(v * 1e6) / 1e6; }

// Runs a single cast or find. Each early return goes through fail() or interrupted(), and the
// destructor of shortPaths then removes the scratch links, so the engine must be done with the
// paths before this function returns.
int run(const Options& o) {
  std::vector<char> cwd(PATH_MAX);
  if (!getcwd(cwd.data(), cwd.size())) return fail(o, SONIDRA_E_OPEN, "");
  ProgressLine progress(o.command == "cast" ? "casting" : "finding", !o.quiet);
  // The engine is handed the address of sink, which points on to progress. Both are locals of
  // run() so that they outlive the allcast or allfind call that reports through them.
  SonidraProgress sink{&progress, &ProgressLine::notify};
  Init_dll(nullptr, nullptr, cwd.data(), &sink);

  ShortPaths shortPaths;
  WatermarkParams params;
  std::memset(&params, 0, sizeof params);
  params.key = static_cast<int32_t>(o.key);
  params.lowpassMeasure = 1;
  params.strength = 7;
  params.threshold = 0.6;
  AudioFile in, out;
  std::memset(&in, 0, sizeof in);
  std::memset(&out, 0, sizeof out);
  // The RAW options describe headerless input; a WAV file's own header says
  // what its samples are, and anything the reader does not know must be
  // refused rather than read with these defaults.
  char type[4] = {0};
  if (detectype(o.paths[0].c_str(), type) != 0 || std::strcmp(type, "wav") != 0) fillFormat(o, in);
  const std::string inPath = shortPaths.fit(o.paths[0], "i");
  if (inPath.empty()) return fail(o, SONIDRA_E_OPEN, o.paths[0]);
  // strcpy checks nothing; it relies on fit() having returned fewer than SONIDRA_PATH_SIZE
  // characters. Error messages keep using o.paths, so the user never sees the name of a scratch
  // link.
  std::strcpy(in.path, inPath.c_str());
  cmdline::InterruptGuard interrupt({.secondKills = true});

  if (o.command == "cast") {
    const std::string outPath = shortPaths.fit(o.paths[1], "o");
    if (outPath.empty()) return fail(o, SONIDRA_E_OPEN, o.paths[0]);
    std::strcpy(out.path, outPath.c_str());
    if (o.multibit) {
      // Always 8 characters: the text, padded with spaces.
      for (size_t i = 0; i < 8; ++i) params.message[i] = i < o.text.size() ? static_cast<unsigned char>(o.text[i]) : ' ';
      for (size_t i = 0; i < 8; ++i)
        if (params.message[i] == 0) params.message[i] = ' ';
    } else {
      // Without a text, the first message byte is set to 2 instead of a character.
      params.message[0] = 2;
    }
    const int rc = allcast(&in, &out, params);
    progress.line.finish();
    // The interrupt is tested before rc, so a run stopped by the user is reported as interrupted
    // even if the engine failed as well. The output is removed only after a completed cast, and by
    // its original name: removing outPath could delete just the link.
    if (interruptedRun()) return interrupted(o, rc == 0 ? o.paths[1] : "");
    if (rc < 0) return fail(o, rc, o.paths[0]);
    return succeed(o, cmdline::JsonObject().add("result", 0).addNull("statistic").addNull("message"),
                   "Casting Process Completed");
  }

  // Level 4 never decodes a message, even with --multibit. The first message byte tells the engine
  // which is wanted: 1 to decode, 2 not to.
  const bool decode = o.multibit && o.level != 4;
  params.message[0] = decode ? 1 : 2;
  if (!o.results.empty()) {
    const std::string base = shortPaths.fitPrefix(o.results);
    if (base.empty()) return fail(o, SONIDRA_E_OPEN, o.paths[0]);
    std::strcpy(out.path, base.c_str());
  }
  const int rc = allfind(&in, &out, params, o.level, 1);
  progress.line.finish();
  if (interruptedRun()) return interrupted(o, "");
  if (rc < 0) return fail(o, rc, o.paths[0]);
  const double statistic = sonidra_statistic();
  std::string message;
  // Only a found mark has a message. For a clean negative the JSON says null and no "String
  // detected" line is printed.
  const bool haveMessage = rc == 1 && decode;
  if (haveMessage) {
    WatermarkParams after;
    getprm(&after);
    for (int c = 0; c < 8; ++c) {
      unsigned value = 0;
      // Packs eight decoded bits into one byte, first bit highest: 0,1,0,0,0,0,0,1 becomes 0x41,
      // the letter A. Characters c = 0..7 take the 64 entries 8*c to 8*c+7.
      for (int b = 0; b < 8; ++b) value = (value << 1) | (after.message[8 * c + b] ? 1u : 0u);
      message.push_back(static_cast<char>(value));
    }
  }
  const std::string verdict = o.paths[0] + (rc == 1 ? " is watermarked!" : " is not watermarked!");
  const sonidra::CalibratedDecision calibrated = calibratedDecision(o, in);
  // The engine's verdict stands even when the calibrated decision disagrees. The warning goes to
  // stderr, so it shows up under --json and -q too without disturbing stdout.
  if (rc == 1 && calibrated.kind != sonidra::CalibratedDecision::Kind::Found)
    std::fprintf(stderr, "%s\n", cmdline::calibratedWarning(calibrated.decision(), calibrated.falseAlarm).c_str());
  if (o.json) {
    cmdline::JsonObject j;
    j.add("result", rc).add("statistic", sixDecimals(statistic));
    if (haveMessage)
      j.add("message", message).add("message_hex", hexBytes(message));
    else
      j.addNull("message");
    j.add("level", o.level).add("found", rc == 1).add("file", o.paths[0]).add("error", 0).add("text", verdict);
    j.add("calibrated", cmdline::calibratedJson(calibrated.decision(), calibrated.falseAlarm, calibrated.method));
    std::printf("%s\n", j.str().c_str());
  } else if (!o.quiet) {
    std::printf("%s\n", verdict.c_str());
    std::printf("Statistic: %.6f\n", statistic);
    if (haveMessage) std::printf("String detected: %s\n", message.c_str());
    std::printf("%s\n", cmdline::calibratedLine(calibrated.decision(), calibrated.falseAlarm).c_str());
  }
  // The exit status follows the engine's result alone; the calibrated decision does not change it.
  return cmdline::code(rc == 1 ? ExitStatus::Ok : ExitStatus::NotFound);
}

// ---- batch runs -----------------------------------------------------------

int defaultJobs() {
  // sysconf returns -1 when the count is not known, and one job is used then. The cap of 1024
  // equals the upper limit that parse() sets for --jobs.
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(std::min<long>(n, 1024)) : 1;
}

// One engine failure of a batch, as the window's error box says it.
void batchError(const Options& o, const std::string& path, int code) {
  const std::string what = o.command == "batch-cast" ? "Error in casting " : "Error in detecting ";
  std::fprintf(stderr, "sonidra: %s%s: %s (code %d)\n", what.c_str(), path.c_str(),
               sonidra::shell::errorText(code).c_str(), code);
}

// names[used] is the file that ended the batch, so nothing is said when all files were used. -q
// silences only the note about a file that is not WAV; a type error is always printed.
void stopNote(const Options& o, const std::vector<std::string>& names, size_t used, int stopCode) {
  if (used >= names.size()) return;
  if (stopCode != 0)
    std::fprintf(stderr, "sonidra: %s: %s (code %d); the batch ends here\n", names[used].c_str(),
                 sonidra::shell::errorText(stopCode).c_str(), stopCode);
  else if (!o.quiet)
    std::fprintf(stderr, "sonidra: %s is not a WAV file; the batch ends here\n", names[used].c_str());
}

std::string filesJson(const std::vector<std::string>& names, const std::vector<sonidra::shell::FindOutcome>& outcomes,
                      bool find) {
  std::string list = "[";
  // Runs over the outcomes, which match the first names one to one, so files that did not run are
  // absent from the list.
  for (size_t i = 0; i < outcomes.size(); ++i) {
    cmdline::JsonObject f;
    f.add("file", names[i]).add("result", outcomes[i].result);
    if (find) {
      // A negative result is an error code, and no statistic belongs to it, hence null.
      if (outcomes[i].result >= 0)
        f.add("statistic", sixDecimals(outcomes[i].statistic));
      else
        f.addNull("statistic");
      if (!outcomes[i].message.empty())
        f.add("message", outcomes[i].message).add("message_hex", hexBytes(outcomes[i].message));
      else
        f.addNull("message");
    }
    f.add("error", outcomes[i].result < 0 ? outcomes[i].result : 0);
    list += (i ? "," : "") + f.str();
  }
  return list + "]";
}

// Batch casting and finding with the window's rules, `jobs` files at a time.
int batch(const Options& o) {
  std::vector<char> cwd(PATH_MAX);
  if (!getcwd(cwd.data(), cwd.size())) return fail(o, SONIDRA_E_OPEN, "");
  // Done once, before any child is forked, so the children inherit the initialised engine. No
  // progress sink is passed; the progress line counts finished files through fileDone instead.
  Init_dll(nullptr, nullptr, cwd.data(), nullptr);
  cmdline::InterruptGuard interrupt({.secondKills = true});
  const bool cast = o.command == "batch-cast";
  // For batch-cast the first path is DEST and not an input.
  const std::vector<std::string> inputs(o.paths.begin() + (cast ? 1 : 0), o.paths.end());
  int stopCode = 0;
  // Needed here for the progress total and for the name of the stopping file. The run functions
  // work it out again from the same names and get the same number.
  const size_t planned = sonidra::shell::batchLength(inputs, stopCode);
  cmdline::Progress progress(cast ? "casting files" : "finding in files", !o.quiet);
  int failures = 0, firstError = 0;
  sonidra::shell::BatchHooks hooks;
  hooks.stopRequested = [] { return interruptedRun(); };
  hooks.fileDone = [&](size_t i, const sonidra::shell::FindOutcome& outcome) {
    progress.update(static_cast<long long>(i + 1), static_cast<long long>(planned));
    if (outcome.result < 0) {
      ++failures;
      // Outcomes arrive in input order whatever the number of jobs, so this is the first failing
      // file of the list, not the first to finish.
      if (firstError == 0) firstError = outcome.result;
      progress.finish();
      batchError(o, inputs[i], outcome.result);
    }
  };
  sonidra::shell::BatchResult r;
  if (cast) {
    sonidra::shell::BatchCastJob job;
    job.inputs = inputs;
    job.destination = o.paths[0];
    job.key = static_cast<int32_t>(o.key);
    job.multibit = o.multibit;
    job.message = sonidra::shell::castMessage(o.text);
    r = sonidra::shell::runBatchCast(job, o.jobs, hooks);
  } else {
    sonidra::shell::BatchFindJob job;
    job.inputs = inputs;
    job.resultsFolder = o.results;
    job.key = static_cast<int32_t>(o.key);
    job.level = o.level;
    job.multibit = o.multibit;
    r = sonidra::shell::runBatchFind(job, o.jobs, hooks);
  }
  progress.finish();
  // An interrupted batch never reached the stopping file, so the note would be misleading.
  if (!r.interrupted) stopNote(o, inputs, planned, stopCode);
  // A type error counts as a failure and leads to the Failed status. With a.wav, b.wav and c.mp3
  // the batch also ends after two files, but stopCode is 0, so failed stays 0 and only stopped_at
  // names c.mp3.
  if (r.stopCode != 0) {
    ++failures;
    if (firstError == 0) firstError = r.stopCode;
  }
  const std::string caption = cast ? sonidra::shell::text::kEnd : sonidra::shell::reportCaption(o.level);
  const std::string text = cast ? std::string(sonidra::shell::text::kBatchCastDone) + "\n" : r.report;
  if (o.json) {
    cmdline::JsonObject j;
    j.add("caption", caption).add("files", static_cast<long long>(r.ran)).add("failed", failures);
    j.addRaw("results", filesJson(inputs, r.outcomes, !cast));
    if (planned < inputs.size())
      j.add("stopped_at", inputs[planned]);
    else
      j.addNull("stopped_at");
    j.add("interrupted", r.interrupted).add("error", firstError).add("text", text);
    std::printf("%s\n", j.str().c_str());
  } else if (!o.quiet && !r.interrupted) {
    // A decoded message may hold any byte, a zero too.
    std::printf("%s\n", caption.c_str());
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  if (r.interrupted) {
    std::fprintf(stderr, "sonidra: interrupted\n");
    return cmdline::code(ExitStatus::Interrupted);
  }
  return cmdline::code(failures > 0 ? ExitStatus::Failed : ExitStatus::Ok);
}

// ---- merging the results of separate runs --------------------------------

// The flat one-line objects `sonidra find --json` prints: string, number,
// true/false/null values, no nesting. Returns false on anything else.
bool parseFlatObject(const std::string& line, std::map<std::string, std::string>& fields) {
  // Each value is stored with a one-letter tag in front: "s" for a string, "v" for a bare word.
  // {"file":"a.wav","message":null} gives "sa.wav" and "vnull", so a null cannot be mistaken for
  // the text "null", and a stored value is never empty.
  size_t i = 0;
  auto space = [&] {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  };
  // Reads one quoted string starting at i and leaves i just behind the closing quote. A missing
  // quote or an escape cut off by the end of the line gives false.
  auto string = [&](std::string& out) {
    if (i >= line.size() || line[i] != '"') return false;
    ++i;
    out.clear();
    while (i < line.size() && line[i] != '"') {
      char c = line[i++];
      if (c == '\\') {
        if (i >= line.size()) return false;
        const char e = line[i++];
        switch (e) {
          case 'n': c = '\n'; break;
          case 't': c = '\t'; break;
          case 'r': c = '\r'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'u': {
            if (i + 4 > line.size()) return false;
            const unsigned long code = std::strtoul(line.substr(i, 4).c_str(), nullptr, 16);
            i += 4;
            // UTF-8 of the code point (the writer escapes control characters
            // and replaces invalid bytes).
            if (code < 0x80) {
              out.push_back(static_cast<char>(code));
            } else if (code < 0x800) {
              out.push_back(static_cast<char>(0xC0 | (code >> 6)));
              out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
            } else {
              out.push_back(static_cast<char>(0xE0 | (code >> 12)));
              out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
              out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
            }
            continue;
          }
          // A quote, a backslash or a slash stands for itself after the backslash.
          default: c = e; break;
        }
      }
      out.push_back(c);
    }
    if (i >= line.size()) return false;
    ++i;
    return true;
  };
  space();
  if (i >= line.size() || line[i++] != '{') return false;
  for (;;) {
    space();
    // Accepts the empty object; the caller then refuses the line because the fields it needs are
    // missing.
    if (i < line.size() && line[i] == '}') return true;
    std::string key, value;
    if (!string(key)) return false;
    space();
    if (i >= line.size() || line[i++] != ':') return false;
    space();
    if (i < line.size() && line[i] == '"') {
      if (!string(value)) return false;
      value = "s" + value;
    } else {
      // A bare value is taken up to the next comma or brace and not checked here. Whoever needs a
      // number has to parse it, as number() in mergeLogs() does.
      const size_t end = line.find_first_of(",}", i);
      if (end == std::string::npos) return false;
      value = "v" + line.substr(i, end - i);
      while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
      i = end;
    }
    // A repeated key overwrites the earlier value.
    fields[key] = value;
    space();
    if (i < line.size() && line[i] == ',') {
      ++i;
      continue;
    }
    if (i < line.size() && line[i] == '}') return true;
    return false;
  }
}

// Reads all the logs before printing anything, so one bad line ends the run without a partial
// report. The order of the LOG arguments, and of the lines within each, is the order of the batch.
int mergeLogs(const Options& o) {
  std::vector<sonidra::shell::FileResult> results;
  for (const std::string& log : o.paths) {
    std::FILE* f = std::fopen(log.c_str(), "rb");
    if (!f) {
      std::fprintf(stderr, "sonidra: cannot read %s\n", log.c_str());
      return cmdline::code(ExitStatus::Failed);
    }
    std::string content;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
    std::fclose(f);
    size_t start = 0;
    int lineNo = 0;
    while (start < content.size()) {
      size_t end = content.find('\n', start);
      // The last line may lack its newline.
      if (end == std::string::npos) end = content.size();
      const std::string line = content.substr(start, end - start);
      start = end + 1;
      ++lineNo;
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      std::map<std::string, std::string> fields;
      const bool ok = parseFlatObject(line, fields);
      // text() and number() check the tag that parseFlatObject() puts first, so only a field of
      // the right type passes. Stripping the tag with substr(1) is up to the code that uses the
      // field.
      const auto text = [&](const char* key) { return fields.count(key) && fields[key][0] == 's'; };
      const auto number = [&](const char* key) -> std::optional<int64_t> {
        if (!fields.count(key) || fields[key][0] != 'v') return std::nullopt;
        // The 32-bit limits make the later casts to int exact.
        return cmdline::parseInteger(fields[key].substr(1), INT32_MIN, INT32_MAX);
      };
      // A failed find still prints file, result and level and is accepted. The object of an
      // interrupted find has none of them, so it ends the merge here.
      if (!ok || !text("file") || !number("result") || !number("level")) {
        std::fprintf(stderr, "sonidra: %s:%d is not a line of 'sonidra find --json'\n", log.c_str(), lineNo);
        return cmdline::code(ExitStatus::Failed);
      }
      sonidra::shell::FileResult r;
      r.file = fields["file"].substr(1);
      r.result = static_cast<int>(*number("result"));
      r.level = static_cast<int>(*number("level"));
      r.hasMessage = text("message");
      // The hexadecimal form is preferred because it keeps bytes that a JSON string cannot carry;
      // the plain message is used only when it is absent.
      if (r.hasMessage) r.message = text("message_hex") ? fromHex(fields["message_hex"].substr(1)) : fields["message"].substr(1);
      // The merged report has a single caption, chosen from the level of the first result, so all
      // the others must match it.
      if (!results.empty() && r.level != results.front().level)
        return usageError(log + ": results of different detection levels cannot be merged");
      results.push_back(r);
    }
  }
  if (results.empty()) return usageError("merge-logs found no results");
  int stopCode = 0;
  size_t used = 0;
  const std::string report = sonidra::shell::mergeReport(results, stopCode, used);
  // A type error is already counted as a failure here, but firstError waits until after the loop:
  // the stopping file comes behind all the used ones, so any failure among them came first.
  int failures = stopCode != 0 ? 1 : 0, firstError = 0;
  std::vector<std::string> names;
  for (const auto& r : results) names.push_back(r.file);
  for (size_t i = 0; i < used; ++i)
    if (results[i].result < 0) {
      ++failures;
      if (firstError == 0) firstError = results[i].result;
      batchError(o, results[i].file, results[i].result);
    }
  stopNote(o, names, used, stopCode);
  if (firstError == 0) firstError = stopCode;
  const std::string caption = sonidra::shell::reportCaption(results.front().level);
  if (o.json) {
    cmdline::JsonObject j;
    j.add("caption", caption).add("files", static_cast<long long>(used)).add("failed", failures);
    // Results from the stopping file onwards are neither reported nor counted as failures; only
    // the name of the first of them is given.
    if (used < results.size())
      j.add("stopped_at", results[used].file);
    else
      j.addNull("stopped_at");
    j.add("error", firstError).add("text", report);
    std::printf("%s\n", j.str().c_str());
  } else if (!o.quiet) {
    std::printf("%s\n", caption.c_str());
    std::fwrite(report.data(), 1, report.size(), stdout);
  }
  return cmdline::code(failures > 0 ? ExitStatus::Failed : ExitStatus::Ok);
}

// Reads the subcommand's options; an empty optional means "go on", a value
// is the exit status to end with.
std::optional<int> parse(const std::vector<std::string>& words, Options& o) {
  // values are options followed by an argument, flags stand alone. --multibit is in both groups
  // depending on the command: casting needs the text, finding only a yes.
  std::set<std::string> values, flags;
  if (o.command == "cast") {
    values = {"key", "multibit", "bits"};
    flags = {"unsigned", "stereo", "byte-swap"};
  } else if (o.command == "find") {
    values = {"key", "level", "results", "bits"};
    flags = {"multibit", "unsigned", "stereo", "byte-swap"};
  } else if (o.command == "batch-cast") {
    values = {"key", "multibit", "jobs"};
  } else if (o.command == "batch-find") {
    values = {"key", "level", "results", "jobs"};
    flags = {"multibit"};
  } else if (o.command == "merge-logs") {
  } else {
    // Only sample is left here, because main() has already refused unknown commands.
    values = {"seconds", "seed"};
    flags = {"stereo"};
  }
  cmdline::Args args(values, flags);
  if (const std::string problem = args.parse(words); !problem.empty()) return usageError(problem);
  // Help and version are answered before the checks for required options, so "sonidra cast --help"
  // works without a key.
  if (args.help()) {
    std::fputs(kUsage, stdout);
    return cmdline::code(ExitStatus::Ok);
  }
  if (args.version()) {
    std::printf("sonidra %s\n", SONIDRA_VERSION);
    return cmdline::code(ExitStatus::Ok);
  }
  o.json = args.json();
  o.quiet = args.quiet();
  o.paths = args.positional();
  o.stereo = args.flag("stereo");
  o.isUnsigned = args.flag("unsigned");
  o.byteSwap = args.flag("byte-swap");
  if (o.command == "sample") {
    if (!args.has("seconds")) return usageError("sample needs --seconds");
    const auto seconds = cmdline::parseNumber(args.value("seconds"), 0.0, 3600.0);
    // Also refuses lengths below one sample: 0.00002 s would be 0.88 of a frame and leave sample()
    // nothing to write.
    if (!seconds || *seconds * 44100.0 < 1.0) return usageError("--seconds takes 0 < S <= 3600");
    o.seconds = *seconds;
    if (args.has("seed")) {
      const auto seed = cmdline::parseInteger(args.value("seed"), LLONG_MIN, LLONG_MAX);
      if (!seed) return usageError("--seed needs an integer");
      o.seed = *seed;
    }
    if (o.paths.size() != 1) return usageError("sample needs OUT");
    return std::nullopt;
  }
  if (o.command == "merge-logs") {
    if (o.paths.empty()) return usageError("merge-logs needs LOG files");
    return std::nullopt;
  }
  if (o.command == "batch-cast" || o.command == "batch-find") {
    o.jobs = defaultJobs();
    if (args.has("jobs")) {
      const auto jobs = cmdline::parseInteger(args.value("jobs"), 1, 1024);
      if (!jobs) return usageError("--jobs takes 1..1024");
      o.jobs = static_cast<int>(*jobs);
    }
  }
  if (!args.has("key")) return usageError("--key is required");
  const auto key = cmdline::parseInteger(args.value("key"), LLONG_MIN, LLONG_MAX);
  if (!key) return usageError("--key needs an integer");
  // The key check of the desktop shell, with the engine's message.
  if (*key <= 0 || *key > INT32_MAX)
    return usageError(std::string(sonidra_errtext(SONIDRA_E_KEY)) + " (code " + std::to_string(SONIDRA_E_KEY) + ")");
  o.key = *key;
  if (args.has("bits")) {
    const auto bits = cmdline::parseInteger(args.value("bits"), 8, 16);
    // The range alone would let 12 through, hence the second test.
    if (!bits || (*bits != 8 && *bits != 16)) return usageError("--bits takes 8 or 16");
    o.bits = static_cast<int>(*bits);
  }
  if (o.command == "cast" || o.command == "batch-cast") {
    // Taken from the presence of the option, not from its text, so an empty text still makes a
    // multibit cast, with a message of eight spaces.
    o.multibit = args.has("multibit");
    o.text = args.value("multibit");
    if (o.command == "batch-cast") {
      if (o.paths.size() < 2) return usageError("batch-cast needs DEST and FILE...");
    } else if (o.paths.size() != 2) {
      return usageError("cast needs IN and OUT");
    }
  } else {
    o.multibit = args.flag("multibit");
    if (args.has("level")) {
      const auto level = cmdline::parseInteger(args.value("level"), 1, 4);
      if (!level) return usageError("--level takes 1, 2, 3 or 4");
      o.level = static_cast<int>(*level);
    }
    if (args.has("results")) {
      o.results = args.value("results");
      if (o.results.empty()) return usageError("--results needs a path prefix");
    }
    if (o.command == "batch-find") {
      if (o.paths.empty()) return usageError("batch-find needs FILE...");
      // These levels write result files, and a batch needs a folder to put them in. A single find
      // may leave --results out at any level.
      if (sonidra::shell::writesResults(o.level) && o.results.empty())
        return usageError("levels 2 and 3 of batch-find need --results DIR");
    } else if (o.paths.size() != 1) {
      return usageError("find needs IN");
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SONIDRA_WINDOW
  // Without a subcommand: the window (or, with no display, one line).
  if (argc < 2) return sonidra::gui::runWindow(argc, argv);
#endif
  // Reached only in a build without the window, which otherwise takes this case above.
  if (argc < 2) return usageError("missing command");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return cmdline::code(ExitStatus::Ok);
  }
  if (command == "--version") {
    std::printf("sonidra %s\n", SONIDRA_VERSION);
    return cmdline::code(ExitStatus::Ok);
  }
  // Checked before parse(), whose last branch would treat any unknown name as sample.
  const std::set<std::string> commands = {"cast", "find", "sample", "batch-cast", "batch-find", "merge-logs"};
  if (!commands.count(command)) return usageError("unknown command " + command);
  Options o;
  o.command = command;
  // Skips the program name and the subcommand. A filled optional ends the program, and its value
  // can be 0, as after --help, so it is the optional that is tested and not the number.
  if (const auto status = parse(std::vector<std::string>(argv + 2, argv + argc), o)) return *status;
  if (o.command == "sample") return sample(o);
  if (o.command == "merge-logs") return mergeLogs(o);
  if (o.command == "batch-cast" || o.command == "batch-find") return batch(o);
  // Only cast and find get this far.
  return run(o);
}

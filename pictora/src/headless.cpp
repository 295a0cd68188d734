/*
 * Runs pictora from an argument list and returns the exit status of the process. runHeadless picks
 * a command by its first word and passes the remaining arguments on. Each command builds a
 * Reporter, answers --help and --version from the raw arguments, and only then parses its options,
 * so bad options are refused before any picture is read. Single-image commands load, process and
 * save through the image engine, while batch and merge-logs share one callback for their per-file
 * lines and one function for their ending. Failures are returned as status codes with a line on
 * stderr.
 */
#include "pictora/headless.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "cmdline/args.h"
#include "cmdline/interrupt.h"
#include "cmdline/exit_status.h"
#include "cmdline/json.h"
#include "cmdline/progress.h"
#include "image_engine/formats.h"
#include "image_engine/sample_image.h"
#include "image_engine/status.h"
#include "image_engine/watermark.h"
#include "image_engine/watermark_modes.h"
#include "cmdline/jobs.h"
#include "pictora/batch.h"
#include "pictora/calibrated.h"
#include "pictora/watermark_settings.h"
#include "safeio/safeio.h"

#ifndef PICTORA_DEFAULT_KEY
#error "PICTORA_DEFAULT_KEY must be set by the build"
#endif
#ifndef PICTORA_VERSION
#error "PICTORA_VERSION must be set by the build"
#endif

namespace pictora {
namespace {

using cmdline::ExitStatus;
using image_engine::ByteMatrix;
using image_engine::Image;

// The command list is kept by hand beside the table in runHeadless, so a new command needs an
// entry in both.
const char* kMainUsage =
    "usage: pictora <command> [options]\n"
    "commands:\n"
    "  embed    hide the invisible watermark of a key in an image\n"
    "  detect   tell whether an image carries the watermark of a key\n"
    "  visible  stamp a visible logo into an image\n"
    "  batch    embed or detect in every image of a folder\n"
    "  merge-logs  the logs of a batch from the parts of per-file runs\n"
    "  sample   write a generated natural-looking test picture\n"
    "Run 'pictora <command> --help' for the options of a command.\n"
    "Every command takes --json (one JSON object on stdout), -q/--quiet, --help\n"
    "and --version. Exit status: 0 done / mark found, 1 a detection found no mark,\n"
    "2 bad options, 3 the input could not be read or the engine failed, 130\n"
    "interrupted.\n";

// The defaults and ranges in this text are repeated as literals in parseSave and embedLike; change
// them together.
const char* kEmbedUsage =
    "usage: pictora embed [--key K] [options] IN OUT\n"
    "Reads IN (tif, jpg, bmp, tga, gif) and writes the marked image to OUT,\n"
    "whose last three characters choose the format: tif, jpg or tga.\n"
    "  --key K              watermark key, 1..2147483647 (default: the built-in key)\n"
    "  --level L            strength 0..3 (default 2; higher is more robust and more visible)\n"
    "  --usage U            copyright (default) or authentication\n"
    "  --type T             zero-bit (default), logo (needs --logo), key-logo (logo drawn\n"
    "                       from the key) or multibit (needs an image of at least 512x512)\n"
    "  --logo FILE          binary (two-valued grey) logo image\n"
    "  --message TEXT       multibit: up to 8 characters\n"
    "  --quality Q          JPEG quality 1..100 (default 95)\n"
    "  --chroma-subsampling JPEG: keep the library's 2x2 chroma sampling (default: none)\n"
    "  --tiff-compression C none, lzw (default) or packbits\n"
    "  --tga-depth D        TGA: 8 (grey), 16, 24 or 32 (default 24 for colour, 8 for grey)\n";

// The angle and scale limits given here are enforced by literals in parseSearch, which have to
// stay in step with this text.
const char* kDetectUsage =
    "usage: pictora detect [--key K] [options] IN\n"
    "Prints the verdict, the log10 probability of the statistic and the ratio\n"
    "of agreeing marks. Exit status 0 when the mark is found, 1 when it is not.\n"
    "  --key K              watermark key, 1..2147483647 (default: the built-in key)\n"
    "  --usage U            copyright (default) or authentication\n"
    "  --type T             zero-bit (default), logo, key-logo or multibit\n"
    "  --logo FILE          logo: the binary logo that was embedded\n"
    "  --partial            multibit: read only the top-left 512x512\n"
    "  --extract-logo OUT   logo types: write the logo read from the image\n"
    "  --geometry-search    also search rotations and scales (copyright usage)\n"
    "  --angle-first A      first angle in degrees (default 0)\n"
    "  --angle-last A       last angle in degrees (default 0)\n"
    "  --angle-step S       angle step in degrees, 1 or 2 (default 1)\n"
    "  --scale-min F        smallest scale, 0.10..1.00 (default 1.00)\n"
    "  --scale-max F        largest scale, 1.00..50.00 (default 1.00)\n"
    "  --scale-step S       scale step in 1/128, 1 or 2 (default 1)\n"
    "  --tamper-map OUT     authentication: the tampered-region map; other kinds: the\n"
    "                       marks checked (255 agreeing, 127 disagreeing)\n"
    "  --json               print one JSON object instead of text\n";

const char* kVisibleUsage =
    "usage: pictora visible --logo FILE [options] IN OUT\n"
    "Stamps the logo into IN as a brightness relief and writes OUT (tif, jpg, tga).\n"
    "  --logo FILE          logo image (grey; non-zero pixels are the foreground)\n"
    "  --position P         center (default) or corners\n"
    "  --strength S         brightness step 0..255 (default 20)\n"
    "  --coverage PCT       share of the image one copy covers, 0..100 (default 25 for\n"
    "                       center, 15 for corners)\n"
    "  --quality Q          JPEG quality 1..100 (default 95)\n";

const char* kBatchUsage =
    "usage: pictora batch embed [options] SRC [DST]\n"
    "       pictora batch detect [options] SRC\n"
    "Processes every *.tif, *.jpg, *.bmp, *.tga and *.gif of SRC, --jobs at a time.\n"
    "embed writes NAME.tif (or .jpg) into DST (NAME_signed when DST is SRC or\n"
    "omitted); detect writes SRC/detect.log. Files that fail go to error.log\n"
    "(in DST for embed, SRC for detect) and never stop the run. Exit status 0\n"
    "when every file was processed (detect: whatever it found), 3 when a file\n"
    "failed (the count on stderr), 130 when interrupted between two files.\n"
    "  --type, --key, --level, --usage, --logo, --message, --position, --strength,\n"
    "  --coverage           as for embed / visible (--type visible stamps a logo)\n"
    "  --partial            multibit detection on the top-left 512x512 only\n"
    "  --format F           tiff (default; LZW, 32 rows per strip) or jpg\n"
    "  --quality Q          JPEG quality 1..100 (default 95)\n"
    "  --open-log           open detect.log in the desktop's text editor (needs a display)\n"
    "  --jobs N             files done at once (default: every processor); the logs\n"
    "                       and outputs are the same for every N\n"
    "  --file NAME          per-file run: only NAME of SRC's images, with --log-part\n"
    "  --log-part PART      write the file's result to PART instead of the logs\n"
    "                       (exit 0 once PART is written); see merge-logs\n";

const char* kMergeUsage =
    "usage: pictora merge-logs [--json] [-q] PART...\n"
    "Writes the logs of \"pictora batch\" (detect.log, error.log) from the parts of\n"
    "per-file runs (batch ... --file NAME --log-part PART), given in any order, as\n"
    "the batch over the whole folder writes them; prints its lines and ends with its\n"
    "exit status. All parts come from runs of one mode with the same SRC (and DST).\n";

const char* kSampleUsage =
    "usage: pictora sample [--rows R] [--columns C] [--grey] [--seed S] [--logo] OUT\n"
    "Writes a generated picture (gradients, edges, texture, noise) to OUT;\n"
    "--logo writes a binary (0 / 255) logo instead.\n";


// How one subcommand reports: human text on stdout unless --quiet or
// --json, one line per failure on stderr, and with --json exactly one object
// on stdout whatever the outcome.
class Reporter {
public:
  Reporter(std::string command, const std::vector<std::string>& args) : m_command(std::move(command)) {
    // Known before the options are parsed, so that a usage error is still
    // reported as --json asked.
    for (const auto& a : args) {
      // A "--" ends the options, so a file that is called --json and stands after it does not
      // switch the output mode.
      if (a == "--") break;
      if (a == "--json") m_json = true;
      if (a == "--quiet" || a == "-q") m_quiet = true;
    }
  }

  bool json() const { return m_json; }
  /// Whether human text goes to stdout.
  bool talk() const { return !m_json && !m_quiet; }
  // Differs from !talk(): --json alone silences the human text on stdout but leaves this false, so
  // callers that ask quiet() still write their warnings to stderr.
  bool quiet() const { return m_quiet; }

  /// The one-line failure on stderr (and the --json object), then the status.
  int fail(const std::string& message, ExitStatus status = ExitStatus::Failed, int engineCode = 0,
           cmdline::JsonObject object = {}) {
    // Written in every mode, even with --quiet, so a failed run leaves a reason on stderr.
    std::fprintf(stderr, "pictora %s: %s\n", m_command.c_str(), message.c_str());
    if (m_json) {
      // The caller's own fields, such as "found" or the batch counts, are kept and these two are
      // added. A failure that did not come from the engine keeps the default engineCode of 0, so
      // "error" can be 0 here and the exit status is what tells failure from success.
      object.add("error", engineCode).add("message", message);
      std::printf("%s\n", object.str().c_str());
    }
    return cmdline::code(status);
  }
  int usage(const std::string& message) { return fail(message, ExitStatus::Usage); }

  /// The --json object of an outcome that is no failure.
  int done(cmdline::JsonObject object, const std::string& message, ExitStatus status = ExitStatus::Ok) {
    // Without --json the message is dropped: a command that wants to say something to a person
    // prints it itself before it calls this.
    if (m_json) {
      object.add("error", 0).add("message", message);
      std::printf("%s\n", object.str().c_str());
    }
    return cmdline::code(status);
  }

private:
  std::string m_command;
  bool m_json = false;
  bool m_quiet = false;
};

// "<program's message> (code N: <engine's text>)": what the program says,
// then which engine status made it say so.
std::string withCode(const std::string& message, int code) {
  return message + " (code " + std::to_string(code) + ": " + image_engine::statusText(code) + ")";
}

// Works on the raw arguments before any parsing, so help is given even when the other options are
// wrong or the file names are absent.
bool helpRequested(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

bool versionRequested(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--") break;
    if (a == "--version") return true;
  }
  return false;
}

int printVersion() {
  std::printf("pictora %s\n", PICTORA_VERSION);
  return cmdline::code(ExitStatus::Ok);
}

// The usage text on stdout (asked for) or stderr (missing command).
int printUsage(const char* text, bool asked) {
  std::fputs(text, asked ? stdout : stderr);
  return cmdline::code(asked ? ExitStatus::Ok : ExitStatus::Usage);
}

// Whether the catalogue has a writer for the last three characters of the
// path, the way saveImage picks the format.
bool writableImagePath(const std::string& path) {
  // A shorter path would make size() - 3 wrap around to a huge offset. For "a.tif" the lookup gets
  // "tif"; a format that is known but can only be read has no write function and is refused below.
  if (path.size() < 3) return false;
  const image_engine::ImageFormat* format = image_engine::findImageFormat(path.substr(path.size() - 3));
  return format != nullptr && format->write != nullptr;
}

// A path paired with the name it has on the command line, so that outputClash can word its
// refusal. An empty path stands for an option that was not given and is skipped.
struct NamedPath {
  std::string name;  ///< as the user knows it: "OUT", "--logo", ...
  std::string path;
};

// An output that is one of the inputs (through any spelling or link), or two
// outputs that are one file: the refusal, before anything is opened for
// writing. Empty when every output is a file of its own.
std::string outputClash(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs) {
  for (size_t k = 0; k < outputs.size(); ++k) {
    const NamedPath& out = outputs[k];
    if (out.path.empty()) continue;
    for (const NamedPath& in : inputs)
      if (!in.path.empty() && safeio::sameFile(out.path, in.path))
        return out.name + " " + out.path + " is the same file as " + in.name + " " + in.path +
               "; an input is never overwritten";
    // Each output is compared only with the ones before it, so every pair is tested once: with
    // three outputs, 1 against 0, then 2 against 0 and 1.
    for (size_t m = 0; m < k; ++m)
      if (!outputs[m].path.empty() && safeio::sameFile(out.path, outputs[m].path))
        return out.name + " and " + outputs[m].name + " are the same file " + out.path;
  }
  return "";
}

// Works on its own copy of base, so the option lists shared between commands are not changed. A
// name present in both lists is kept once.
std::set<std::string> withOptions(std::set<std::string> base, const std::vector<std::string>& more) {
  base.insert(more.begin(), more.end());
  return base;
}

// Reads the save options that do not depend on the picture. On a bad value the comma expression
// first reports the error and stores its exit status in *status, then yields the empty optional.
// The values are checked whatever the output format is, so a bad --quality is refused for a tif as
// well.
std::optional<image_engine::SaveOptions> parseSave(const cmdline::Args& cl, Reporter& report, int* status) {
  const auto quality = cmdline::parseInteger(cl.value("quality", "95"), 1, 100);
  if (!quality) return *status = report.usage("--quality must be from 1 to 100"), std::nullopt;
  image_engine::SaveOptions save;
  save.jpeg.quality = static_cast<int>(*quality);
  save.jpeg.chromaSubsampling = cl.flag("chroma-subsampling");
  const std::string compression = cl.value("tiff-compression", "lzw");
  if (compression == "none") save.tiff.compression = image_engine::kNoCompression;
  else if (compression == "lzw") save.tiff.compression = image_engine::kLzw;
  else if (compression == "packbits") save.tiff.compression = image_engine::kPackBits;
  else return *status = report.usage("--tiff-compression must be none, lzw or packbits"), std::nullopt;
  // The photometric kind and the TGA depth are still at their defaults here; embedLike sets them
  // once it knows whether the picture has colour.
  return save;
}

// Shared body of embed and visible, which differ in the Reporter's name, the usage text and the
// flag given to parseEmbedSettings. Options, extension and file clashes are checked before IN is
// loaded, and OUT is written only after the marking has succeeded, so a failed embedding leaves an
// existing OUT as it was.
int embedLike(const std::vector<std::string>& args, bool visible) {
  Reporter report(visible ? "visible" : "embed", args);
  if (helpRequested(args)) return printUsage(visible ? kVisibleUsage : kEmbedUsage, true);
  if (versionRequested(args)) return printVersion();
  cmdline::Args cl(withOptions({"quality", "tiff-compression", "tga-depth"}, embedValueOptions()),
                   {"chroma-subsampling"});
  if (auto err = cl.parse(args); !err.empty()) return report.usage(err);
  if (cl.positional().size() != 2) return report.usage("expected IN and OUT (see --help)");
  EmbedSettings settings;
  bool usageError = false;
  // usageError separates the two kinds of error text: a wrong command line ends with status 2, any
  // other problem with status 3.
  if (auto err = parseEmbedSettings(cl, settings, usageError, visible); !err.empty())
    return usageError ? report.usage(err) : report.fail(err);
  int status = 0;
  auto save = parseSave(cl, report, &status);
  // parseSave has already reported the error, so only its status is passed on; a second report
  // would print two JSON objects.
  if (!save) return status;

  const std::string& in = cl.positional()[0];
  const std::string& out = cl.positional()[1];
  if (!writableImagePath(out)) return report.usage("OUT must end in .tif, .jpg or .tga");
  // Has to come before saveImage can open OUT. The logo counts as an input too, and its empty path
  // is skipped when no --logo was given.
  if (auto clash = outputClash({{"OUT", out}}, {{"IN", in}, {"--logo", settings.logoPath}}); !clash.empty())
    return report.fail(clash);

  Image source;
  if (const int s = image_engine::loadImage(in, source); s != 0) return report.fail(withCode("Error loading file.", s), ExitStatus::Failed, s);
  // These defaults follow the source picture, which is why they are set after loading. An explicit
  // --tga-depth replaces the second one below.
  save->tiff.photometric = source.colour ? image_engine::kRgb : image_engine::kMinBlack;
  save->tgaDepth = source.colour ? 24 : 8;
  if (cl.has("tga-depth")) {
    // The range alone would let a depth such as 12 through, so the four permitted values are
    // tested as well.
    const auto depth = cmdline::parseInteger(cl.value("tga-depth"), 8, 32);
    if (!depth || (*depth != 8 && *depth != 16 && *depth != 24 && *depth != 32))
      return report.usage("--tga-depth must be 8, 16, 24 or 32");
    save->tgaDepth = static_cast<int>(*depth);
  }

  Image marked;
  std::string refusal;
  const int code = embedImage(settings, source, marked, &refusal);
  // A refusal text is more specific than the engine's status, so it is looked at first; the code
  // still goes into the JSON object.
  if (!refusal.empty()) return report.fail(refusal, ExitStatus::Failed, code);
  if (code != 0) return report.fail(withCode("Watermark embedding operation failed.", code), ExitStatus::Failed, code);
  if (const int s = image_engine::saveImage(out, marked, *save); s != 0)
    return report.fail(withCode("cannot save " + out, s), ExitStatus::Failed, s);
  return report.done(cmdline::JsonObject().add("output", out), "written " + out);
}

int embedCommand(const std::vector<std::string>& args) { return embedLike(args, false); }
int visibleCommand(const std::vector<std::string>& args) { return embedLike(args, true); }

// Writes a grey map as an image of the extension's format.
int saveMap(const ByteMatrix& map, const std::string& path) {
  Image image;
  // The picture gets exactly the map's rows and columns as a single grey plane, so the copy below
  // fills it completely. An allocation failure is returned as an engine status, like a failed
  // save.
  if (const int s = image_engine::allocateImage(image, map.rows(), map.columns(), false); s != 0) return s;
  std::copy(map.data(), map.data() + map.size(), image.red->data());
  image_engine::SaveOptions save;
  save.tiff.photometric = image_engine::kMinBlack;
  save.tgaDepth = 8;
  return image_engine::saveImage(path, image, save);
}

// An empty path passes, because it means the option was not used.
std::string checkImagePath(const std::string& path, const std::string& option) {
  if (path.empty() || writableImagePath(path)) return "";
  return option + " must end in .tif, .jpg or .tga";
}

// Reads the search options into the settings. @returns an error text.
std::string parseSearch(const cmdline::Args& cl, DetectSettings& s) {
  // All six values go through the same parsers, defaults included, and are checked afterwards one
  // message at a time. Nothing is stored in the settings until every value has passed.
  const auto angleFirst = cmdline::parseInteger(cl.value("angle-first", "0"), -180, 360);
  const auto angleLast = cmdline::parseInteger(cl.value("angle-last", "0"), -180, 360);
  const auto angleStep = cmdline::parseInteger(cl.value("angle-step", "1"), 1, 2);
  const auto scaleMin = cmdline::parseNumber(cl.value("scale-min", "1.0"), 0.1, 1.0);
  const auto scaleMax = cmdline::parseNumber(cl.value("scale-max", "1.0"), 1.0, 50.0);
  const auto scaleStep = cmdline::parseInteger(cl.value("scale-step", "1"), 1, 2);
  // The order of the tests matters: both angles are known to hold a value before they are
  // compared. Equal angles are allowed and describe a single angle, as the defaults 0 and 0 do.
  if (!angleFirst || !angleLast || *angleLast < *angleFirst)
    return "--angle-first/--angle-last must be degrees from -180 to 360, first <= last";
  if (!angleStep) return "--angle-step must be 1 or 2";
  if (!scaleMin) return "--scale-min must be from 0.10 to 1.00";
  if (!scaleMax) return "--scale-max must be from 1.00 to 50.00";
  if (!scaleStep) return "--scale-step must be 1 or 2";
  // Reads s.usage, so parseDetectSettings must have run on the same settings before. With
  // authentication usage the flag is accepted but has no effect.
  s.geometrySearch = cl.flag("geometry-search") && s.usage == 0 ? 1 : 0;
  s.firstAngle = static_cast<int>(*angleFirst);
  s.lastAngle = static_cast<int>(*angleLast);
  s.angleStep = static_cast<int>(*angleStep);
  // Scales are held as whole numbers of 1/128, and adding 0.5 rounds to the nearest. A scale of
  // 1.0 becomes 128, 0.10 becomes 12.8 + 0.5 and is cut to 13, and 50.0 becomes 6400.
  s.smallestScale = static_cast<int>(*scaleMin * 128 + 0.5);
  s.largestScale = static_cast<int>(*scaleMax * 128 + 0.5);
  s.scaleStep = static_cast<int>(*scaleStep);
  return "";
}

// Shared by detect and batch, so that both accept the same search options that parseSearch reads.
const std::vector<std::string> kSearchOptions = {"angle-first", "angle-last", "angle-step",
                                                 "scale-min",   "scale-max",  "scale-step"};

// Detects one mark in one image, optionally saves the maps, then reports. The exit status follows
// the detector's verdict: 0 for found, 1 for not found, 3 when the input was refused or a map
// could not be saved. The calibrated decision adds information and never changes that status.
int detectCommand(const std::vector<std::string>& args) {
  Reporter report("detect", args);
  if (helpRequested(args)) return printUsage(kDetectUsage, true);
  if (versionRequested(args)) return printVersion();
  cmdline::Args cl(withOptions(withOptions({"tamper-map", "extract-logo"}, kSearchOptions), detectValueOptions()),
                   {"geometry-search", "partial"});
  if (auto err = cl.parse(args); !err.empty()) return report.usage(err);
  if (cl.positional().size() != 1) return report.usage("expected one input image (see --help)");
  DetectSettings settings;
  bool usageError = false;
  if (auto err = parseDetectSettings(cl, settings, usageError); !err.empty())
    return usageError ? report.usage(err) : report.fail(err);
  // Comes after parseDetectSettings because the geometry search depends on the usage read there.
  if (auto err = parseSearch(cl, settings); !err.empty()) return report.usage(err);
  const std::string tamperPath = cl.value("tamper-map");
  const std::string logoPath = cl.value("extract-logo");
  // Both output names are checked ahead of the detection, so a wrong extension does not cost a
  // whole search first.
  if (auto err = checkImagePath(tamperPath, "--tamper-map"); !err.empty()) return report.usage(err);
  if (auto err = checkImagePath(logoPath, "--extract-logo"); !err.empty()) return report.usage(err);
  const bool logoType = settings.type == WatermarkType::kLogo || settings.type == WatermarkType::kKeyLogo;
  if (!logoPath.empty() && !logoType) return report.usage("--extract-logo needs --type logo or key-logo");
  if (auto clash = outputClash({{"--tamper-map", tamperPath}, {"--extract-logo", logoPath}},
                               {{"IN", cl.positional()[0]}, {"--logo", settings.logoPath}});
      !clash.empty())
    return report.fail(clash);

  // Every detection reads only the luminance: one plane instead of three,
  // and no maps unless one is to be saved.
  settings.keepMaps = !tamperPath.empty();
  Image image;
  if (const int s = image_engine::loadLuminance(cl.positional()[0], image); s != 0)
    return report.fail(withCode("Error loading file.", s), ExitStatus::Failed, s, cmdline::JsonObject().add("found", false));
  // The limit depends on the picture's size, so it can only be tested after loading, and it must
  // be tested before the search starts. No verdict exists yet, so the JSON object is given
  // "found": false by hand.
  if (auto refusal = searchLimitRefusal(settings, image.rows, image.columns); !refusal.empty())
    return report.fail(refusal, ExitStatus::Failed, 0, cmdline::JsonObject().add("found", false));
  DetectOutcome outcome;
  detectImage(settings, image, outcome);
  // Three ranges matter below: negative is an engine status that refuses the input, 1 means found,
  // and any other value means not found.
  const int verdict = outcome.verdict;
  const bool multibit = settings.type == WatermarkType::kMultibit;
  const bool found = verdict == 1;
  // The calibrated decision is reported beside the verdict, never instead of it.
  image_engine::CalibratedDecision calibrated;
  // A refused input would only be refused again for the calibration, so it is skipped and the
  // "calibrated" field is left out of the JSON.
  if (verdict >= 0) calibrated = calibrateDetection(settings, image);
  // What --json says, whatever the outcome. A multibit object's "message"
  // is the decoded message, so its human text goes under "text" there.
  const auto object = [&](int error, const std::string& text) {
    // Captures by reference and builds the object when called, so success and failure carry the
    // same verdict fields and differ only in error and text.
    cmdline::JsonObject o;
    o.add("verdict", verdict).add("found", found);
    if (multibit) {
      // strnlen stops at the first zero byte or after 8 characters, so a message of full length
      // needs no terminator and "AB" gives two characters.
      o.add("type", "multibit")
          .add("score", static_cast<double>(outcome.score))
          .add("error", error)
          .add("text", text)
          .add("message", std::string(outcome.message, strnlen(outcome.message, 8)))
          .add("bits", bitsText(outcome.bits));
    } else {
      o.add("usage", settings.usage ? "authentication" : "copyright")
          .add("log10_probability", outcome.log10Probability)
          .add("ratio", static_cast<double>(outcome.ratio))
          .add("error", error)
          .add("message", text);
    }
    if (verdict >= 0) o.add("calibrated", calibratedJson(calibrated));
    return o.str();
  };
  // Used in place of report.fail once there is a verdict, because the JSON object must then hold
  // the verdict, the statistics and, for multibit, the text under its own name.
  const auto failDetect = [&](const std::string& message, int code) {
    std::fprintf(stderr, "pictora detect: %s\n", message.c_str());
    if (report.json()) std::printf("%s\n", object(code, message).c_str());
    return cmdline::code(ExitStatus::Failed);
  };
  // These two statuses are tested ahead of the general refusal so that they get their own plain
  // wording without the engine's code.
  if (verdict == image_engine::kLogoTooLarge) return failDetect("Logo image is too large.", verdict);
  if (verdict == image_engine::kLogoNotBinary) return failDetect("Not a binary logo image.", verdict);
  if (verdict < 0) return failDetect(withCode("Detection refused the input", verdict) + ".", verdict);

  // Multibit detection has no map to show, and a missing tamperMap means there is nothing to save;
  // in both cases the option is passed over without an error.
  if (!tamperPath.empty() && !multibit && outcome.tamperMap) {
    // The map shown for an authenticated image: regions at 255, disagreeing
    // marks inside them at 128; an image that failed outright shows nothing.
    // Copyright kinds show the marks checked.
    auto display = ByteMatrix::create(image.rows, image.columns);
    // From here on, a failure to produce a requested file ends with status 3 even if the mark was
    // found; the JSON object still states the verdict.
    if (!display) return failDetect(withCode("out of memory", image_engine::kMissingArgument), image_engine::kMissingArgument);
    if (settings.usage != 0) {
      // The exclusive or combines the two maps: 255 ^ 0 stays 255 for a plain region, 255 ^ 127
      // gives 128 for a disagreeing mark inside one, and 255 ^ 255 gives 0. The loop runs over the
      // display's size, so both maps must be at least as large as the picture.
      if (verdict == 1)
        for (size_t i = 0; i < display->size(); ++i)
          display->data()[i] = outcome.tamperMap->data()[i] ^ outcome.regionMap->data()[i];
    } else {
      std::copy(outcome.tamperMap->data(), outcome.tamperMap->data() + display->size(), display->data());
    }
    if (const int s = saveMap(*display, tamperPath); s != 0) return failDetect(withCode("cannot save " + tamperPath, s), s);
  }
  // The logo map has its own dimensions, which saveMap takes from the map and not from the
  // picture.
  if (!logoPath.empty() && outcome.logoOut) {
    if (const int s = saveMap(*outcome.logoOut, logoPath); s != 0) return failDetect(withCode("cannot save " + logoPath, s), s);
  }

  const ExitStatus status = found ? ExitStatus::Ok : ExitStatus::NotFound;
  // Goes to stderr, so stdout still holds exactly one object with --json. Only --quiet turns it
  // off, and the exit status chosen above stays as it is.
  if (const std::string warning = calibratedWarning(found, calibrated); !warning.empty() && !report.quiet())
    std::fprintf(stderr, "%s\n", warning.c_str());
  if (multibit) {
    // The wording comes from the score, whereas the exit status comes from the verdict, so the two
    // are decided separately. The not-found text is the starting value and is replaced for the two
    // stronger decisions.
    const auto decision = image_engine::multibitDecision(outcome.score);
    std::string text = "Multibit Watermark Not Found ";
    if (decision == image_engine::MultibitDecision::kDetected) text = "Multibit Watermark Detection";
    else if (decision == image_engine::MultibitDecision::kPossible) text = "Possible Multibit Watermark Existence ";
    if (report.json()) {
      std::printf("%s\n", object(0, text).c_str());
    } else if (report.talk()) {
      // The message as JSON would carry it, without the quotes: printable
      // whatever bytes the mark held.
      const std::string quoted = cmdline::jsonString(std::string(outcome.message, strnlen(outcome.message, 8)));
      std::printf("%s\nverdict: %d\nscore: %.4f\nEncoded Message : %s\nMessage in binary format : %s\n", text.c_str(),
                  verdict, static_cast<double>(outcome.score), quoted.substr(1, quoted.size() - 2).c_str(),
                  bitsText(outcome.bits).c_str());
      std::printf("%s\n", calibratedLine(calibrated).c_str());
    }
    return cmdline::code(status);
  }
  std::string message;
  // Large enough for the one formatted sentence: with a ratio such as 0.987 it takes 35 characters
  // and the terminator. snprintf would cut a longer one rather than write past the end.
  char buf[64];
  // In the second branch the comma joins the formatting and the assignment into one statement; as
  // two statements without braces, the else that follows would no longer belong to this if.
  if (settings.usage == 0) message = found ? "Watermark detected." : "Watermark NOT detected.";
  else if (found) std::snprintf(buf, sizeof buf, "Image authenticated. Ratio >= %.3f", outcome.ratio), message = buf;
  else message = "Image NOT authenticated.";
  if (report.json())
    std::printf("%s\n", object(0, message).c_str());
  else if (report.talk())
    std::printf("%s\nverdict: %d\nlog10 probability: %.4f\nratio: %.4f\n%s\n", message.c_str(), verdict,
                outcome.log10Probability, static_cast<double>(outcome.ratio), calibratedLine(calibrated).c_str());
  return cmdline::code(status);
}

// The line per file of a batch run (or of its merge) and the progress line.
BatchProgress fileLines(Reporter& report, cmdline::Progress& progress) {
  // The callback holds references to both objects, so the caller must keep its Reporter and
  // Progress alive until the run or merge has returned. An empty failure text means that the file
  // succeeded.
  return [&report, &progress](size_t index, size_t count, const std::string& path, const std::string& failure) {
    if (report.talk()) {
      // Ends the progress display first, so that the file's line does not run into it. The flush
      // below makes each line appear at once even when stdout is a pipe, which is normally
      // buffered in blocks.
      progress.finish();
      std::printf("[%zu/%zu] %s: %s\n", index, count, path.c_str(), failure.empty() ? "done" : failure.c_str());
      std::fflush(stdout);
    }
    progress.update(static_cast<long long>(index), static_cast<long long>(count));
  };
}

// The counts shared by every ending of a batch, whether it finished, failed or was interrupted.
// The detection fields appear only in detect mode, where "found" is true as soon as one file
// carried the mark.
cmdline::JsonObject batchObject(const BatchCounts& counts, bool embedding, const std::string& source) {
  cmdline::JsonObject object;
  object.add("files", counts.files).add("processed", counts.done).add("failed", counts.failed);
  if (!embedding) object.add("found", counts.detected > 0).add("detected", counts.detected).add("log", detectLogPath(source));
  return object;
}

// How a batch (or the merge of its parts) ends: its message and exit status.
int batchEnd(Reporter& report, int code, const std::string& error, const BatchCounts& counts, const MergedBatch& run,
             bool openLog) {
  cmdline::JsonObject object = batchObject(counts, run.embedding, run.source);
  // Tested before the general failure, because an interrupted run has its own status and tells how
  // far it got, for example "interrupted after 3 of 10 files".
  if (code == kBatchStopped) {
    return report.fail("interrupted after " + std::to_string(counts.done) + " of " + std::to_string(counts.files) +
                           " files",
                       ExitStatus::Interrupted, 0, object);
  }
  if (code != 0) return report.fail(error, ExitStatus::Failed, 0, object);
  // Stands before the test for failed files, so the log is announced, and opened if asked, even
  // when some files could not be processed.
  if (!run.embedding) {
    if (report.talk()) std::printf("log: %s\n", detectLogPath(run.source).c_str());
    // A log that cannot be opened only gives a note on stderr; the log itself is written, so the
    // exit status is not affected.
    if (openLog && !openWithDesktop(detectLogPath(run.source)))
      std::fprintf(stderr, "pictora batch: no display to open the log on\n");
  }
  if (counts.failed != 0) {
    // Some files went to the error log: the run did not do all it was asked.
    const std::string errorLog = (run.embedding ? run.destination : run.source) + "/error.log";
    return report.fail(std::to_string(counts.failed) + " of " + std::to_string(counts.files) +
                           (counts.files == 1 ? " file failed" : " files failed") + " (see " + errorLog + ")",
                       ExitStatus::Failed, 0, object);
  }
  if (report.talk()) std::printf("Ready\n");
  // done prints nothing without --json, which is why the same word is printed separately above.
  return report.done(object, "Ready");
}

// Runs embed or detect over a folder, or over one of its files when --file and --log-part are
// given. All options and both folders are checked before runBatch starts. A whole run ends in
// batchEnd, whereas a per-file run that wrote its part ends here with status 0.
int batchCommand(const std::vector<std::string>& args) {
  Reporter report("batch", args);
  // An empty list is treated as a missing command: usage on stderr and status 2, where --help
  // gives stdout and 0. Returning here also guarantees that args[0] exists below.
  if (helpRequested(args) || args.empty()) return printUsage(kBatchUsage, !args.empty());
  if (versionRequested(args)) return printVersion();
  const bool embedding = args[0] == "embed";
  if (!embedding && args[0] != "detect") return report.usage("expected embed or detect (see --help)");
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  // One option set serves both modes. A detect run therefore accepts --format and --quality too,
  // and still refuses bad values for them.
  std::set<std::string> values = withOptions(withOptions({"format", "quality", "jobs", "file", "log-part"}, embedValueOptions()), kSearchOptions);
  cmdline::Args cl(values, {"partial", "open-log", "geometry-search"});
  if (auto err = cl.parse(rest); !err.empty()) return report.usage(err);
  BatchSettings batch;
  batch.embedding = embedding;
  const size_t positional = cl.positional().size();
  // Embed takes one or two folders, detect exactly one.
  if (positional < 1 || positional > (embedding ? 2u : 1u))
    return report.usage(embedding ? "expected SRC [DST]" : "expected SRC");
  batch.source = cl.positional()[0];
  // Without DST the destination is the source folder, so it is never empty and later code can use
  // it in both modes.
  batch.destination = positional == 2 ? cl.positional()[1] : batch.source;
  const std::string format = cl.value("format", "tiff");
  if (format != "tiff" && format != "jpg") return report.usage("--format must be tiff or jpg");
  batch.jpeg = format == "jpg";
  const auto quality = cmdline::parseInteger(cl.value("quality", "95"), 1, 100);
  if (!quality) return report.usage("--quality must be from 1 to 100");
  batch.quality = static_cast<int>(*quality);
  const auto jobs = cl.has("jobs") ? cmdline::parseJobs(cl.value("jobs")) : cmdline::defaultJobs();
  if (!jobs) return report.usage("--jobs must be from 1 to 1024");
  batch.jobs = *jobs;
  batch.only = cl.value("file");
  batch.partPath = cl.value("log-part");
  // Comparing the two emptiness tests refuses exactly the case where one option is given alone:
  // with --file only, false differs from true. Both given or both absent passes.
  if (batch.only.empty() != batch.partPath.empty()) return report.usage("--file and --log-part go together");
  bool usageError = false;
  if (embedding) {
    // The type "visible" selects the same parsing that the visible command uses, so a batch can
    // stamp logos through the embed mode.
    const bool visible = cl.value("type") == "visible";
    if (auto err = parseEmbedSettings(cl, batch.embed, usageError, visible); !err.empty())
      return usageError ? report.usage(err) : report.fail(err);
  } else {
    if (auto err = parseDetectSettings(cl, batch.detect, usageError); !err.empty())
      return usageError ? report.usage(err) : report.fail(err);
    if (auto err = parseSearch(cl, batch.detect); !err.empty()) return report.usage(err);
  }
  // With an error code argument is_directory does not throw; a missing or unreadable path simply
  // gives false and is reported as no folder, with status 3.
  std::error_code ec;
  if (!std::filesystem::is_directory(batch.source, ec)) return report.fail("no folder " + batch.source);
  if (embedding && !std::filesystem::is_directory(batch.destination, ec))
    return report.fail("no folder " + batch.destination);
  if (report.talk()) std::printf("%s...\n", embedding ? "Embedding" : "Detecting");

  // Ctrl-C stops the run before its next file.
  cmdline::InterruptGuard interrupt;
  // The run is given the address of the flag, so the guard above has to stay in scope until
  // runBatch returns.
  batch.stop = &cmdline::InterruptGuard::flag();
  cmdline::Progress progress(embedding ? "pictora batch embed" : "pictora batch detect", !report.quiet());
  std::string error;
  BatchCounts counts;
  // A code of 0 means that the run came to its end, not that every file succeeded; single failures
  // are counted in counts.failed and judged in batchEnd.
  const int code = runBatch(batch, fileLines(report, progress), &error, &counts);
  progress.finish();
  // A per-file run writes no logs, so it must not reach batchEnd, which would announce detect.log
  // and turn a failed file into status 3. If the run itself failed, code is not 0 and batchEnd
  // reports it.
  if (!batch.partPath.empty() && code == 0) {
    // The file's failure, if any, is in the part; merge-logs reports it.
    if (report.talk()) std::printf("part: %s\n", batch.partPath.c_str());
    return report.done(batchObject(counts, embedding, batch.source).add("part", batch.partPath), "part written");
  }
  return batchEnd(report, code, error, counts, {embedding, batch.source, batch.destination}, cl.flag("open-log"));
}

// Takes nothing but part files and declares no options of its own. The mode and the folders come
// back in merged, read from the parts, so the ending can be the same as that of a batch over the
// whole folder.
int mergeCommand(const std::vector<std::string>& args) {
  Reporter report("merge-logs", args);
  if (helpRequested(args)) return printUsage(kMergeUsage, true);
  if (versionRequested(args)) return printVersion();
  cmdline::Args cl({}, {});
  if (auto err = cl.parse(args); !err.empty()) return report.usage(err);
  if (cl.positional().empty()) return report.usage("expected PART... (see --help)");
  cmdline::Progress progress("pictora merge-logs", !report.quiet());
  std::string error;
  BatchCounts counts;
  MergedBatch merged;
  const int code = mergeBatchParts(cl.positional(), fileLines(report, progress), &error, &counts, &merged);
  progress.finish();
  // The last argument is false because a merge has no --open-log option.
  return batchEnd(report, code, error, counts, merged, false);
}

// Writes either a generated picture or a binary logo. Both branches leave the result in the same
// image, so the saving code after them is shared.
int sampleCommand(const std::vector<std::string>& args) {
  Reporter report("sample", args);
  if (helpRequested(args)) return printUsage(kSampleUsage, true);
  if (versionRequested(args)) return printVersion();
  cmdline::Args cl({"rows", "columns", "seed"}, {"grey", "logo"});
  if (auto err = cl.parse(args); !err.empty()) return report.usage(err);
  if (cl.positional().size() != 1) return report.usage("expected OUT (see --help)");
  const auto rows = cmdline::parseInteger(cl.value("rows", "768"), 1, 4096);
  const auto columns = cmdline::parseInteger(cl.value("columns", "1024"), 1, 4096);
  // The upper limit is the largest 32-bit unsigned value, so the later cast to uint32_t keeps
  // every accepted seed unchanged.
  const auto seed = cmdline::parseInteger(cl.value("seed", "1"), 0, 4294967295LL);
  if (!rows || !columns) return report.usage("--rows and --columns must be from 1 to 4096");
  if (!seed) return report.usage("--seed must be a non-negative 32-bit integer");
  const bool logo = cl.flag("logo");
  // A logo is grey whether or not --grey is given.
  const bool colour = !cl.flag("grey") && !logo;
  Image image;
  if (logo) {
    // A binary logo: a ring with a diagonal bar, 0 and 255.
    if (const int s = image_engine::allocateImage(image, static_cast<int>(*rows), static_cast<int>(*columns), false);
        s != 0)
      return report.fail(withCode("out of memory", s), ExitStatus::Failed, s);
    // Pixel indices run from 0 to rows - 1, so 768 rows have their centre at 383.5. The radius is
    // half of the shorter side, which keeps the ring round and inside the picture when the sides
    // differ.
    const double cy = static_cast<double>(*rows - 1) / 2.0, cx = static_cast<double>(*columns - 1) / 2.0;
    const double radius = static_cast<double>(std::min(*rows, *columns)) / 2.0;
    for (int i = 0; i < image.rows; ++i)
      for (int j = 0; j < image.columns; ++j) {
        // The distance from the centre in units of the radius. For 768 x 1024 the radius is 384,
        // so the ring from 0.6 to 0.95 covers about 230 to 365 pixels from the centre.
        const double d = std::hypot((i - cy) / radius, (j - cx) / radius);
        // Row i is scaled to a column so that the bar follows the diagonal of any shape: with 768
        // x 1024, row 384 maps to column 512 and the bar covers columns 385 to 639. The minimum of
        // 1.0 keeps the bar from vanishing in pictures of less than 8 columns. The test below cuts
        // it off at the ring's outer edge.
        const bool bar = std::abs(i * static_cast<double>(*columns) / static_cast<double>(*rows) - j) < std::max(1.0, static_cast<double>(*columns) / 8.0);
        (*image.red)[i][j] = ((d > 0.6 && d < 0.95) || (bar && d < 0.95)) ? 255 : 0;
      }
  } else if (const int s = image_engine::makeSampleImage(image, static_cast<int>(*rows), static_cast<int>(*columns),
                                                         colour, static_cast<uint32_t>(*seed));
             s != 0) {
    return report.fail(withCode("out of memory", s), ExitStatus::Failed, s);
  }
  image_engine::SaveOptions save;
  // The saved form follows the picture just made: a grey picture or logo is stored as 8-bit grey,
  // a coloured one as RGB with 24 bits in a TGA.
  save.tiff.photometric = colour ? image_engine::kRgb : image_engine::kMinBlack;
  save.tgaDepth = colour ? 24 : 8;
  save.jpeg.quality = 95;
  const std::string& out = cl.positional()[0];
  if (const int s = image_engine::saveImage(out, image, save); s != 0)
    return report.fail(withCode("cannot save " + out, s), ExitStatus::Failed, s);
  return report.done(cmdline::JsonObject().add("output", out), "written " + out);
}

}  // namespace

// Expects the arguments without the program's name. No arguments at all is an error, with the
// usage on stderr and status 2, while a request for help prints the same text on stdout with
// status 0.
int runHeadless(const std::vector<std::string>& args) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help")
    return printUsage(kMainUsage, !args.empty());
  if (args[0] == "--version") return printVersion();
  // Built once, on the first call. The names are compared as whole words by content, so
  // abbreviations of a command do not match.
  static const std::pair<const char*, std::function<int(const std::vector<std::string>&)>> kCommands[] = {
      {"embed", embedCommand},     {"detect", detectCommand}, {"visible", visibleCommand},
      {"batch", batchCommand},     {"sample", sampleCommand},
      {"merge-logs", mergeCommand}};
  // Drops the command's name, so that the first positional argument of a command is its own, such
  // as IN, and batch finds its mode at index 0.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const auto& [name, run] : kCommands)
    if (args[0] == name) return run(rest);
  // The error line and the usage go to stderr together, so stdout stays empty for a script that
  // reads it. No Reporter exists yet at this point, so --json has no effect on this failure.
  std::fprintf(stderr, "pictora: unknown command '%s'\n%s", args[0].c_str(), kMainUsage);
  return cmdline::code(ExitStatus::Usage);
}

}  // namespace pictora

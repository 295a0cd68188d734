#include "headless.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "batch.h"
#include "command_line.h"
#include "image_engine/watermark_modes.h"
#include "watermark_settings.h"
#include "image_engine/formats.h"
#include "image_engine/watermark.h"
#include "safeio/safeio.h"
#include "synthetic_image.h"

#ifndef PICTORA_DEFAULT_KEY
#error "PICTORA_DEFAULT_KEY must be set by the build"
#endif

namespace pictora {
namespace {

using image_engine::ByteMatrix;
using image_engine::Image;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int fail(const std::string& command, const std::string& message, int status = kExitFailed) {
  std::fprintf(stderr, "pictora %s: %s\n", command.c_str(), message.c_str());
  return status;
}

const char* kMainUsage =
    "usage: pictora <command> [options]\n"
    "commands:\n"
    "  embed    hide the invisible watermark of a key in an image\n"
    "  detect   tell whether an image carries the watermark of a key\n"
    "  visible  stamp a visible logo into an image\n"
    "  batch    embed or detect in every image of a folder\n"
    "  sample   write a generated natural-looking test picture\n"
    "Run 'pictora <command> --help' for the options of a command.\n";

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

const char* kDetectUsage =
    "usage: pictora detect [--key K] [options] IN\n"
    "Prints the verdict, the log10 probability of the statistic and the ratio\n"
    "of agreeing marks. Exit status 0 whenever the detection ran.\n"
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
    "Processes every *.tif, *.jpg, *.bmp, *.tga and *.gif of SRC, one at a time.\n"
    "embed writes NAME.tif (or .jpg) into DST (NAME_signed when DST is SRC or\n"
    "omitted); detect writes SRC/detect.log. Files that fail go to error.log\n"
    "(in DST for embed, SRC for detect) and never stop the run.\n"
    "  --type, --key, --level, --usage, --logo, --message, --position, --strength,\n"
    "  --coverage           as for embed / visible (--type visible stamps a logo)\n"
    "  --partial            multibit detection on the top-left 512x512 only\n"
    "  --format F           tiff (default; LZW, 32 rows per strip) or jpg\n"
    "  --quality Q          JPEG quality 1..100 (default 95)\n"
    "  --open-log           open detect.log in the desktop's text editor (needs a display)\n";

const char* kSampleUsage =
    "usage: pictora sample [--rows R] [--columns C] [--grey] [--seed S] [--logo] OUT\n"
    "Writes a generated picture (gradients, edges, texture, noise) to OUT;\n"
    "--logo writes a binary (0 / 255) logo instead.\n";

bool helpRequested(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

std::string lowerSuffix(const std::string& path) {
  std::string s = path.size() >= 3 ? path.substr(path.size() - 3) : path;
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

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
    for (size_t m = 0; m < k; ++m)
      if (!outputs[m].path.empty() && safeio::sameFile(out.path, outputs[m].path))
        return out.name + " and " + outputs[m].name + " are the same file " + out.path;
  }
  return "";
}

std::set<std::string> withOptions(std::set<std::string> base, const std::vector<std::string>& more) {
  base.insert(more.begin(), more.end());
  return base;
}

std::optional<image_engine::SaveOptions> parseSave(const CommandLine& cl, const std::string& cmd, int* status) {
  const auto quality = parseInteger(cl.value("quality", "95"), 1, 100);
  if (!quality) return *status = fail(cmd, "--quality must be from 1 to 100", kExitUsage), std::nullopt;
  image_engine::SaveOptions save;
  save.jpeg.quality = static_cast<int>(*quality);
  save.jpeg.chromaSubsampling = cl.flag("chroma-subsampling");
  const std::string compression = cl.value("tiff-compression", "lzw");
  if (compression == "none") save.tiff.compression = image_engine::kNoCompression;
  else if (compression == "lzw") save.tiff.compression = image_engine::kLzw;
  else if (compression == "packbits") save.tiff.compression = image_engine::kPackBits;
  else return *status = fail(cmd, "--tiff-compression must be none, lzw or packbits", kExitUsage), std::nullopt;
  return save;
}

int embedLike(const std::vector<std::string>& args, bool visible) {
  const std::string cmd = visible ? "visible" : "embed";
  if (helpRequested(args)) return std::fputs(visible ? kVisibleUsage : kEmbedUsage, stdout), kExitOk;
  CommandLine cl(withOptions({"quality", "tiff-compression", "tga-depth"}, embedValueOptions()),
                 {"chroma-subsampling"});
  if (auto err = cl.parse(args); !err.empty()) return fail(cmd, err, kExitUsage);
  if (cl.positional().size() != 2) return fail(cmd, "expected IN and OUT (see --help)", kExitUsage);
  EmbedSettings settings;
  bool usageError = false;
  if (auto err = parseEmbedSettings(cl, settings, usageError, visible); !err.empty())
    return fail(cmd, err, usageError ? kExitUsage : kExitFailed);
  int status = 0;
  auto save = parseSave(cl, cmd, &status);
  if (!save) return status;

  const std::string& in = cl.positional()[0];
  const std::string& out = cl.positional()[1];
  const std::string outType = lowerSuffix(out);
  if (outType != "tif" && outType != "jpg" && outType != "tga")
    return fail(cmd, "OUT must end in .tif, .jpg or .tga", kExitUsage);
  if (auto clash = outputClash({{"OUT", out}}, {{"IN", in}, {"--logo", settings.logoPath}}); !clash.empty())
    return fail(cmd, clash);

  Image source;
  if (image_engine::loadImage(in, source) != 0) return fail(cmd, "Error loading file.");
  save->tiff.photometric = source.colour ? image_engine::kRgb : image_engine::kMinBlack;
  save->tgaDepth = source.colour ? 24 : 8;
  if (cl.has("tga-depth")) {
    const auto depth = parseInteger(cl.value("tga-depth"), 8, 32);
    if (!depth || (*depth != 8 && *depth != 16 && *depth != 24 && *depth != 32))
      return fail(cmd, "--tga-depth must be 8, 16, 24 or 32", kExitUsage);
    save->tgaDepth = static_cast<int>(*depth);
  }

  Image marked;
  std::string refusal;
  const int code = embedImage(settings, source, marked, &refusal);
  if (!refusal.empty()) return fail(cmd, refusal);
  if (code != 0) return fail(cmd, "Watermark embedding operation failed. (code " + std::to_string(code) + ")");
  if (const int s = image_engine::saveImage(out, marked, *save); s != 0)
    return fail(cmd, "cannot save " + out + " (code " + std::to_string(s) + ")");
  return kExitOk;
}

int embedCommand(const std::vector<std::string>& args) { return embedLike(args, false); }
int visibleCommand(const std::vector<std::string>& args) { return embedLike(args, true); }

// Writes a grey map as an image of the extension's format.
int saveMap(const ByteMatrix& map, const std::string& path) {
  Image image;
  if (image_engine::allocateImage(image, map.rows(), map.columns(), false) != 0) return -1;
  std::copy(map.data(), map.data() + map.size(), image.red->data());
  image_engine::SaveOptions save;
  save.tiff.photometric = image_engine::kMinBlack;
  save.tgaDepth = 8;
  return image_engine::saveImage(path, image, save);
}

std::string checkImagePath(const std::string& path, const std::string& option) {
  if (path.empty()) return "";
  const std::string t = lowerSuffix(path);
  if (t != "tif" && t != "jpg" && t != "tga") return option + " must end in .tif, .jpg or .tga";
  return "";
}

// Reads the search options into the settings. @returns an error text.
std::string parseSearch(const CommandLine& cl, DetectSettings& s) {
  const auto angleFirst = parseInteger(cl.value("angle-first", "0"), -180, 360);
  const auto angleLast = parseInteger(cl.value("angle-last", "0"), -180, 360);
  const auto angleStep = parseInteger(cl.value("angle-step", "1"), 1, 2);
  const auto scaleMin = parseNumber(cl.value("scale-min", "1.0"), 0.1, 1.0);
  const auto scaleMax = parseNumber(cl.value("scale-max", "1.0"), 1.0, 50.0);
  const auto scaleStep = parseInteger(cl.value("scale-step", "1"), 1, 2);
  if (!angleFirst || !angleLast || *angleLast < *angleFirst)
    return "--angle-first/--angle-last must be degrees from -180 to 360, first <= last";
  if (!angleStep) return "--angle-step must be 1 or 2";
  if (!scaleMin) return "--scale-min must be from 0.10 to 1.00";
  if (!scaleMax) return "--scale-max must be from 1.00 to 50.00";
  if (!scaleStep) return "--scale-step must be 1 or 2";
  s.geometrySearch = cl.flag("geometry-search") && s.usage == 0 ? 1 : 0;
  s.firstAngle = static_cast<int>(*angleFirst);
  s.lastAngle = static_cast<int>(*angleLast);
  s.angleStep = static_cast<int>(*angleStep);
  s.smallestScale = static_cast<int>(*scaleMin * 128 + 0.5);
  s.largestScale = static_cast<int>(*scaleMax * 128 + 0.5);
  s.scaleStep = static_cast<int>(*scaleStep);
  return "";
}

const std::vector<std::string> kSearchOptions = {"angle-first", "angle-last", "angle-step",
                                                 "scale-min",   "scale-max",  "scale-step"};

int detectCommand(const std::vector<std::string>& args) {
  const std::string cmd = "detect";
  if (helpRequested(args)) return std::fputs(kDetectUsage, stdout), kExitOk;
  CommandLine cl(withOptions(withOptions({"tamper-map", "extract-logo"}, kSearchOptions), detectValueOptions()),
                 {"geometry-search", "json", "partial"});
  if (auto err = cl.parse(args); !err.empty()) return fail(cmd, err, kExitUsage);
  if (cl.positional().size() != 1) return fail(cmd, "expected one input image (see --help)", kExitUsage);
  DetectSettings settings;
  bool usageError = false;
  if (auto err = parseDetectSettings(cl, settings, usageError); !err.empty())
    return fail(cmd, err, usageError ? kExitUsage : kExitFailed);
  if (auto err = parseSearch(cl, settings); !err.empty()) return fail(cmd, err, kExitUsage);
  const std::string tamperPath = cl.value("tamper-map");
  const std::string logoPath = cl.value("extract-logo");
  if (auto err = checkImagePath(tamperPath, "--tamper-map"); !err.empty()) return fail(cmd, err, kExitUsage);
  if (auto err = checkImagePath(logoPath, "--extract-logo"); !err.empty()) return fail(cmd, err, kExitUsage);
  const bool logoType = settings.type == WatermarkType::kLogo || settings.type == WatermarkType::kKeyLogo;
  if (!logoPath.empty() && !logoType) return fail(cmd, "--extract-logo needs --type logo or key-logo", kExitUsage);
  if (auto clash = outputClash({{"--tamper-map", tamperPath}, {"--extract-logo", logoPath}},
                               {{"IN", cl.positional()[0]}, {"--logo", settings.logoPath}});
      !clash.empty())
    return fail(cmd, clash);

  Image image;
  if (image_engine::loadImage(cl.positional()[0], image) != 0) return fail(cmd, "Error loading file.");
  if (auto refusal = searchLimitRefusal(settings, image.rows, image.columns); !refusal.empty())
    return fail(cmd, refusal);
  DetectOutcome outcome;
  detectImage(settings, image, outcome);
  const int verdict = outcome.verdict;
  if (verdict == image_engine::kLogoTooLarge) return fail(cmd, "Logo image is too large.");
  if (verdict == image_engine::kLogoNotBinary) return fail(cmd, "Not a binary logo image.");
  const bool multibit = settings.type == WatermarkType::kMultibit;

  if (!tamperPath.empty() && !multibit && outcome.tamperMap) {
    // The map shown for an authenticated image: regions at 255, disagreeing
    // marks inside them at 128; an image that failed outright shows nothing.
    // Copyright kinds show the marks checked.
    auto display = ByteMatrix::create(image.rows, image.columns);
    if (!display) return fail(cmd, "out of memory");
    if (settings.usage != 0) {
      if (verdict == 1)
        for (size_t i = 0; i < display->size(); ++i)
          display->data()[i] = outcome.tamperMap->data()[i] ^ outcome.regionMap->data()[i];
    } else {
      std::copy(outcome.tamperMap->data(), outcome.tamperMap->data() + display->size(), display->data());
    }
    if (const int s = saveMap(*display, tamperPath); s != 0)
      return fail(cmd, "cannot save " + tamperPath + " (code " + std::to_string(s) + ")");
  }
  if (!logoPath.empty() && outcome.logoOut && verdict >= 0) {
    if (const int s = saveMap(*outcome.logoOut, logoPath); s != 0)
      return fail(cmd, "cannot save " + logoPath + " (code " + std::to_string(s) + ")");
  }

  const bool found = verdict == 1;
  if (multibit) {
    const auto decision = image_engine::multibitDecision(outcome.score);
    const std::string safe = jsonStringContent(outcome.message, strnlen(outcome.message, 8));
    if (cl.flag("json")) {
      std::printf("{\"verdict\": %d, \"found\": %s, \"type\": \"multibit\", \"score\": %.6g, \"message\": \"%s\", "
                  "\"bits\": \"%s\"}\n",
                  verdict, found ? "true" : "false", static_cast<double>(outcome.score), safe.c_str(),
                  bitsText(outcome.bits).c_str());
    } else {
      if (verdict < 0) std::printf("Detection refused the input (code %d).\n", verdict);
      else if (decision == image_engine::MultibitDecision::kDetected) std::printf("Multibit Watermark Detection\n");
      else if (decision == image_engine::MultibitDecision::kPossible) std::printf("Possible Multibit Watermark Existence \n");
      else std::printf("Multibit Watermark Not Found \n");
      std::printf("verdict: %d\nscore: %.4f\nEncoded Message : %s\nMessage in binary format : %s\n", verdict,
                  static_cast<double>(outcome.score), safe.c_str(), bitsText(outcome.bits).c_str());
    }
    return kExitOk;
  }
  const int usage = settings.usage;
  if (cl.flag("json")) {
    std::printf("{\"verdict\": %d, \"found\": %s, \"usage\": \"%s\", \"log10_probability\": %.6g, \"ratio\": %.6g}\n",
                verdict, found ? "true" : "false", usage ? "authentication" : "copyright", outcome.log10Probability,
                static_cast<double>(outcome.ratio));
  } else {
    std::string message;
    char buf[64];
    if (verdict < 0) message = "Detection refused the input (code " + std::to_string(verdict) + ").";
    else if (usage == 0) message = found ? "Watermark detected." : "Watermark NOT detected.";
    else if (found) std::snprintf(buf, sizeof buf, "Image authenticated. Ratio >= %.3f", outcome.ratio), message = buf;
    else message = "Image NOT authenticated.";
    std::printf("%s\nverdict: %d\nlog10 probability: %.4f\nratio: %.4f\n", message.c_str(), verdict,
                outcome.log10Probability, static_cast<double>(outcome.ratio));
  }
  return kExitOk;
}

int batchCommand(const std::vector<std::string>& args) {
  const std::string cmd = "batch";
  if (helpRequested(args) || args.empty()) {
    std::fputs(kBatchUsage, args.empty() ? stderr : stdout);
    return args.empty() ? kExitUsage : kExitOk;
  }
  const bool embedding = args[0] == "embed";
  if (!embedding && args[0] != "detect") return fail(cmd, "expected embed or detect (see --help)", kExitUsage);
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  std::set<std::string> values = withOptions(withOptions({"format", "quality"}, embedValueOptions()), kSearchOptions);
  CommandLine cl(values, {"partial", "open-log", "geometry-search"});
  if (auto err = cl.parse(rest); !err.empty()) return fail(cmd, err, kExitUsage);
  BatchSettings batch;
  batch.embedding = embedding;
  const size_t positional = cl.positional().size();
  if (positional < 1 || positional > (embedding ? 2u : 1u))
    return fail(cmd, embedding ? "expected SRC [DST]" : "expected SRC", kExitUsage);
  batch.source = cl.positional()[0];
  batch.destination = positional == 2 ? cl.positional()[1] : batch.source;
  const std::string format = cl.value("format", "tiff");
  if (format != "tiff" && format != "jpg") return fail(cmd, "--format must be tiff or jpg", kExitUsage);
  batch.jpeg = format == "jpg";
  const auto quality = parseInteger(cl.value("quality", "95"), 1, 100);
  if (!quality) return fail(cmd, "--quality must be from 1 to 100", kExitUsage);
  batch.quality = static_cast<int>(*quality);
  bool usageError = false;
  if (embedding) {
    const bool visible = cl.value("type") == "visible";
    if (auto err = parseEmbedSettings(cl, batch.embed, usageError, visible); !err.empty())
      return fail(cmd, err, usageError ? kExitUsage : kExitFailed);
  } else {
    if (auto err = parseDetectSettings(cl, batch.detect, usageError); !err.empty())
      return fail(cmd, err, usageError ? kExitUsage : kExitFailed);
    if (auto err = parseSearch(cl, batch.detect); !err.empty()) return fail(cmd, err, kExitUsage);
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(batch.source, ec)) return fail(cmd, "no folder " + batch.source);
  if (embedding && !std::filesystem::is_directory(batch.destination, ec))
    return fail(cmd, "no folder " + batch.destination);
  std::printf("%s...\n", embedding ? "Embedding" : "Detecting");
  std::string error;
  const int code = runBatch(
      batch,
      [](size_t index, size_t count, const std::string& path, const std::string& failure) {
        std::printf("[%zu/%zu] %s: %s\n", index, count, path.c_str(), failure.empty() ? "done" : failure.c_str());
        std::fflush(stdout);
      },
      &error);
  if (code != 0) return fail(cmd, error);
  if (!embedding) {
    std::printf("log: %s\n", detectLogPath(batch.source).c_str());
    if (cl.flag("open-log") && !openWithDesktop(detectLogPath(batch.source)))
      std::fprintf(stderr, "pictora batch: no display to open the log on\n");
  }
  std::printf("Ready\n");
  return kExitOk;
}

int sampleCommand(const std::vector<std::string>& args) {
  const std::string cmd = "sample";
  if (helpRequested(args)) return std::fputs(kSampleUsage, stdout), kExitOk;
  CommandLine cl({"rows", "columns", "seed"}, {"grey", "logo"});
  if (auto err = cl.parse(args); !err.empty()) return fail(cmd, err, kExitUsage);
  if (cl.positional().size() != 1) return fail(cmd, "expected OUT (see --help)", kExitUsage);
  const auto rows = parseInteger(cl.value("rows", "768"), 1, 4096);
  const auto columns = parseInteger(cl.value("columns", "1024"), 1, 4096);
  const auto seed = parseInteger(cl.value("seed", "1"), 0, 4294967295LL);
  if (!rows || !columns) return fail(cmd, "--rows and --columns must be from 1 to 4096", kExitUsage);
  if (!seed) return fail(cmd, "--seed must be a non-negative 32-bit integer", kExitUsage);
  const bool logo = cl.flag("logo");
  const bool colour = !cl.flag("grey") && !logo;
  Image image;
  if (logo) {
    // A binary logo: a ring with a diagonal bar, 0 and 255.
    if (image_engine::allocateImage(image, static_cast<int>(*rows), static_cast<int>(*columns), false) != 0)
      return fail(cmd, "out of memory");
    const double cy = (*rows - 1) / 2.0, cx = (*columns - 1) / 2.0;
    const double radius = std::min(*rows, *columns) / 2.0;
    for (int i = 0; i < image.rows; ++i)
      for (int j = 0; j < image.columns; ++j) {
        const double d = std::hypot((i - cy) / radius, (j - cx) / radius);
        const bool bar = std::abs(i * static_cast<double>(*columns) / *rows - j) < std::max(1.0, *columns / 8.0);
        (*image.red)[i][j] = ((d > 0.6 && d < 0.95) || (bar && d < 0.95)) ? 255 : 0;
      }
  } else if (makeSyntheticImage(image, static_cast<int>(*rows), static_cast<int>(*columns), colour,
                                static_cast<uint32_t>(*seed)) != 0) {
    return fail(cmd, "out of memory");
  }
  image_engine::SaveOptions save;
  save.tiff.photometric = colour ? image_engine::kRgb : image_engine::kMinBlack;
  save.tgaDepth = colour ? 24 : 8;
  save.jpeg.quality = 95;
  const std::string& out = cl.positional()[0];
  if (const int s = image_engine::saveImage(out, image, save); s != 0)
    return fail(cmd, "cannot save " + out + " (code " + std::to_string(s) + ")");
  return kExitOk;
}

}  // namespace

int runHeadless(const std::vector<std::string>& args) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kMainUsage, args.empty() ? stderr : stdout);
    return args.empty() ? kExitUsage : kExitOk;
  }
  static const std::pair<const char*, std::function<int(const std::vector<std::string>&)>> kCommands[] = {
      {"embed", embedCommand},     {"detect", detectCommand}, {"visible", visibleCommand},
      {"batch", batchCommand},     {"sample", sampleCommand}};
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const auto& [name, run] : kCommands)
    if (args[0] == name) return run(rest);
  std::fprintf(stderr, "pictora: unknown command '%s'\n%s", args[0].c_str(), kMainUsage);
  return kExitUsage;
}

}  // namespace pictora

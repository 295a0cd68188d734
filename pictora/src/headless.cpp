#include "headless.h"

#include <cstdio>
#include <functional>
#include <string>

#include "command_line.h"
#include "image_engine/formats.h"
#include "image_engine/watermark.h"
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
    "  sample   write a generated natural-looking test picture\n"
    "Run 'pictora <command> --help' for the options of a command.\n";

const char* kEmbedUsage =
    "usage: pictora embed [--key K] [options] IN OUT\n"
    "Reads IN (tif, jpg, bmp, tga, gif) and writes the marked image to OUT,\n"
    "whose last three characters choose the format: tif, jpg or tga.\n"
    "  --key K              watermark key, 1..2147483647 (default: the built-in key)\n"
    "  --level L            strength 0..3 (default 2; higher is more robust and more visible)\n"
    "  --usage U            copyright (default) or authentication\n"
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
    "  --geometry-search    also search rotations and scales (copyright usage)\n"
    "  --angle-first A      first angle in degrees (default 0)\n"
    "  --angle-last A       last angle in degrees (default 0)\n"
    "  --angle-step S       angle step in degrees, 1 or 2 (default 1)\n"
    "  --scale-min F        smallest scale, 0.10..1.00 (default 1.00)\n"
    "  --scale-max F        largest scale, 1.00..50.00 (default 1.00)\n"
    "  --scale-step S       scale step in 1/128, 1 or 2 (default 1)\n"
    "  --tamper-map OUT     authentication: write the tampered-region map (tif, jpg or tga)\n"
    "  --json               print one JSON object instead of text\n";

const char* kSampleUsage =
    "usage: pictora sample [--rows R] [--columns C] [--grey] [--seed S] OUT\n"
    "Writes a generated picture (gradients, edges, texture, noise) to OUT.\n";

bool helpRequested(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

std::optional<int32_t> parseKey(const CommandLine& cl) {
  if (!cl.has("key")) return PICTORA_DEFAULT_KEY;
  auto v = parseInteger(cl.value("key"), 1, 2147483647);
  if (!v) return std::nullopt;
  return static_cast<int32_t>(*v);
}

std::optional<int> parseUsage(const CommandLine& cl) {
  const std::string u = cl.value("usage", "copyright");
  if (u == "copyright") return 0;
  if (u == "authentication") return 1;
  return std::nullopt;
}

std::string lowerSuffix(const std::string& path) {
  std::string s = path.size() >= 3 ? path.substr(path.size() - 3) : path;
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int embedCommand(const std::vector<std::string>& args) {
  const std::string cmd = "embed";
  if (helpRequested(args)) return std::fputs(kEmbedUsage, stdout), kExitOk;
  CommandLine cl({"key", "level", "usage", "quality", "tiff-compression", "tga-depth"}, {"chroma-subsampling"});
  if (auto err = cl.parse(args); !err.empty()) return fail(cmd, err, kExitUsage);
  if (cl.positional().size() != 2) return fail(cmd, "expected IN and OUT (see --help)", kExitUsage);
  const auto key = parseKey(cl);
  if (!key) return fail(cmd, "--key must be an integer from 1 to 2147483647", kExitUsage);
  const auto level = parseInteger(cl.value("level", "2"), 0, 3);
  if (!level) return fail(cmd, "--level must be 0, 1, 2 or 3", kExitUsage);
  const auto usage = parseUsage(cl);
  if (!usage) return fail(cmd, "--usage must be copyright or authentication", kExitUsage);
  const auto quality = parseInteger(cl.value("quality", "95"), 1, 100);
  if (!quality) return fail(cmd, "--quality must be from 1 to 100", kExitUsage);
  image_engine::SaveOptions save;
  save.jpeg.quality = static_cast<int>(*quality);
  save.jpeg.chromaSubsampling = cl.flag("chroma-subsampling");
  const std::string compression = cl.value("tiff-compression", "lzw");
  if (compression == "none") save.tiff.compression = image_engine::kNoCompression;
  else if (compression == "lzw") save.tiff.compression = image_engine::kLzw;
  else if (compression == "packbits") save.tiff.compression = image_engine::kPackBits;
  else return fail(cmd, "--tiff-compression must be none, lzw or packbits", kExitUsage);

  const std::string& in = cl.positional()[0];
  const std::string& out = cl.positional()[1];
  const std::string outType = lowerSuffix(out);
  if (outType != "tif" && outType != "jpg" && outType != "tga")
    return fail(cmd, "OUT must end in .tif, .jpg or .tga", kExitUsage);

  Image source;
  if (image_engine::loadImage(in, source) != 0) return fail(cmd, "Error loading file.");
  save.tiff.photometric = source.colour ? image_engine::kRgb : image_engine::kMinBlack;
  save.tgaDepth = source.colour ? 24 : 8;
  if (cl.has("tga-depth")) {
    const auto depth = parseInteger(cl.value("tga-depth"), 8, 32);
    if (!depth || (*depth != 8 && *depth != 16 && *depth != 24 && *depth != 32))
      return fail(cmd, "--tga-depth must be 8, 16, 24 or 32", kExitUsage);
    save.tgaDepth = static_cast<int>(*depth);
  }

  Image marked;
  if (image_engine::allocateImage(marked, source.rows, source.columns, source.colour) != 0)
    return fail(cmd, "out of memory");
  const image_engine::WatermarkKey wk{*key, static_cast<int32_t>(*level)};
  const int code = image_engine::embedWatermark(wk, source.red.get(), source.green.get(), source.blue.get(),
                                                source.rows, source.columns, source.colour, marked.red.get(),
                                                marked.green.get(), marked.blue.get(), *usage, 0, nullptr, 0, 0);
  if (code != 0) return fail(cmd, "Watermark embedding operation failed. (code " + std::to_string(code) + ")");
  if (const int s = image_engine::saveImage(out, marked, save); s != 0)
    return fail(cmd, "cannot save " + out + " (code " + std::to_string(s) + ")");
  return kExitOk;
}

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

int detectCommand(const std::vector<std::string>& args) {
  const std::string cmd = "detect";
  if (helpRequested(args)) return std::fputs(kDetectUsage, stdout), kExitOk;
  CommandLine cl({"key", "usage", "angle-first", "angle-last", "angle-step", "scale-min", "scale-max", "scale-step",
                  "tamper-map"},
                 {"geometry-search", "json"});
  if (auto err = cl.parse(args); !err.empty()) return fail(cmd, err, kExitUsage);
  if (cl.positional().size() != 1) return fail(cmd, "expected one input image (see --help)", kExitUsage);
  const auto key = parseKey(cl);
  if (!key) return fail(cmd, "--key must be an integer from 1 to 2147483647", kExitUsage);
  const auto usage = parseUsage(cl);
  if (!usage) return fail(cmd, "--usage must be copyright or authentication", kExitUsage);
  const auto angleFirst = parseInteger(cl.value("angle-first", "0"), -180, 360);
  const auto angleLast = parseInteger(cl.value("angle-last", "0"), -180, 360);
  const auto angleStep = parseInteger(cl.value("angle-step", "1"), 1, 2);
  const auto scaleMin = parseNumber(cl.value("scale-min", "1.0"), 0.1, 1.0);
  const auto scaleMax = parseNumber(cl.value("scale-max", "1.0"), 1.0, 50.0);
  const auto scaleStep = parseInteger(cl.value("scale-step", "1"), 1, 2);
  if (!angleFirst || !angleLast || *angleLast < *angleFirst)
    return fail(cmd, "--angle-first/--angle-last must be degrees from -180 to 360, first <= last", kExitUsage);
  if (!angleStep) return fail(cmd, "--angle-step must be 1 or 2", kExitUsage);
  if (!scaleMin) return fail(cmd, "--scale-min must be from 0.10 to 1.00", kExitUsage);
  if (!scaleMax) return fail(cmd, "--scale-max must be from 1.00 to 50.00", kExitUsage);
  if (!scaleStep) return fail(cmd, "--scale-step must be 1 or 2", kExitUsage);
  const std::string tamperPath = cl.value("tamper-map");
  if (!tamperPath.empty()) {
    const std::string t = lowerSuffix(tamperPath);
    if (t != "tif" && t != "jpg" && t != "tga")
      return fail(cmd, "--tamper-map must end in .tif, .jpg or .tga", kExitUsage);
  }

  Image image;
  if (image_engine::loadImage(cl.positional()[0], image) != 0) return fail(cmd, "Error loading file.");
  auto tamperMap = ByteMatrix::create(image.rows, image.columns);
  auto regionMap = ByteMatrix::create(image.rows, image.columns);
  if (!tamperMap || !regionMap) return fail(cmd, "out of memory");

  double log10Probability = 0.0;
  float ratio = 0.0f;
  const int search = cl.flag("geometry-search") && *usage == 0 ? 1 : 0;
  const image_engine::WatermarkKey wk{*key, 0};
  const int verdict = image_engine::detectWatermark(
      wk, image.red.get(), image.green.get(), image.blue.get(), tamperMap.get(), image.rows, image.columns,
      image.colour, &log10Probability, &ratio, *usage, regionMap.get(), 0, nullptr, nullptr, 0, 0, search,
      static_cast<int>(*angleFirst), static_cast<int>(*angleLast), static_cast<int>(*angleStep),
      static_cast<int>(*scaleMin * 128 + 0.5), static_cast<int>(*scaleMax * 128 + 0.5),
      static_cast<int>(*scaleStep));

  if (!tamperPath.empty()) {
    // The map shown for an authenticated image: regions at 255, disagreeing
    // marks inside them at 128; an image that failed outright shows nothing.
    auto display = ByteMatrix::create(image.rows, image.columns);
    if (!display) return fail(cmd, "out of memory");
    if (verdict == 1)
      for (size_t i = 0; i < display->size(); ++i) display->data()[i] = tamperMap->data()[i] ^ regionMap->data()[i];
    if (const int s = saveMap(*display, tamperPath); s != 0)
      return fail(cmd, "cannot save " + tamperPath + " (code " + std::to_string(s) + ")");
  }

  const bool found = verdict == 1;
  if (cl.flag("json")) {
    std::printf("{\"verdict\": %d, \"found\": %s, \"usage\": \"%s\", \"log10_probability\": %.6g, \"ratio\": %.6g}\n",
                verdict, found ? "true" : "false", *usage ? "authentication" : "copyright", log10Probability,
                static_cast<double>(ratio));
  } else {
    std::string message;
    char buf[64];
    if (verdict < 0) message = "Detection refused the input (code " + std::to_string(verdict) + ").";
    else if (*usage == 0) message = found ? "Watermark detected." : "Watermark NOT detected.";
    else if (found) std::snprintf(buf, sizeof buf, "Image authenticated. Ratio >= %.3f", ratio), message = buf;
    else message = "Image NOT authenticated.";
    std::printf("%s\nverdict: %d\nlog10 probability: %.4f\nratio: %.4f\n", message.c_str(), verdict,
                log10Probability, static_cast<double>(ratio));
  }
  return kExitOk;
}

int sampleCommand(const std::vector<std::string>& args) {
  const std::string cmd = "sample";
  if (helpRequested(args)) return std::fputs(kSampleUsage, stdout), kExitOk;
  CommandLine cl({"rows", "columns", "seed"}, {"grey"});
  if (auto err = cl.parse(args); !err.empty()) return fail(cmd, err, kExitUsage);
  if (cl.positional().size() != 1) return fail(cmd, "expected OUT (see --help)", kExitUsage);
  const auto rows = parseInteger(cl.value("rows", "768"), 1, 4096);
  const auto columns = parseInteger(cl.value("columns", "1024"), 1, 4096);
  const auto seed = parseInteger(cl.value("seed", "1"), 0, 4294967295LL);
  if (!rows || !columns) return fail(cmd, "--rows and --columns must be from 1 to 4096", kExitUsage);
  if (!seed) return fail(cmd, "--seed must be a non-negative 32-bit integer", kExitUsage);
  const bool colour = !cl.flag("grey");
  Image image;
  if (makeSyntheticImage(image, static_cast<int>(*rows), static_cast<int>(*columns), colour,
                         static_cast<uint32_t>(*seed)) != 0)
    return fail(cmd, "out of memory");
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
      {"embed", embedCommand}, {"detect", detectCommand}, {"sample", sampleCommand}};
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const auto& [name, run] : kCommands)
    if (args[0] == name) return run(rest);
  std::fprintf(stderr, "pictora: unknown command '%s'\n%s", args[0].c_str(), kMainUsage);
  return kExitUsage;
}

}  // namespace pictora

#include "lattica/app/cli.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <system_error>

#include "lattica/app/operations.h"
#include "safeio/safeio.h"

namespace lattica::app {
namespace fs = std::filesystem;

namespace {

const char* kUsage =
    "usage:\n"
    "  lattica embed --key K [--level 2..6] IN.wrl OUT.wrl\n"
    "  lattica detect --key K [--threshold T] [--json] [--log-dir DIR] IN.wrl\n"
    "  lattica batch-embed --key K [--level 2..6] SRC_DIR DST_DIR\n"
    "  lattica batch-detect --key K [--threshold T] SRC_DIR\n"
    "  lattica stats IN.wrl\n"
    "keys are whole numbers from 1 to 2147483647; the level is the slider position\n"
    "(alpha = level x 0.001, 0.003 when not given); the threshold defaults to 0.7\n";

struct Arguments {
  std::map<std::string, std::string> options;
  bool json = false;
  std::vector<std::string> positional;
};

// Splits options from positional arguments; false on an unknown option or a
// missing value.
bool splitArguments(const std::vector<std::string>& args, size_t first, Arguments& parsed, std::ostream& err) {
  static const char* kValued[] = {"--key", "--level", "--threshold", "--log-dir"};
  for (size_t i = first; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      parsed.json = true;
      continue;
    }
    if (a.size() > 1 && a[0] == '-' && a != "-") {
      bool known = false;
      for (const char* name : kValued) known = known || a == name;
      if (!known) {
        err << "lattica: unknown option " << a << "\n";
        return false;
      }
      if (i + 1 >= args.size()) {
        err << "lattica: " << a << " needs a value\n";
        return false;
      }
      parsed.options[a] = args[++i];
      continue;
    }
    parsed.positional.push_back(a);
  }
  return true;
}

std::optional<uint32_t> keyOption(const Arguments& a, std::ostream& err) {
  const auto it = a.options.find("--key");
  if (it == a.options.end()) {
    err << "lattica: --key is required\n";
    return std::nullopt;
  }
  const auto key = parseKeyArgument(it->second);
  if (!key) err << "lattica: invalid key \"" << it->second << "\": " << *keyProblem(0) << "\n";
  return key;
}

std::optional<double> levelOption(const Arguments& a, std::ostream& err) {
  const auto it = a.options.find("--level");
  if (it == a.options.end()) return kDefaultLevel;
  const std::string& text = it->second;
  if (text.size() == 1 && text[0] >= '0' + kMinLevelPosition && text[0] <= '0' + kMaxLevelPosition) {
    return (text[0] - '0') * 0.001;
  }
  err << "lattica: invalid level \"" << text << "\": the level is a slider position from 2 to 6\n";
  return std::nullopt;
}

std::optional<double> thresholdOption(const Arguments& a, std::ostream& err) {
  const auto it = a.options.find("--threshold");
  if (it == a.options.end()) return kDefaultThreshold;
  const std::string& text = it->second;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value)) {
    err << "lattica: invalid threshold \"" << text << "\": expected a decimal number such as 0.7\n";
    return std::nullopt;
  }
  return value;
}

bool expectPositional(const Arguments& a, size_t count, std::ostream& err) {
  if (a.positional.size() == count) return true;
  err << "lattica: expected " << count << " path" << (count == 1 ? "" : "s") << "\n" << kUsage;
  return false;
}

bool loadInto(ModelList& models, const std::string& path, std::ostream& err) {
  const LoadOutcome loaded = openModel(models, path);
  if (!loaded.ok) err << "lattica: Error at Parsing Time: " << loaded.message << "\n";
  return loaded.ok;
}

std::string formatRatio(double ratio) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.6f", ratio);
  return buffer;
}

int runEmbed(const Arguments& a, std::ostream& out, std::ostream& err) {
  const auto key = keyOption(a, err);
  const auto level = levelOption(a, err);
  if (!key || !level || !expectPositional(a, 2, err)) return kExitUsage;
  const std::string& input = a.positional[0];
  const std::string& output = a.positional[1];
  // Refused before anything is read or written: the same file through any
  // spelling (./, .., a symbolic or a hard link) would lose the original.
  if (safeio::sameFile(input, output)) {
    err << "lattica: the output must not be the input file\n";
    return kExitUsage;
  }
  ModelList models;
  if (!loadInto(models, input, err)) return kExitLoadFailed;
  Settings settings;
  settings.embeddingKey = *key;
  settings.level = *level;
  const EmbedOutcome done = embedModel(models, 0, settings);
  if (done.status != 0) {
    err << "lattica: " << (done.message ? done.message->title + ": " + done.message->text : "embedding failed")
        << "\n";
    return done.status > 0 ? kExitNotFound : kExitUsage;
  }
  if (!saveModel(models, done.newModel, output)) {
    err << "lattica: cannot write " << output << "\n";
    return kExitUsage;
  }
  const auto& r = done.details.report;
  out << "embedded key " << *key << " at level " << *level << " into face set " << done.details.faceSet << ": moved "
      << done.details.movedVertices << " of " << r.target << " vertices (" << r.vertexCount << " distinct vertices)\n";
  if (static_cast<int32_t>(done.details.movedVertices) < r.target) {
    out << "note: only " << done.details.movedVertices << " of " << r.target << " vertices could be moved ("
        << (r.passLimitReached ? "the sweep stopped after " + std::to_string(r.passes) + " passes"
                               : std::string("every vertex was used"))
        << ")\n";
  }
  out << "written " << output << "\n";
  return kExitOk;
}

int runDetect(const Arguments& a, std::ostream& out, std::ostream& err) {
  const auto key = keyOption(a, err);
  const auto threshold = thresholdOption(a, err);
  if (!key || !threshold || !expectPositional(a, 1, err)) return kExitUsage;
  ModelList models;
  if (!loadInto(models, a.positional[0], err)) return kExitLoadFailed;
  Settings settings;
  settings.detectionKey = *key;
  settings.threshold = *threshold;
  // An installed program cannot write beside itself, and a build tree would
  // fill with logs: without --log-dir the log goes to the current folder.
  const auto logDir = a.options.count("--log-dir") ? fs::path(a.options.at("--log-dir")) : fs::path();
  const DetectOutcome done = detectModel(models, 0, settings, logDir);
  const auto& r = done.results;
  bool anyFound = false;
  for (const bool f : done.found) anyFound = anyFound || f;
  if (a.json) {
    out << "{\"face_sets\": [";
    for (uint32_t i = 0; i < r.faceSetCount; ++i) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.17g", r.ratios[i]);
      out << (i ? ", " : "") << "{\"ratio\": " << buffer << ", \"found\": " << (done.found[i] ? "true" : "false")
          << ", \"error\": " << r.errors[i] << "}";
    }
    out << "]}\n";
  } else {
    for (uint32_t i = 0; i < r.faceSetCount; ++i) {
      out << "face set " << i << ": ratio " << formatRatio(r.ratios[i]) << ", "
          << (done.found[i] ? "found" : "not found") << ", error " << r.errors[i] << "\n";
    }
    if (r.faceSetCount == 0) out << "no face sets\n";
  }
  if (!done.logPath.empty()) {
    err << "lattica: " << done.message.text << " (" << done.logPath.string() << ")\n";
  } else if (r.faceSetCount != 1) {
    err << "lattica: " << done.message.text << "\n";
  }
  return anyFound ? kExitOk : kExitNotFound;
}

int runBatchEmbed(const Arguments& a, std::ostream& out, std::ostream& err) {
  const auto key = keyOption(a, err);
  const auto level = levelOption(a, err);
  if (!key || !level || !expectPositional(a, 2, err)) return kExitUsage;
  const BatchOutcome done = batchEmbed(a.positional[0], a.positional[1], *key, *level);
  if (!done.ran) {
    err << "lattica: " << (done.message ? done.message->text : "batch embedding refused") << "\n";
    return kExitUsage;
  }
  for (const std::string& failure : done.failures) err << "lattica: " << failure << "\n";
  out << "embedded " << done.succeeded << " of " << done.files << " worlds; log " << done.logPath.string() << "\n";
  if (done.files > 0 && done.succeeded == 0) {
    err << "lattica: no world was embedded\n";
    return kExitNotFound;
  }
  return kExitOk;
}

int runBatchDetect(const Arguments& a, std::ostream& out, std::ostream& err) {
  const auto key = keyOption(a, err);
  const auto threshold = thresholdOption(a, err);
  if (!key || !threshold || !expectPositional(a, 1, err)) return kExitUsage;
  const BatchOutcome done = batchDetect(a.positional[0], *key, *threshold);
  if (!done.ran) {
    err << "lattica: " << (done.message ? done.message->text : "batch detection refused") << "\n";
    return kExitUsage;
  }
  out << "checked " << done.succeeded << " of " << done.files << " worlds; log " << done.logPath.string() << "\n";
  return kExitOk;
}

int runStats(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (!expectPositional(a, 1, err)) return kExitUsage;
  ModelList models;
  if (!loadInto(models, a.positional[0], err)) return kExitLoadFailed;
  const auto s = bridge::computeStatistics(*models.at(0).scene, models.at(0).fileName);
  out << "Number of Model: 0\n"
      << "Filename: " << s.fileName << "\n"
      << "Total Number Of Vertices: " << s.totalPoints << "\n"
      << "Total Number Of Polygons: " << s.totalPolygons << "\n"
      << "Total Number Of Triangles: " << s.totalTriangles << "\n"
      << "Face sets: " << s.faceSetCount << " (watermarked: " << s.selectedFaceSet << ")\n";
  for (uint32_t i = 0; i < s.faceSetCount; ++i) {
    out << "Index Faceset Node: " << i << "\n"
        << "  Number Of Vertices: " << s.points[i] << "\n"
        << "  Number Of Polygons: " << s.polygons[i] << "\n"
        << "  Number Of Triangles: " << s.triangles[i] << "\n";
  }
  return kExitOk;
}

}  // namespace

int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    (args.empty() ? err : out) << kUsage;
    return args.empty() ? kExitUsage : kExitOk;
  }
  Arguments parsed;
  if (!splitArguments(args, 1, parsed, err)) return kExitUsage;
  const std::string& command = args[0];
  if (parsed.json && command != "detect") {
    err << "lattica: --json belongs to detect\n";
    return kExitUsage;
  }
  if (command == "embed") return runEmbed(parsed, out, err);
  if (command == "detect") return runDetect(parsed, out, err);
  if (command == "batch-embed") return runBatchEmbed(parsed, out, err);
  if (command == "batch-detect") return runBatchDetect(parsed, out, err);
  if (command == "stats") return runStats(parsed, out, err);
  err << "lattica: unknown command " << command << "\n" << kUsage;
  return kExitUsage;
}

}  // namespace lattica::app

// Headless sonidra: cast and find watermarks through the exported C API in
// the same calling order as the desktop shell.
#include "sonidra.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <sys/stat.h>
#include <vector>

namespace {

const char* const kUsage =
    "usage:\n"
    "  sonidra cast --key K [--multibit TEXT] [RAW options] [--json] IN OUT\n"
    "  sonidra find --key K [--level 1..4] [--multibit] [--results BASE] [RAW options] [--json] IN\n"
    "  sonidra sample --seconds S [--stereo] [--seed N] OUT.wav   (generated test audio)\n"
    "RAW options (input format of .raw files; the output keeps it):\n"
    "  --bits 8|16   sample size (default 16)\n"
    "  --unsigned    unsigned samples (default signed)\n"
    "  --stereo      two interleaved channels (default mono)\n"
    "  --byte-swap   swap the bytes of every 16-bit word\n"
    "Strength, detection threshold and period size come from \"sonidra.par\" in\n"
    "the current directory (defaults 7, 6 (= 0.6) and 32768).\n";

struct Options {
  std::string command;
  long long key = 0;
  bool keyGiven = false;
  bool multibit = false;
  std::string text;
  int level = 1;
  std::string results;
  int bits = 16;
  bool isUnsigned = false;
  bool stereo = false;
  bool byteSwap = false;
  bool json = false;
  double seconds = 0.0;
  long long seed = 1;
  std::vector<std::string> paths;
};

int usage(const char* problem) {
  if (problem) std::fprintf(stderr, "sonidra: %s\n", problem);
  std::fputs(kUsage, problem ? stderr : stdout);
  return problem ? 64 : 0;
}

bool parseInt(const char* text, long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

// Paths longer than the descriptor holds reach the engine through short
// symbolic links in a private scratch folder, removed at exit.
class ShortPaths {
 public:
  ~ShortPaths() {
    for (const auto& link : m_links) unlink(link.c_str());
    if (!m_dir.empty()) rmdir(m_dir.c_str());
  }
  // Returns a path of at most 80 characters naming `path`, or "" on failure.
  std::string fit(const std::string& path, const char* role) {
    if (path.size() < SONIDRA_PATH_SIZE) return path;
    if (!makeDir()) return "";
    std::string target = absolute(path);
    const size_t slash = target.find_last_of('/');
    const size_t dot = target.find_last_of('.');
    std::string ext = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? target.substr(dot) : "";
    if (ext.size() > 4) ext.resize(4);  // the type is taken from three letters
    const std::string link = m_dir + "/" + role + ext;
    if (symlink(target.c_str(), link.c_str()) != 0) return "";
    m_links.push_back(link);
    return link.size() < SONIDRA_PATH_SIZE ? link : "";
  }
  // Result files are named by appending to a prefix: link its folder.
  std::string fitPrefix(const std::string& prefix) {
    if (prefix.size() < SONIDRA_PATH_SIZE - 16) return prefix;
    if (!makeDir()) return "";
    const std::string full = absolute(prefix);
    const size_t slash = full.find_last_of('/');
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
    if (!m_dir.empty()) return true;
    // The links must be short themselves: TMPDIR only when it is.
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp && std::strlen(tmp) < 40 ? tmp : "/tmp";
    std::vector<char> pattern(base.begin(), base.end());
    const char suffix[] = "/sonidra.XXXXXX";
    pattern.insert(pattern.end(), suffix, suffix + sizeof suffix);
    if (!mkdtemp(pattern.data())) return false;
    m_dir = pattern.data();
    return true;
  }
  static std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::vector<char> cwd(PATH_MAX);
    if (!getcwd(cwd.data(), cwd.size())) return path;
    return std::string(cwd.data()) + "/" + path;
  }
  std::string m_dir;
  std::vector<std::string> m_links;
};

void jsonString(const std::string& s) {
  std::putchar('"');
  for (unsigned char c : s) {
    if (c == '"' || c == '\\')
      std::printf("\\%c", c);
    else if (c < 0x20 || c >= 0x7f)
      std::printf("\\u%04x", c);
    else
      std::putchar(c);
  }
  std::putchar('"');
}

int fail(const Options& o, int code, const std::string& input) {
  const char* text = sonidra_errtext(code);
  if (o.json) {
    std::printf("{\"result\": %d, \"statistic\": null, \"message\": null, \"error\": ", code);
    jsonString(text);
    std::printf("}\n");
  }
  std::fprintf(stderr, "%s%s%s\n", o.command == "find" ? "Error in detecting " : "",
               o.command == "find" ? (input + ": ").c_str() : "", text);
  return 1;
}

void fillFormat(const Options& o, AudioFile& f) {
  f.sampleSize = o.bits == 8 ? 1 : 2;
  f.encoding = o.isUnsigned ? SONIDRA_ENC_UNSIGNED : SONIDRA_ENC_SIGNED;
  f.channels = o.stereo ? 2 : 1;
  f.byteSwap = o.byteSwap ? 1 : 0;
}

// Music-like test audio: a rhythmic band of noise under two soft tones,
// written through the library's own WAV writer.
int sample(const Options& o) {
  const long frames = static_cast<long>(o.seconds * 44100.0);
  const int channels = o.stereo ? 2 : 1;
  if (frames <= 0 || frames > 44100L * 3600) return usage("--seconds takes 0 < S <= 3600");
  AudioFile out;
  std::memset(&out, 0, sizeof out);
  out.stream = std::fopen(o.paths[0].c_str(), "wb");
  if (!out.stream) return fail(o, SONIDRA_E_OPEN, o.paths[0]);
  out.rate = 44100;
  out.sampleSize = 2;
  out.encoding = SONIDRA_ENC_SIGNED;
  out.channels = channels;
  out.remaining = static_cast<int32_t>(frames * channels);
  wavwritehdr(&out);
  uint32_t rng = 2654435761u * static_cast<uint32_t>(o.seed) + 1u;
  double low[2] = {0.0, 0.0};
  std::vector<int16_t> block;
  block.reserve(8192);
  const double twoPi = 6.283185307179586;
  for (long t = 0; t < frames; ++t) {
    const double time = static_cast<double>(t) / 44100.0;
    const double beat = std::fmod(time * 2.0, 1.0);
    const double env = 0.3 + 0.7 * std::exp(-8.0 * beat);
    for (int ch = 0; ch < channels; ++ch) {
      rng = rng * 1664525u + 1013904223u;
      const double white = (rng >> 8) / 8388608.0 - 1.0;
      low[ch] = 0.5 * low[ch] + 0.5 * white;
      const double x = env * (0.35 * low[ch] + 0.15 * white) + 0.05 * std::sin(twoPi * (220.0 + 110.0 * ch) * time);
      block.push_back(static_cast<int16_t>(std::lround(std::clamp(x, -1.0, 1.0) * 32767.0)));
    }
    if (block.size() >= 8000 || t + 1 == frames) {
      rawwrite(&out, block.data(), static_cast<int>(block.size()));
      block.clear();
    }
  }
  if (std::fclose(out.stream) != 0) return fail(o, SONIDRA_E_GENERAL, o.paths[0]);
  return 0;
}

int run(const Options& o) {
  std::vector<char> cwd(PATH_MAX);
  if (!getcwd(cwd.data(), cwd.size())) return fail(o, SONIDRA_E_OPEN, "");
  Init_dll(nullptr, nullptr, cwd.data(), nullptr);
  if (o.key <= 0 || o.key > INT32_MAX) return fail(o, SONIDRA_E_KEY, o.paths.empty() ? "" : o.paths[0]);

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
  std::strcpy(in.path, inPath.c_str());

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
      params.message[0] = 2;
    }
    const int rc = allcast(&in, &out, params);
    if (rc < 0) return fail(o, rc, o.paths[0]);
    if (o.json)
      std::printf("{\"result\": 0, \"statistic\": null, \"message\": null}\n");
    else
      std::printf("Casting Process Completed\n");
    return 0;
  }

  const bool decode = o.multibit && o.level != 4;
  params.message[0] = decode ? 1 : 2;
  if (!o.results.empty()) {
    const std::string base = shortPaths.fitPrefix(o.results);
    if (base.empty()) return fail(o, SONIDRA_E_OPEN, o.paths[0]);
    std::strcpy(out.path, base.c_str());
  }
  const int rc = allfind(&in, &out, params, o.level, 1);
  if (rc < 0) return fail(o, rc, o.paths[0]);
  const double statistic = sonidra_statistic();
  std::string message;
  const bool haveMessage = rc == 1 && decode;
  if (haveMessage) {
    WatermarkParams after;
    getprm(&after);
    for (int c = 0; c < 8; ++c) {
      unsigned value = 0;
      for (int b = 0; b < 8; ++b) value = (value << 1) | (after.message[8 * c + b] ? 1u : 0u);
      message.push_back(static_cast<char>(value));
    }
  }
  if (o.json) {
    std::printf("{\"result\": %d, \"statistic\": %.6f, \"message\": ", rc, statistic);
    if (haveMessage)
      jsonString(message);
    else
      std::printf("null");
    std::printf(", \"level\": %d}\n", o.level);
  } else {
    std::printf("%s%s\n", o.paths[0].c_str(), rc == 1 ? " is watermarked!" : " is not watermarked!");
    std::printf("Statistic: %.6f\n", statistic);
    if (haveMessage) std::printf("String detected: %s\n", message.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("missing command");
  Options o;
  o.command = argv[1];
  if (o.command == "--help" || o.command == "-h" || o.command == "help") return usage(nullptr);
  if (o.command != "cast" && o.command != "find" && o.command != "sample") return usage("unknown command");
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "sonidra: %s needs a value\n", name);
        return nullptr;
      }
      return argv[++i];
    };
    long long number = 0;
    if (a == "--help" || a == "-h") return usage(nullptr);
    if (a == "--key") {
      const char* v = value("--key");
      if (!v || !parseInt(v, number)) return usage("--key needs an integer");
      o.key = number;
      o.keyGiven = true;
    } else if (a == "--multibit") {
      o.multibit = true;
      if (o.command == "cast") {
        const char* v = value("--multibit");
        if (!v) return usage("--multibit needs a text when casting");
        o.text = v;
      }
    } else if (a == "--level") {
      const char* v = value("--level");
      if (!v || !parseInt(v, number) || number < 1 || number > 4) return usage("--level takes 1, 2, 3 or 4");
      o.level = static_cast<int>(number);
    } else if (a == "--results") {
      const char* v = value("--results");
      if (!v) return usage("--results needs a path prefix");
      o.results = v;
    } else if (a == "--bits") {
      const char* v = value("--bits");
      if (!v || !parseInt(v, number) || (number != 8 && number != 16)) return usage("--bits takes 8 or 16");
      o.bits = static_cast<int>(number);
    } else if (a == "--seconds") {
      const char* v = value("--seconds");
      if (!v) return usage("--seconds needs a number");
      o.seconds = std::atof(v);
    } else if (a == "--seed") {
      const char* v = value("--seed");
      if (!v || !parseInt(v, number)) return usage("--seed needs an integer");
      o.seed = number;
    } else if (a == "--unsigned") {
      o.isUnsigned = true;
    } else if (a == "--stereo") {
      o.stereo = true;
    } else if (a == "--byte-swap") {
      o.byteSwap = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage(("unknown option " + a).c_str());
    } else {
      o.paths.push_back(a);
    }
  }
  if (o.command == "sample") {
    if (o.paths.size() != 1) return usage("sample needs OUT");
    return sample(o);
  }
  if (!o.keyGiven) return usage("--key is required");
  const size_t wanted = o.command == "cast" ? 2 : 1;
  if (o.paths.size() != wanted) return usage(o.command == "cast" ? "cast needs IN and OUT" : "find needs IN");
  return run(o);
}

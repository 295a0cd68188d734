// Survey of generator constant pairs (map multiplier m, seed multiplier q):
// for each pair and each kind of content, casts a single-bit mark and reports
// the right key's statistic S and the largest S among many wrong keys, at
// levels 1 and 4. Used to choose the built-in pair; not part of the tests.
//
//   keypair_survey [seconds] [wrong keys] [m ...]
// The environment variable SURVEY_SEED picks another set of signals.
#include "sonidra/engine/engine.h"
#include "signals.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace sonidra_test;

namespace {

AudioFile descriptor(const std::string& path) {
  AudioFile f;
  std::memset(&f, 0, sizeof f);
  std::strncpy(f.path, path.c_str(), sizeof f.path - 1);
  return f;
}

WatermarkParams params(int key, bool single) {
  WatermarkParams p;
  std::memset(&p, 0, sizeof p);
  p.key = key;
  p.lowpassMeasure = 1;
  p.strength = 7;
  p.threshold = 0.6;
  p.message[0] = single ? 2 : 1;
  return p;
}

double findS(const std::string& path, int key, int level) {
  AudioFile in = descriptor(path), res = descriptor("");
  const int rc = allfind(&in, &res, params(key, true), level, 1);
  if (rc < 0) std::fprintf(stderr, "find failed: %d\n", rc);
  return sonidra_statistic();
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  const int wrongKeys = argc > 2 ? std::atoi(argv[2]) : 100;
  std::vector<double> multipliers;
  for (int i = 3; i < argc; ++i) multipliers.push_back(std::atof(argv[i]));
  if (multipliers.empty()) multipliers = {1.05, 1.1, 1.15, 1.2, 1.3, 1.5};

  wmtest::ScratchDir scratch("sdrsurvey");
  if (scratch.path().empty()) return 1;
  const std::string dir = scratch.path();
  Init_dll(nullptr, nullptr, dir.c_str(), nullptr);
  const Content contents[] = {Content::Music, Content::Speech, Content::Noise, Content::Choral};
  for (Content c : contents) {
    const char* seedText = std::getenv("SURVEY_SEED");
    const auto samples = makeSignal(c, 44100L * seconds, 1, seedText ? static_cast<uint32_t>(std::atoi(seedText)) : 11u);
    writeFile(dir + "/" + contentName(c) + ".wav", wavBytes(samples, 1, 44100));
  }
  std::printf("%-6s %-7s %8s %8s %10s %10s %6s %6s\n", "m", "content", "S1", "S4", "wrongmax1", "wrongmax4",
              "found1", "found4");
  for (double m : multipliers) {
    sonidra::engine().generator = {m, sonidra::kSeedMultiplier};
    for (Content c : contents) {
      const std::string in = dir + "/" + contentName(c) + ".wav";
      const std::string out = dir + "/marked.wav";
      AudioFile i = descriptor(in), o = descriptor(out);
      const int key = 4711;
      if (allcast(&i, &o, params(key, true)) != 0) return 2;
      const double s1 = findS(out, key, 1), s4 = findS(out, key, 4);
      double w1 = 0, w4 = 0;
      int f1 = 0, f4 = 0;
      for (int k = 0; k < wrongKeys; ++k) {
        const int wrong = 100003 + 7919 * k;
        const double a = findS(out, wrong, 1), b = findS(out, wrong, 4);
        w1 = std::max(w1, a);
        w4 = std::max(w4, b);
        f1 += a > 0.6;
        f4 += b > 0.6;
      }
      std::printf("%-6.3f %-7s %8.3f %8.3f %10.3f %10.3f %6d %6d\n", m, contentName(c), s1, s4, w1, w4, f1, f4);
      std::fflush(stdout);
    }
  }
  return 0;
}

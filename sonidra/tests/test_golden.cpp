// Golden outputs: the exact bytes of casts and of the finder's result files
// on generated tracks, pinned by their hashes. Any change to the arithmetic
// of casting or finding (a faster transform, a reordered loop) must leave
// these hashes untouched; a changed hash means marked files would differ
// from the ones cast before.
#include "testing/digest.h"
#include "fixture.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

using namespace sonidra_test;

namespace {

constexpr int kKey = 4711;


std::string hex(uint64_t v) {
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016" PRIx64, v);
  return buffer;
}

struct GoldenCase {
  const char* name;
  Content content;
  int channels;
  int period;
  long frames;          // sample frames of the track
  const char* message;  // nullptr: single-bit cast
  bool raw;             // headerless 16-bit signed little-endian instead of WAV
  const char* castHash;
  const char* findHash;  // level 3 result files, statistic and decoded text
};

// Periods other than the default keep the table quick while still crossing
// every path: offset and sync search, message cycles with and without a
// terminating zero, a tail after the last frame, mono and stereo, RAW.
const GoldenCase kCases[] = {
    {"stereo multibit, default period", Content::Music, 2, 32768, 70L * 32768 + 777, "Sonidra!", false,
     "c1fbb1e80a3570dc", "cc7787c3e967f4ef"},
    {"stereo multibit, short text", Content::Choral, 2, 1024, 80L * 1024, "abc", false, "cd8fc1648b91a0ad", "b04fd3db34eddbe8"},
    {"mono multibit with tail", Content::Speech, 1, 2048, 70L * 2048 + 500, "Golden!!", false, "f824a663523692d3", "af0da22c16d9ab5d"},
    {"stereo single-bit", Content::Noise, 2, 4096, 20L * 4096 + 100, nullptr, false, "5acb6303c6dcc4d7", "487e92b961b1c0b2"},
    {"stereo multibit RAW", Content::Music, 2, 512, 90L * 512 + 33, "raw text", true, "f04ccca96aa97b74", "d3dc9c156e78eba7"},
};

class GoldenTest : public EngineTest {};

TEST_F(GoldenTest, CastAndFindOutputsAreUnchanged) {
  for (const GoldenCase& c : kCases) {
    SCOPED_TRACE(c.name);
    writeParams("7 6 " + std::to_string(c.period) + "\n");
    const std::vector<int16_t> samples = makeSignal(c.content, c.frames, c.channels, 99);
    const std::string ext = c.raw ? ".raw" : ".wav";
    const std::string in = file("in" + ext), out = file("out" + ext);
    std::string bytes;
    if (c.raw) {
      for (int16_t v : samples) putLe(bytes, static_cast<uint16_t>(v), 2);
    } else {
      bytes = wavBytes(samples, c.channels, 44100);
    }
    ASSERT_TRUE(writeFile(in, bytes));
    const int rawSize = c.raw ? 2 : 0, rawEnc = c.raw ? SONIDRA_ENC_SIGNED : 0, rawCh = c.raw ? c.channels : 0;
    ASSERT_EQ(cast(in, out, params(kKey, c.message), rawSize, rawEnc, rawCh), 0);
    const std::string marked = readFile(out);
    ASSERT_EQ(marked.size(), bytes.size());
    EXPECT_EQ(hex(wmtest::fnv1a(marked)), c.castHash);

    const std::string base = file("r");
    const int found = find(out, kKey, 3, c.message != nullptr, rawSize, rawEnc, rawCh, 0, base);
    ASSERT_EQ(found, 1);
    char statistic[64];
    std::snprintf(statistic, sizeof statistic, "%.17g", sonidra_statistic());
    std::string evidence = statistic;
    if (c.message) evidence += decodedText();
    std::vector<std::string> names = {"mean.txt", "peaks.txt", "spreading.txt"};
    if (c.channels == 2) names.insert(names.end(), {"mean1.txt", "peaks1.txt", "spreading1.txt"});
    for (const std::string& n : names) evidence += readFile(base + n);
    EXPECT_EQ(hex(wmtest::fnv1a(evidence)), c.findHash) << "S = " << statistic;
  }
}

}  // namespace

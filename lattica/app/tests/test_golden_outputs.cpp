// The worlds `lattica embed` writes and the results `lattica detect` prints are
// pinned bit for bit on generated terrain and ring meshes, so that work on the
// speed of construction and of the sweep cannot change a single byte of them.
#include "testing/digest.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "lattica/app/cli.h"

namespace {

namespace app = lattica::app;
namespace fixtures = lattica::fixtures;
using lattica::apptest::operator/;
using lattica::apptest::TempDir;
using lattica::apptest::readFile;
using lattica::apptest::writeFile;


// Standard output and error, with the scratch folder's name taken out.
std::string runOut(const std::vector<std::string>& args, const std::string& dir, int& code) {
  std::ostringstream out, err;
  code = app::runCommandLine(args, out, err);
  std::string text = out.str() + "|" + err.str();
  for (size_t p = text.find(dir); p != std::string::npos; p = text.find(dir, p)) text.replace(p, dir.size(), "DIR");
  return text;
}

fixtures::IndexedMesh meshNamed(const std::string& name) {
  if (name == "terrain") return fixtures::bumpyTerrain(90, 80);
  if (name == "sphere") return fixtures::ringSphere(60, 120);
  return fixtures::ringSphere(70, 100, 1.2, 1.0, 0.9);  // "ellipsoid"
}

struct Golden {
  const char* mesh;
  const char* key;
  const char* level;
  uint64_t world;   // bytes of the embedded world
  uint64_t runs;    // embed's output, then detect --json with the key and with another key
};

// The calibrated decision came later and is pinned by its own tests; the
// hashes pin what the mark test itself prints.
std::string withoutCalibration(std::string json) {
  const std::string key = ",\"calibrated\":{";
  if (const size_t at = json.find(key); at != std::string::npos) {
    const size_t end = json.find('}', at + key.size());
    if (end != std::string::npos) json.erase(at, end + 1 - at);
  }
  return json;
}

}  // namespace

TEST(GoldenOutputs, EmbeddedWorldsAndDetectionResultsStayBitIdentical) {
  const Golden cases[] = {
      {"terrain", "123456", "3", 957191555871615908ULL, 7413110327825507975ULL},
      {"sphere", "271828", "4", 705436076678748300ULL, 10977865916070768959ULL},
      {"ellipsoid", "2147483647", "6", 2781449116604844673ULL, 2796909467899535415ULL},
  };
  for (const Golden& c : cases) {
    SCOPED_TRACE(std::string(c.mesh) + " key " + c.key);
    TempDir dir;
    const auto in = (dir / "in.wrl").string(), out = (dir / "out.wrl").string();
    writeFile(in, fixtures::worldText({meshNamed(c.mesh)}));
    int code = -1;
    std::string runs = runOut({"embed", "--key", c.key, "--level", c.level, in, out}, dir.path(), code);
    ASSERT_EQ(code, 0) << runs;
    const std::string world = readFile(out);
    for (const char* key : {c.key, "97"}) {
      runs += withoutCalibration(runOut({"detect", "--json", "--key", key, out}, dir.path(), code));
      runs += std::to_string(code);
    }
    EXPECT_EQ(wmtest::fnv1a(world, wmtest::kFnv1aOffsetBasis), c.world);
    EXPECT_EQ(wmtest::fnv1a(runs, wmtest::kFnv1aOffsetBasis), c.runs) << runs;
  }
}

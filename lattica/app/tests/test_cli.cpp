#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "lattica/app/cli.h"

namespace {

namespace app = lattica::app;
using lattica::apptest::TempDir;
using lattica::apptest::readFile;
using lattica::apptest::writeFile;

struct Run {
  int code = -1;
  std::string out, err;
};

Run run(const std::vector<std::string>& args, const std::filesystem::path& programFolder = ".") {
  std::ostringstream out, err;
  Run r;
  r.code = app::runCommandLine(args, out, err, programFolder);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace

TEST(LatticaCommandLine, EmbedThenDetect) {
  TempDir dir;
  const auto in = (dir / "in.wrl").string(), out = (dir / "out.wrl").string();
  writeFile(in, lattica::apptest::ellipsoidWorld());
  const auto embedded = run({"embed", "--key", "123456", "--level", "4", in, out});
  ASSERT_EQ(embedded.code, app::kExitOk) << embedded.err;
  EXPECT_NE(embedded.out.find("moved 78 of 78 vertices"), std::string::npos) << embedded.out;
  EXPECT_NE(embedded.out.find("level 0.004"), std::string::npos) << embedded.out;

  const auto own = run({"detect", "--key", "123456", out});
  EXPECT_EQ(own.code, app::kExitOk);
  EXPECT_EQ(own.out.substr(0, 20), "face set 0: ratio 0.");
  EXPECT_NE(own.out.find(", found, error 0\n"), std::string::npos) << own.out;
  const auto other = run({"detect", "--key", "654321", out});
  EXPECT_EQ(other.code, app::kExitNotFound);
  EXPECT_NE(other.out.find(", not found, error 0\n"), std::string::npos) << other.out;
  const auto plain = run({"detect", "--key", "123456", in});
  EXPECT_EQ(plain.code, app::kExitNotFound);
  // A threshold above every ratio finds nothing.
  EXPECT_EQ(run({"detect", "--key", "123456", "--threshold", "1", out}).code, app::kExitNotFound);
}

TEST(LatticaCommandLine, JsonHoldsEveryFaceSet) {
  TempDir dir;
  const auto in = (dir / "pair.wrl").string();
  writeFile(in, lattica::apptest::pairWorld() + lattica::fixtures::shapeText(lattica::fixtures::bumpyTerrain(10, 10)));
  const auto r = run({"detect", "--json", "--key", "5", "--log-dir", dir.path().string(), in});
  EXPECT_EQ(r.code, app::kExitNotFound);
  EXPECT_EQ(r.out.substr(0, 24), "{\"face_sets\": [{\"ratio\":");
  EXPECT_NE(r.out.find("{\"ratio\": 0, \"found\": false, \"error\": 1}]}\n"), std::string::npos) << r.out;
  size_t objects = 0;
  for (size_t p = r.out.find("\"ratio\""); p != std::string::npos; p = r.out.find("\"ratio\"", p + 1)) ++objects;
  EXPECT_EQ(objects, 3u);
  EXPECT_EQ(readFile(dir / "detect_log.txt"),
            " IndexFaceSet0 Watermark NOT Found\n IndexFaceSet1 Watermark NOT Found\n"
            " IndexFaceSet2 Error At Detection Time1\n");
}

TEST(LatticaCommandLine, RefusesBadArguments) {
  TempDir dir;
  const auto in = (dir / "in.wrl").string();
  writeFile(in, lattica::apptest::ellipsoidWorld());
  writeFile(dir / "broken.wrl", lattica::apptest::brokenWorld());
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;
  } cases[] = {
      {{}, app::kExitUsage, "usage:"},
      {{"embed", "--key", "12ab", in, (dir / "o.wrl").string()}, app::kExitUsage, "invalid key"},
      {{"embed", "--key", "0", in, (dir / "o.wrl").string()}, app::kExitUsage, "1 to 2147483647"},
      {{"embed", "--key", "2147483648", in, (dir / "o.wrl").string()}, app::kExitUsage, "invalid key"},
      {{"embed", "--key", "-5", in, (dir / "o.wrl").string()}, app::kExitUsage, "invalid key \"-5\""},
      {{"embed", "--key", "5", "--level", "7", in, (dir / "o.wrl").string()}, app::kExitUsage, "2 to 6"},
      {{"embed", "--key", "5", in}, app::kExitUsage, "expected 2 paths"},
      {{"embed", "--key", "5", in, in}, app::kExitUsage, "must not be the input"},
      {{"embed", in, (dir / "o.wrl").string()}, app::kExitUsage, "--key is required"},
      {{"detect", "--key", "5", "--threshold", "high", in}, app::kExitUsage, "invalid threshold"},
      {{"detect", "--key", "5", (dir / "broken.wrl").string()}, app::kExitLoadFailed, "Loading Error (3) :"},
      {{"detect", "--key", "5", (dir / "nothere.wrl").string()}, app::kExitLoadFailed, "Loading Error"},
      {{"stats", "--json", in}, app::kExitUsage, "--json"},
      {{"frobnicate"}, app::kExitUsage, "unknown command"},
      {{"batch-embed", "--key", "5", dir.path().string(), dir.path().string()}, app::kExitUsage, "source folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0] + " " + (c.args.size() > 2 ? c.args[2] : ""));
    const auto r = run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "o.wrl"));
}

TEST(LatticaCommandLine, StatsShowsTheModelProperties) {
  TempDir dir;
  const auto in = (dir / "pair.wrl").string();
  writeFile(in, lattica::apptest::pairWorld());
  const auto r = run({"stats", in});
  ASSERT_EQ(r.code, app::kExitOk);
  EXPECT_EQ(r.out, "Number of Model: 0\nFilename: " + in +
                       "\nTotal Number Of Vertices: 4307\nTotal Number Of Polygons: 8392\n"
                       "Total Number Of Triangles: 8392\nFace sets: 2 (watermarked: 0)\n"
                       "Index Faceset Node: 0\n  Number Of Vertices: 3000\n  Number Of Polygons: 5782\n"
                       "  Number Of Triangles: 5782\nIndex Faceset Node: 1\n  Number Of Vertices: 1307\n"
                       "  Number Of Polygons: 2610\n  Number Of Triangles: 2610\n");
}

TEST(LatticaCommandLine, BatchRuns) {
  TempDir dir;
  std::filesystem::create_directories(dir / "src");
  std::filesystem::create_directories(dir / "dst");
  writeFile(dir / "src" / "one.wrl", lattica::apptest::ellipsoidWorld());
  writeFile(dir / "src" / "two.wrl", lattica::apptest::brokenWorld());
  const auto e = run({"batch-embed", "--key", "31337", "--level", "5", (dir / "src").string(), (dir / "dst").string()});
  ASSERT_EQ(e.code, app::kExitOk) << e.err;
  EXPECT_NE(e.out.find("embedded 1 of 2 worlds"), std::string::npos) << e.out;
  const auto d = run({"batch-detect", "--key", "31337", "--threshold", "0.7", (dir / "dst").string()});
  ASSERT_EQ(d.code, app::kExitOk) << d.err;
  EXPECT_EQ(readFile(dir / "dst" / "detect_log.txt"), "KEY31337\nModelone.wrl Parced OK IndexFaceSet0 Watermark Found\n");
}

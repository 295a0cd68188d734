// A cast must never write over its input: every spelling and link of an
// input file (or of any frame file of a raw input) is refused as an output
// before anything is opened for writing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "cinetra/app/cli.h"
#include "cmdline/exit_status.h"
#include "fixtures.h"

namespace cinetra {
namespace {

namespace fs = std::filesystem;
using testing::Frame;

constexpr int32_t kRows = 48, kCols = 64, kFrames = 14;

struct Result {
  int exit;
  std::string out, err;
};

Result cli(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int exit = app::runCli(args, out, err);
  return {exit, out.str(), err.str()};
}

// Every file under the folder with its bytes (links by their target's bytes).
std::map<std::string, Frame> snapshot(const fs::path& dir) {
  std::map<std::string, Frame> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = testing::readFile(e.path().string());
  return files;
}

class Overwrite : public ::testing::Test {
protected:
  void SetUp() override {
    testing::writeSequence(dir_.file("clip"), testing::movingFrames(kRows, kCols, kFrames, 1, 1, 3), kRows, kCols, 1);
    fs::create_directories(fs::path(dir_.path()) / "sub");
    for (const char* coded : {"a.mpg", "a.avi"}) {
      const Result r = cli({"cast", "--key", "77", "--width", "64", "--height", "48", dir_.file("clip"), dir_.file(coded)});
      ASSERT_EQ(r.exit, cmdline::code(cmdline::ExitStatus::Ok)) << r.err;
    }
    fs::create_symlink(fs::path(dir_.path()) / "a.mpg", fs::path(dir_.path()) / "link.mpg");
    fs::create_symlink(fs::path(dir_.path()) / "a.mpg", fs::path(dir_.path()) / "mpglink.avi");
    fs::create_symlink(fs::path(dir_.path()) / "a.mpg", fs::path(dir_.path()) / "f3.Y");
    fs::create_hard_link(fs::path(dir_.path()) / "a.mpg", fs::path(dir_.path()) / "hard.m2v");
    fs::create_symlink(fs::path(dir_.path()) / "a.avi", fs::path(dir_.path()) / "link.avi");
    fs::create_symlink(fs::path(dir_.path()) / "a.avi", fs::path(dir_.path()) / "avilink.mpg");
    fs::create_hard_link(fs::path(dir_.path()) / "a.avi", fs::path(dir_.path()) / "g7.Y");
    fs::create_symlink(fs::path(dir_.path()) / "clip3.Y", fs::path(dir_.path()) / "rawlink.mpg");
    fs::create_hard_link(fs::path(dir_.path()) / "clip0.Y", fs::path(dir_.path()) / "rawhard.avi");
    fs::create_hard_link(fs::path(dir_.path()) / "clip5.V", fs::path(dir_.path()) / "other5.V");
    fs::create_directory_symlink(dir_.path(), fs::path(dir_.path()) / "sub" / "up");
  }
  wmtest::ScratchDir dir_;
};

TEST_F(Overwrite, AnOutputThatIsAnInputIsRefusedAndTheInputStaysIntact) {
  struct Case {
    const char* what;
    std::string in, out;
    std::vector<std::string> range = {};
  };
  const std::string d = dir_.path() + "/";
  const Case cases[] = {
      {"MPEG onto itself", d + "a.mpg", d + "a.mpg"},
      {"MPEG through ./", d + "a.mpg", d + "./a.mpg"},
      {"MPEG through ..", d + "a.mpg", d + "sub/../a.mpg"},
      {"MPEG through a symbolic link", d + "a.mpg", d + "link.mpg"},
      {"MPEG through a hard link", d + "a.mpg", d + "hard.m2v"},
      {"MPEG through a linked folder", d + "a.mpg", d + "sub/up/a.mpg"},
      {"MPEG to an AVI name linked to it", d + "a.mpg", d + "mpglink.avi"},
      {"MPEG to raw frames one of which links to it", d + "a.mpg", d + "f.Y"},
      {"AVI onto itself", d + "a.avi", d + "a.avi"},
      {"AVI through a symbolic link", d + "a.avi", d + "link.avi"},
      {"AVI to an MPEG name linked to it", d + "a.avi", d + "avilink.mpg"},
      {"AVI to raw frames one of which is a hard link of it", d + "a.avi", d + "g.Y"},
      {"raw onto its own base", d + "clip5.Y", d + "clip.Y"},
      {"raw through ./", d + "clip5.Y", d + "./clip.Y"},
      {"raw through a linked folder", d + "clip5.Y", d + "sub/up/clip.Y"},
      {"raw frames named into the input's numbers", d + "clip5.Y", d + "clip1.Y"},
      {"raw frames of a short range named into the input's numbers", d + "clip5.Y", d + "clip1.Y", {"--from", "0", "--to", "3"}},
      {"raw frames one of which is a hard link of an input plane", d + "clip5.Y", d + "other.Y"},
      {"raw to an MPEG name linked to a frame", d + "clip5.Y", d + "rawlink.mpg"},
      {"raw to an AVI name hard-linked to a frame", d + "clip5.Y", d + "rawhard.avi"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto before = snapshot(dir_.path());
    std::vector<std::string> args = {"cast", "--key", "77", "--width", "64", "--height", "48"};
    args.insert(args.end(), k.range.begin(), k.range.end());
    args.push_back(k.in);
    args.push_back(k.out);
    const Result r = cli(args);
    EXPECT_EQ(r.exit, cmdline::code(cmdline::ExitStatus::Failed)) << r.err;
    EXPECT_EQ(r.err, "Error 6501: File name Error\n");
    EXPECT_TRUE(snapshot(dir_.path()) == before) << "files changed";
  }
}

TEST_F(Overwrite, RawFrameNamesThatOnlyLookAlikeAreNotRefused) {
  // clip2.Y writes clip20.Y .. clip213.Y: none of them is a frame 0..13 of clip.
  const auto before = snapshot(dir_.path());
  const Result r = cli({"cast", "--key", "77", "--width", "64", "--height", "48", dir_.file("clip5.Y"), dir_.file("clip2.Y")});
  ASSERT_EQ(r.exit, cmdline::code(cmdline::ExitStatus::Ok)) << r.err;
  EXPECT_TRUE(fs::exists(dir_.file("clip213.Y")));
  const auto after = snapshot(dir_.path());
  for (const auto& [name, bytes] : before) EXPECT_EQ(after.at(name), bytes) << name;
  // A range that stops short of the clash is written.
  const Result part = cli({"cast", "--key", "77", "--width", "64", "--height", "48", "--from", "4", "--to", "9",
                           dir_.file("clip5.Y"), dir_.file("cl.Y")});
  EXPECT_EQ(part.exit, cmdline::code(cmdline::ExitStatus::Ok)) << part.err;
}

}  // namespace
}  // namespace cinetra

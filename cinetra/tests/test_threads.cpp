// Runs with several chunks worked at once give what one thread gives: the
// same files, the same JSON, the same calls into the sink, the same hooks.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "cinetra/app/cli.h"
#include "cinetra/run/cast_range.h"
#include "cinetra/run/detect_range.h"
#include "fixtures.h"

namespace cinetra {
namespace {

namespace fs = std::filesystem;

// Mind the order: the frame helpers take rows before columns, while castRange and detectRange are
// given columns first.
constexpr int32_t kRows = 96, kCols = 128;

struct CliRun {
  int status = 0;
  std::string out, err;
};

// Runs the command inside this process with string streams in place of the standard ones, so
// status and both outputs can be compared.
CliRun cli(std::vector<std::string> args) {
  std::ostringstream o, e;
  CliRun r;
  r.status = app::runCli(args, o, e);
  r.out = o.str();
  r.err = e.str();
  return r;
}

// Every file under a folder, by name relative to it.
std::map<std::string, std::string> filesUnder(const fs::path& dir) {
  // Relative names as keys let the contents of two different output folders be compared entry by
  // entry.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = wmtest::readFile(e.path().string());
  return files;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that itself contains the
  // searched text is not replaced again. The searched text must not be empty, or the loop would
  // never end.
  for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size())) text.replace(p, from.size(), to);
  return text;
}

// Builds three inputs for every test: a raw clip, an MPEG clip made from it, and that clip cast
// again with key 4242. All are made with one thread, so the inputs do not depend on what is being
// tested.
class Threads : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string base = (fs::path(m_dir.path()) / "clip").string();
    testing::writeSequence(base, testing::movingFrames(kRows, kCols, 41, 1, 2, 5), kRows, kCols, 1);
    m_raw = base;
    m_mpeg = (fs::path(m_dir.path()) / "clip.m2v").string();
    // Raw frames carry no size, so it is passed here; the second cast reads an MPEG file and needs
    // none. A failed assertion in SetUp keeps the test body from running on missing inputs.
    ASSERT_EQ(cli({"cast", "-q", "--key", "77", "--level", "0", "--threads", "1", "--width", std::to_string(kCols),
                   "--height", std::to_string(kRows), base, m_mpeg})
                  .status,
              0);
    m_marked = (fs::path(m_dir.path()) / "marked.m2v").string();
    ASSERT_EQ(cli({"cast", "-q", "--key", "4242", "--threads", "1", m_mpeg, m_marked}).status, 0);
  }

  // Runs @p args once per thread count, each writing into its own folder
  // (OUT in the arguments), and expects one outcome and one set of files.
  void expectSameForThreads(const std::vector<std::string>& args) {
    std::string firstOut, firstErr;
    // Stands for "no reference run yet", which works because exit statuses are not negative.
    int firstStatus = -1;
    std::map<std::string, std::string> firstFiles;
    std::string firstDir;  // reports name the file they were made from
    // The single-thread run must come first, as it becomes the reference for the others.
    for (const char* threads : {"1", "3", "2"}) {
      SCOPED_TRACE(std::string("threads ") + threads);
      const fs::path out = fs::path(m_dir.path()) / (std::string("out") + threads);
      // The folders are reused by later cases of the same test, so files pile up in them. Each
      // thread count goes through the same cases, so the sets stay comparable.
      fs::create_directories(out);
      std::vector<std::string> a = {args[0], "--threads", threads};
      // Turns "OUT/marked.m2v" into a path under out1, out3 or out2. The outputs are mapped back
      // to OUT before comparing, otherwise the folder name alone would make them differ.
      for (size_t i = 1; i < args.size(); ++i) a.push_back(replaceAll(args[i], "OUT", out.string()));
      const CliRun r = cli(a);
      const std::string text = replaceAll(r.out, out.string(), "OUT");
      const auto files = filesUnder(out);
      if (firstStatus < 0) {
        firstStatus = r.status;
        firstOut = text;
        firstErr = replaceAll(r.err, out.string(), "OUT");
        firstFiles = files;
        firstDir = out.string();
        continue;
      }
      EXPECT_EQ(r.status, firstStatus);
      EXPECT_EQ(text, firstOut);
      EXPECT_EQ(replaceAll(r.err, out.string(), "OUT"), firstErr);
      // Equal counts plus a match for every reference name mean that neither side has an extra
      // file.
      EXPECT_EQ(files.size(), firstFiles.size());
      for (const auto& [name, bytes] : firstFiles) {
        const auto it = files.find(name);
        EXPECT_TRUE(it != files.end() && replaceAll(it->second, out.string(), "OUT") == replaceAll(bytes, firstDir, "OUT"))
            << name << " differs";
      }
    }
  }

  wmtest::ScratchDir m_dir{"cinetra_threads"};
  std::string m_raw, m_mpeg, m_marked;
};

TEST_F(Threads, CastsWriteTheSameFiles) {
  const std::string w = std::to_string(kCols), h = std::to_string(kRows);
  // Covers whole and partial ranges, MPEG and raw input, and different kinds of output. The ranges
  // starting at 5 and 3 make the work begin away from the first frame.
  const std::vector<std::vector<std::string>> cases = {
      {"cast", "--json", "--key", "4242", m_mpeg, "OUT/marked.m2v"},
      {"cast", "--json", "--key", "4242", "--level", "1", m_mpeg, "OUT/marked.Y"},
      {"cast", "--json", "--key", "4242", "--from", "5", "--to", "33", m_mpeg, "OUT/part.mpg"},
      {"cast", "--json", "--key", "4242", "--verify", "--report", m_mpeg, "OUT/checked.m2v"},
      {"cast", "--json", "--key", "99", "--width", w, "--height", h, m_raw, "OUT/raw.Y"},
      {"cast", "--json", "--key", "99", "--width", w, "--height", h, "--from", "3", "--to", "16", m_raw, "OUT/r.avi"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    expectSameForThreads(args);
  }
}

TEST_F(Threads, DetectionsGiveTheSameResults) {
  // Key 1234 is not the one the marked clip was cast with, so those runs cover a search with the
  // wrong key. With --stop-on-finding, other threads may already be past the finding, yet the
  // output must not show it. No argument names OUT, so the comparison rests on status and text.
  const std::vector<std::vector<std::string>> cases = {
      {"detect", "--json", "--key", "4242", m_marked},
      {"detect", "--json", "--key", "4242", "--stop-on-finding", m_marked},
      {"detect", "--json", "--key", "4242", "--from", "4", "--to", "30", m_marked},
      {"detect", "--json", "--key", "4242", "--exhaustive", "--max-performance", m_marked},
      {"detect", "--json", "--key", "1234", m_marked},
      {"detect", "--json", "--key", "1234", "--stop-on-finding", m_mpeg},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[args.size() - 2]);
    expectSameForThreads(args);
  }
}

// What the sink receives and the hooks report, with a source that fails
// part of the way and a sink that refuses to write.
TEST(ThreadsRun, FailuresEndTheRunAtTheSameChunk) {
  const auto frames = testing::movingFrames(kRows, kCols, 60, 1, 2, 3);
  struct Case {
    const char* name;
    int64_t failAt;
    bool failWrites;
  };
  const Case cases[] = {{"clean", -1, false}, {"read fails in chunk 3", 30, false}, {"write fails", -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Everything one run lets the outside see, gathered so that two runs can be compared field by
    // field.
    struct Seen {
      CastOutcome cast;
      DetectOutcome detect;
      std::vector<std::pair<int32_t, int32_t>> writes;
      std::map<int32_t, testing::Frame> written;
      std::vector<int32_t> hooks;
    };
    auto runWith = [&](int32_t threads) {
      Seen seen;
      RunControl control;
      // All hooks append to one list, with -1 for a finding and -2 for a phase next to the frame
      // slots. There is no lock, so the hooks must not be called at the same time.
      control.onFrame = [&](int32_t slot) { seen.hooks.push_back(slot); };
      control.onFound = [&] { seen.hooks.push_back(-1); };
      control.onPhase = [&] { seen.hooks.push_back(-2); };
      testing::MemorySource source(frames, kRows, kCols);
      source.failAt = c.failAt;
      testing::RecordingSink sink;
      sink.failWrites = c.failWrites;
      seen.cast = castRange(source, sink, "in", "out", kCols, kRows, 0, 59, 31337, 3, &control, threads);
      seen.writes = sink.writes;
      seen.written = sink.frames;
      // Detection reads back what the cast left in the sink. If the sink kept nothing, the end of
      // -1 asks for an empty set of frames.
      testing::MemorySource again(testing::collect(sink, 0, sink.frames.empty() ? -1 : sink.frames.rbegin()->first),
                                  kRows, kCols);
      again.failAt = c.failAt;
      DetectOptions options;
      options.threads = threads;
      // With an empty sink, detection still asks for frames 0 to 20, which the source does not
      // have, so that path is compared across thread counts as well.
      const int32_t last = sink.frames.empty() ? 20 : sink.frames.rbegin()->first;
      seen.detect = detectRange(again, "in", kCols, kRows, 0, last, 31337, options, &control);
      return seen;
    };
    const Seen one = runWith(1);
    for (int32_t threads : {2, 4}) {
      SCOPED_TRACE(threads);
      const Seen many = runWith(threads);
      EXPECT_EQ(many.cast.code, one.cast.code);
      EXPECT_EQ(many.cast.chunks, one.cast.chunks);
      EXPECT_EQ(many.writes, one.writes);
      // Compared as a plain truth value, so a mismatch does not print frame contents.
      EXPECT_TRUE(many.written == one.written);
      EXPECT_EQ(many.detect.code, one.detect.code);
      EXPECT_EQ(many.detect.gopsSearched, one.detect.gopsSearched);
      EXPECT_EQ(many.detect.framesDetected, one.detect.framesDetected);
      EXPECT_EQ(many.detect.results, one.detect.results);
      // Frame and detection hooks in the same order; phases may interleave.
      std::vector<int32_t> a, b;
      // Dropping -2 turns both 0, -2, 1, -1 and -2, 0, 1, -1 into 0, 1, -1. The place of a finding
      // among the frames is therefore still compared.
      for (int32_t e : one.hooks)
        if (e != -2) a.push_back(e);
      for (int32_t e : many.hooks)
        if (e != -2) b.push_back(e);
      EXPECT_EQ(a, b);
    }
  }
}

}  // namespace
}  // namespace cinetra

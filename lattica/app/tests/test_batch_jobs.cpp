// Batch runs on several workers, per-file runs merged with merge-logs, and
// GNU parallel driving per-file runs: every way gives the worlds, the log
// and the messages of one worker over the whole folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

#include "app_test_support.h"
#include "testing/run_program.h"

// POSIX leaves this declaration to the program. The interrupt test hands it to posix_spawn so the
// child runs with the test's own environment.
extern char** environ;

namespace lattica::apptest {
namespace {

// Every file of a folder (not below it) with its size and a hash of its
// bytes, short enough to show when two folders differ.
std::map<std::string, std::string> folderBytes(const fs::path& folder) {
  // The map sorts by file name, so two snapshots compare equal whatever order the directory
  // iterator yields.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) {
      const std::string bytes = readFile(entry.path().string());
      files[entry.path().filename().string()] =
          std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>()(bytes));
    }
  return files;
}

// Runs the built program as a separate process. The list is taken by value because the program
// path is put in front of it; the caller's list stays as it was.
wmtest::ProgramResult lattica(std::vector<std::string> args) {
  args.insert(args.begin(), LATTICA_PROGRAM);
  return wmtest::runProgram(args);
}

// Each test gets a fresh scratch folder with six worlds in src and an empty dst. The parts folder
// is not made here: a test that wants it creates it first.
class LatticaJobs : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(src());
    fs::create_directories(dst());
    // Worlds of different sizes, one the engine refuses (too small) and one
    // that does not parse.
    writeFile(dir / "src" / "a.wrl", ellipsoidWorld());
    writeFile(dir / "src" / "B.WRL", pairWorld());
    writeFile(dir / "src" / "c.wrl", fixtures::worldText({fixtures::bumpyTerrain(70, 64)}));
    // This terrain has 10 x 10 = 100 points and is the one the engine refuses with error 1; the
    // next world is the one that does not parse.
    writeFile(dir / "src" / "d.wrl", smallWorld());
    writeFile(dir / "src" / "e.wrl", brokenWorld());
    writeFile(dir / "src" / "f.wrl", fixtures::worldText({fixtures::bumpyTerrain(45, 50), ellipsoid(true)}));
  }
  std::string src() const { return (dir / "src").string(); }
  std::string dst() const { return (dir / "dst").string(); }
  std::string parts() const { return (dir / "parts").string(); }
  // Lists the names in src in whatever order the folder gives them. Text files are left out
  // because batch-detect writes detect_log.txt into the folder it checks, and that log must not be
  // taken for a world. The test is on ".txt" and not on ".wrl", so B.WRL with its capital letters
  // is kept.
  std::vector<std::string> worlds() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(src()))
      if (entry.path().extension() != ".txt") names.push_back(entry.path().filename().string());
    return names;
  }

  TempDir dir{"lattica_jobs"};
};

TEST_F(LatticaJobs, AnyNumberOfJobsGivesTheWorldsAndLogOfOne) {
  // The run with one worker sets the reference for status, both streams and the bytes in dst. Its
  // status is 0 although two of the six worlds fail.
  const wmtest::ProgramResult one = lattica({"batch-embed", "--key", "99", "--jobs", "1", src(), dst()});
  EXPECT_EQ(one.status, 0) << one.err;
  const auto embedded = folderBytes(dst());
  EXPECT_EQ(embedded.size(), 5u);  // a, B, c, f and the log, not d or e
  EXPECT_NE(one.err.find("d.wrl: ERROR NUMBER :1"), std::string::npos) << one.err;
  for (const char* jobs : {"4", "2"}) {
    SCOPED_TRACE(jobs);
    // Start from an empty folder, so that a world or log left by the run before cannot pass for
    // output of this one.
    fs::remove_all(dst());
    fs::create_directories(dst());
    const wmtest::ProgramResult many = lattica({"batch-embed", "--key", "99", "--jobs", jobs, src(), dst()});
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.err, one.err);
    EXPECT_EQ(folderBytes(dst()), embedded);
  }
  // Detection runs over the marked outputs and then over the sources, which include the refused
  // and the broken world. The log lands in the checked folder itself, so comparing the folder's
  // bytes compares the logs as well.
  for (const std::string& folder : {dst(), src()}) {
    SCOPED_TRACE(folder);
    const wmtest::ProgramResult d1 = lattica({"batch-detect", "--key", "99", "--json", "--jobs", "1", folder});
    const auto logs = folderBytes(folder);
    const wmtest::ProgramResult d3 = lattica({"batch-detect", "--key", "99", "--json", "--jobs", "3", folder});
    EXPECT_EQ(d3.status, d1.status);
    EXPECT_EQ(d3.out, d1.out);
    EXPECT_EQ(folderBytes(folder), logs);
  }
  EXPECT_NE(readFile((dir / "dst" / "detect_log.txt").string()).find("Modela.wrl Parced OK IndexFaceSet0 Watermark Found"),
            std::string::npos);
}

// For each command, one batch over the folder gives the reference. Its log is then deleted, the
// same work is done one file at a time with a part for each, and merge-logs must bring back the
// log, the messages and the status.
TEST_F(LatticaJobs, MergedPartsAreTheBatchLog) {
  struct Mode {
    std::string command, logFolder, log;
    std::vector<std::string> tail;
  } modes[] = {{"batch-detect", src(), "detect_log.txt", {src()}},
               {"batch-embed", dst(), "embed_log.txt", {src(), dst()}}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.command);
    std::vector<std::string> batch = {m.command, "--key", "12", "--json"};
    batch.insert(batch.end(), m.tail.begin(), m.tail.end());
    const wmtest::ProgramResult whole = lattica(batch);
    const std::string log = readFile((fs::path(m.logFolder) / m.log).string());
    const auto outputs = folderBytes(dst());
    // With the batch's log gone, the later checks can tell that the per-file runs write no shared
    // log and that the merge creates it.
    fs::remove(fs::path(m.logFolder) / m.log);
    // Only batch-embed fills dst, so only then must the worlds be made anew. In the detect round,
    // which comes first, dst is empty both times.
    if (m.command == "batch-embed") {
      fs::remove_all(dst());
      fs::create_directories(dst());
    }
    fs::remove_all(parts());
    fs::create_directories(parts());
    std::vector<std::string> merge = {"merge-logs", "--json"};
    std::vector<std::string> names = worlds();
    // The parts are made and merged in the reverse of the folder's listing, so the batch's log
    // order has to come from the merge and not from the order of the runs.
    std::reverse(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string part = parts() + "/" + name + ".part";
      std::vector<std::string> one = {m.command, "--key", "12", "-q", "--file", name, "--log-part", part};
      one.insert(one.end(), m.tail.begin(), m.tail.end());
      const wmtest::ProgramResult r = lattica(one);
      // A per-file run is expected to end with 0 even for d.wrl and e.wrl, which fail, and for
      // worlds without a mark. The verdict over the whole folder shows up only in the status of
      // the merge.
      EXPECT_EQ(r.status, 0) << name << r.err;
      merge.push_back(part);
    }
    EXPECT_FALSE(fs::exists(fs::path(m.logFolder) / m.log));
    const wmtest::ProgramResult merged = lattica(merge);
    EXPECT_EQ(merged.status, whole.status);
    EXPECT_EQ(merged.out, whole.out);
    EXPECT_EQ(merged.err, whole.err);
    EXPECT_EQ(readFile((fs::path(m.logFolder) / m.log).string()), log);
    EXPECT_EQ(folderBytes(dst()), outputs);
  }
  // A world given in place of a part is a failure to read input, status 3, whereas the wrong
  // arguments below are usage errors, status 2: --file without --log-part, a job count that is no
  // number, and a file the folder does not hold.
  const wmtest::ProgramResult stranger = lattica({"merge-logs", (dir / "src" / "a.wrl").string()});
  EXPECT_EQ(stranger.status, 3);
  EXPECT_NE(stranger.err.find("is not a part written by a lattica batch"), std::string::npos);
  EXPECT_EQ(lattica({"batch-detect", "--key", "1", "--file", "a.wrl", src()}).status, 2);
  EXPECT_EQ(lattica({"batch-detect", "--key", "1", "--jobs", "x", src()}).status, 2);
  EXPECT_EQ(lattica({"batch-detect", "--key", "1", "--file", "zz.wrl", "--log-part", parts() + "/z", src()}).status, 2);
}

TEST_F(LatticaJobs, GnuParallelRunsThePerFileTasks) {
  const std::string parallel = wmtest::programOnPath("parallel");
  if (parallel.empty()) GTEST_SKIP() << "GNU parallel is not installed";
  const wmtest::ProgramResult whole = lattica({"batch-embed", "--key", "21", "-q", src(), dst()});
  const auto outputs = folderBytes(dst());
  fs::remove_all(dst());
  fs::create_directories(dst());
  fs::create_directories(parts());
  // GNU parallel replaces {} with one name from the list after ":::", so a.wrl gets the part
  // a.wrl.part. The option --will-cite keeps its citation notice out of the output, and -j 3 runs
  // up to three tasks at once.
  std::vector<std::string> argv = {parallel, "--will-cite", "-j", "3", LATTICA_PROGRAM, "batch-embed", "--key", "21",
                                   "-q", "--file", "{}", "--log-part", parts() + "/{}.part", src(), dst(), ":::"};
  for (const std::string& name : worlds()) argv.push_back(name);
  const wmtest::ProgramResult tasks = wmtest::runProgram(argv);
  // GNU parallel's own status is not 0 when a task fails, so this one check covers every per-file
  // run.
  ASSERT_EQ(tasks.status, 0) << tasks.err;
  std::vector<std::string> merge = {"merge-logs", "-q"};
  for (const auto& entry : fs::directory_iterator(parts())) merge.push_back(entry.path().string());
  EXPECT_EQ(lattica(merge).status, whole.status);
  EXPECT_EQ(folderBytes(dst()), outputs);
}

// Ctrl-C between worlds: the run ends with 130 and its log holds the worlds
// done so far, in order, as a run that went on would.
TEST_F(LatticaJobs, InterruptedRunsExit130WithALogPrefix) {
  // Sixteen terrains of 150 x 140 = 21000 points and more give the run enough work to be caught
  // halfway. The numbers run from 10 to 25, so all have two digits and sort by name as they do by
  // value.
  for (int i = 0; i < 16; ++i)
    writeFile(dir / "src" / ("t" + std::to_string(10 + i) + ".wrl"),
              fixtures::worldText({fixtures::bumpyTerrain(150 + i, 140)}));
  const fs::path log = dir / "src" / "detect_log.txt";
  ASSERT_EQ(lattica({"batch-detect", "--key", "3", "--jobs", "1", src()}).status, 1);  // nothing marked
  const std::string whole = readFile(log.string());
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    fs::remove(log);
    std::vector<std::string> words = {LATTICA_PROGRAM, "batch-detect", "--key", "3", "--jobs", jobs, src()};
    std::vector<char*> argv;
    // The pointers lead into the strings of words, which must stay alive and unchanged until the
    // spawn. The list has to end with a null pointer.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The process is started directly because the test needs its pid while it still runs.
    ASSERT_EQ(posix_spawn(&pid, LATTICA_PROGRAM, nullptr, nullptr, argv.data(), environ), 0);
    // Interrupt once the first world is in the log.
    auto lines = [&] {
      const std::string text = readFile(log.string());
      return std::count(text.begin(), text.end(), '\n');
    };
    // Two line ends mean the key line and the first world's line. The wait gives up after 20000
    // rounds of at least 1 ms, about 20 seconds, and the signal is sent either way.
    for (int wait = 0; wait < 20000 && lines() < 2; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The program must catch the signal and exit by itself; a process killed by SIGINT would fail
    // here. The 130 is the shell's custom of 128 plus the signal number 2.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::string part = readFile(log.string());
    // A shorter log proves that the run was really cut off, and the next check that what it holds
    // is the exact beginning of the full log.
    EXPECT_LT(part.size(), whole.size());
    EXPECT_EQ(whole.compare(0, part.size(), part), 0) << part;
  }
}

}  // namespace
}  // namespace lattica::apptest

// Batch runs on several workers, per-file runs merged with merge-logs, and
// GNU parallel driving per-file runs: every way gives the outputs, the logs
// and the lines of one worker over the whole folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "image_engine/formats.h"
#include "image_engine/sample_image.h"
#include "pictora_process.h"
#include "testing/files.h"
#include "testing/run_program.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using pictora_test::runPictoraProcess;

// Every file of a folder (not below it) with its size and a hash of its
// bytes, short enough to show when two folders differ.
std::map<std::string, std::string> folderBytes(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) {
      const std::string bytes = wmtest::readFile(entry.path().string());
      files[entry.path().filename().string()] =
          std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>()(bytes));
    }
  return files;
}

class BatchJobs : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(src());
    fs::create_directories(dst());
    // Colour and grey, TIFF and JPEG, sizes that take different times, a
    // corrupt file, and a.tif / a.jpg that both want dst/a.tif.
    picture("a.tif", 300, 320, true, 1);
    picture("a.jpg", 260, 280, false, 2);
    picture("b.tif", 520, 540, true, 3);
    picture("c.tif", 200, 220, false, 4);
    picture("d.jpg", 280, 260, true, 5);
    picture("e.tga", 240, 250, true, 6);
    wmtest::writeFile(src() + "/broken.tga", "not a picture");
    picture("f.tga", 210, 230, false, 7);
  }
  void picture(const std::string& name, int rows, int columns, bool colour, uint32_t seed) {
    image_engine::Image image;
    ASSERT_EQ(image_engine::makeSampleImage(image, rows, columns, colour, seed), 0);
    ASSERT_EQ(image_engine::saveImage(src() + "/" + name, image, image_engine::defaultSaveOptions(colour)), 0) << name;
  }
  std::string src() const { return m_dir.file("src"); }
  std::string dst() const { return m_dir.file("dst"); }
  std::string parts() const { return m_dir.file("parts"); }
  void emptyDestination() {
    fs::remove_all(dst());
    fs::create_directories(dst());
  }
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& entry : fs::directory_iterator(src()))
      if (entry.path().extension() != ".log") n.push_back(entry.path().filename().string());
    return n;
  }

  wmtest::ScratchDir m_dir{"pictora_jobs"};
};

TEST_F(BatchJobs, AnyNumberOfJobsGivesTheOutputsAndLogsOfOne) {
  const std::string embed = "batch embed --key 777 " + src() + " " + dst();
  const wmtest::ProgramResult one = runPictoraProcess(embed + " --jobs 1");
  EXPECT_EQ(one.status, 3) << one.err;  // the broken file and the second a.tif
  const auto oneFiles = folderBytes(dst());
  ASSERT_TRUE(oneFiles.count("error.log"));
  EXPECT_NE(wmtest::readFile(dst() + "/error.log").find("Output name already written for another file"), std::string::npos);
  for (const char* jobs : {"4", "3"}) {
    SCOPED_TRACE(jobs);
    emptyDestination();
    const wmtest::ProgramResult many = runPictoraProcess(embed + " --jobs " + jobs);
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.err, one.err);
    EXPECT_EQ(folderBytes(dst()), oneFiles);
  }

  // Detection over the marked outputs and the sources.
  for (const std::string& folder : {dst(), src()}) {
    SCOPED_TRACE(folder);
    const std::string detect = "batch detect --key 777 " + folder;
    const wmtest::ProgramResult d1 = runPictoraProcess(detect + " --jobs 1");
    const auto logs = folderBytes(folder);
    ASSERT_TRUE(logs.count("detect.log"));
    const wmtest::ProgramResult d4 = runPictoraProcess(detect + " --jobs 4");
    EXPECT_EQ(d4.status, d1.status);
    EXPECT_EQ(d4.out, d1.out);
    EXPECT_EQ(folderBytes(folder), logs);
  }
  EXPECT_NE(wmtest::readFile(dst() + "/detect.log").find(" - a.tif\t\tWATERMARK DETECTED"), std::string::npos);
}

// Per-file runs, in any order and into any folder of parts, merge into the
// batch's logs; merge-logs prints the batch's lines and ends as it does.
// Independent runs cannot tell an output written by another file of the run
// from one that was there, so a.jpg (which would write a.tif too) is left out.
TEST_F(BatchJobs, MergedPartsAreTheBatchLogs) {
  fs::remove(src() + "/a.jpg");
  for (const char* mode : {"detect", "embed"}) {
    SCOPED_TRACE(mode);
    const bool embedding = std::string(mode) == "embed";
    const std::string tail = embedding ? src() + " " + dst() : src();
    const std::string logFolder = embedding ? dst() : src();
    const wmtest::ProgramResult batch = runPictoraProcess(std::string("batch ") + mode + " --key 5 -q --jobs 2 " + tail);
    const auto logs = folderBytes(logFolder);
    // Detection again, for the lines it prints (embedding would now meet its outputs).
    const wmtest::ProgramResult lines =
        embedding ? batch : runPictoraProcess(std::string("batch ") + mode + " --key 5 --jobs 2 " + tail);
    fs::remove(logFolder + "/detect.log");
    fs::remove(logFolder + "/error.log");
    fs::remove_all(parts());
    fs::create_directories(parts());
    std::vector<std::string> partFiles;
    if (embedding) emptyDestination();
    std::vector<std::string> order = names();
    std::reverse(order.begin(), order.end());
    for (const std::string& name : order) {
      const std::string part = parts() + "/" + name + ".part";
      const wmtest::ProgramResult r = runPictoraProcess(std::string("batch ") + mode + " --key 5 -q --file " + name +
                                                        " --log-part " + part + " " + tail);
      EXPECT_EQ(r.status, 0) << name << r.err;
      partFiles.push_back(part);
    }
    EXPECT_FALSE(fs::exists(logFolder + "/detect.log"));
    EXPECT_FALSE(fs::exists(logFolder + "/error.log"));
    std::string args = "merge-logs";
    for (const std::string& p : partFiles) args += " " + p;
    const wmtest::ProgramResult merged = runPictoraProcess(args);
    EXPECT_EQ(merged.status, batch.status);
    EXPECT_EQ(folderBytes(logFolder), logs);
    if (!embedding) {
      EXPECT_EQ(merged.out, lines.out.substr(lines.out.find('\n') + 1));  // all but "Detecting..."
    }
  }
  // Parts of different runs, a file that is no part, a folder's missing image.
  const wmtest::ProgramResult stranger = runPictoraProcess("merge-logs " + src() + "/a.tif");
  EXPECT_EQ(stranger.status, 3);
  EXPECT_NE(stranger.err.find("is not a part written by pictora batch --log-part"), std::string::npos);
  const wmtest::ProgramResult missing =
      runPictoraProcess("batch detect --file nothere.tif --log-part " + parts() + "/x.part " + src());
  EXPECT_EQ(missing.status, 3);
  EXPECT_NE(missing.err.find("nothere.tif is not an image of"), std::string::npos);
  EXPECT_EQ(runPictoraProcess("batch detect --file a.tif " + src()).status, 2);
  EXPECT_EQ(runPictoraProcess("batch detect --jobs 0 " + src()).status, 2);
}

TEST_F(BatchJobs, GnuParallelRunsThePerFileTasks) {
  const std::string parallel = wmtest::programOnPath("parallel");
  if (parallel.empty()) GTEST_SKIP() << "GNU parallel is not installed";
  const wmtest::ProgramResult batch = runPictoraProcess("batch detect --key 31 -q " + src());
  const auto logs = folderBytes(src());
  fs::remove(src() + "/detect.log");
  fs::remove(src() + "/error.log");
  fs::create_directories(parts());
  std::vector<std::string> argv = {parallel, "--will-cite", "-j", "3", PICTORA_EXE, "batch", "detect", "--key", "31",
                                   "-q", "--file", "{}", "--log-part", parts() + "/{}.part", src(), ":::"};
  for (const std::string& name : names()) argv.push_back(name);
  const wmtest::ProgramResult tasks = wmtest::runProgram(argv);
  ASSERT_EQ(tasks.status, 0) << tasks.err;
  std::vector<std::string> merge = {PICTORA_EXE, "merge-logs", "-q"};
  for (const auto& entry : fs::directory_iterator(parts())) merge.push_back(entry.path().string());
  EXPECT_EQ(wmtest::runProgram(merge).status, batch.status);
  EXPECT_EQ(folderBytes(src()), logs);
}

// Ctrl-C between files: the run ends with 130 and its logs hold the files
// done so far, in order, as they would in a run that went on.
TEST_F(BatchJobs, InterruptedRunsExit130WithALogPrefix) {
  for (int i = 0; i < 14; ++i) picture("many" + std::to_string(10 + i) + ".tif", 400, 420, true, 20 + i);
  const wmtest::ProgramResult whole = runPictoraProcess("batch detect --key 8 --jobs 1 " + src());
  const std::string wholeLog = wmtest::readFile(src() + "/detect.log");
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> words = {PICTORA_EXE, "batch", "detect", "--key", "8", "--jobs", jobs, src()};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, PICTORA_EXE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // Interrupt once the first file is reported.
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while (text.find("[1/") == std::string::npos && (n = ::read(out[0], buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(n));
    ::kill(pid, SIGINT);
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130) << text;
    const std::string log = wmtest::readFile(src() + "/detect.log");
    EXPECT_LT(log.size(), wholeLog.size());
    EXPECT_EQ(wholeLog.compare(0, log.size(), log), 0) << log;
  }
  EXPECT_EQ(whole.status, 3);  // broken.tga
}

}  // namespace

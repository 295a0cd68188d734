/*
 * Exercises the scratch-folder, whole-file and program-running helpers on the real file system and
 * with real programs such as /bin/sh.
 */
#include "testing/files.h"
#include "testing/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(Testing, ScratchDirHoldsFilesAndIsRemovedEvenWhenReadOnly) {
  std::string kept;
  {
    // The inner block ends the folder's life, while kept still holds its path for the check
    // afterwards.
    wmtest::ScratchDir dir("wmtest_self");
    ASSERT_FALSE(dir.path().empty());
    kept = dir.path();
    // The explicit length 3 keeps the zero byte; without it the string would stop after "x".
    ASSERT_TRUE(wmtest::writeFile(dir.file("a.bin"), std::string("x\0y", 3)));
    EXPECT_EQ(wmtest::readFile(dir.file("a.bin")), std::string("x\0y", 3));
    std::filesystem::create_directory(dir.file("ro"));
    std::filesystem::permissions(dir.file("ro"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
  EXPECT_EQ(wmtest::readFile("/no/such/file"), "");
}

TEST(Testing, RunProgramCapturesBothStreamsStatusAndInput) {
  // cat ends only at end of input, so this also shows that the runner closes the child's stdin.
  auto r = wmtest::runProgram({"/bin/sh", "-c", "cat; echo oops >&2; exit 3"}, "", "hello");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "hello");
  EXPECT_EQ(r.err, "oops\n");
  // Large output on both streams must not stall.
  auto big = wmtest::runProgram({"/bin/sh", "-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"});
  // 300,000 bytes exceed the usual 64 KiB pipe buffer on Linux, so reading one stream to its end
  // before the other would hang.
  EXPECT_EQ(big.out.size(), 300000u);
  EXPECT_EQ(big.err.size(), 300000u);
  auto here = wmtest::runProgram({"/bin/pwd"}, "/tmp");
  EXPECT_EQ(here.out, "/tmp\n");
  EXPECT_EQ(wmtest::runProgram({"/no/such/program"}).status, -1);
  EXPECT_EQ(wmtest::runProgram({"/bin/sh", "-c", "kill -9 $$"}).status, 128 + 9);
}

TEST(Testing, ProgramOnPathGivesARunnablePathOrNothing) {
  const std::string sh = wmtest::programOnPath("sh");
  ASSERT_FALSE(sh.empty());
  EXPECT_EQ(wmtest::runProgram({sh, "-c", "echo found"}).out, "found\n");
  EXPECT_EQ(wmtest::programOnPath("no-such-program-of-this-suite"), "");
}

}  // namespace

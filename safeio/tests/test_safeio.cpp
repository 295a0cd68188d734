/*
 * Checks the file identity functions and ScratchFile against real links and files in a temporary
 * folder. The fixture builds one file with a symbolic and a hard link to it, plus an unrelated
 * file and a subfolder, and removes them all after each test.
 */
#include "safeio/safeio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

class SafeIo : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X characters in place, so this must be a writable array.
    char templ[] = "/tmp/safeio_test_XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir = templ;
    fs::create_directory(dir / "sub");
    std::ofstream(dir / "a.wav") << "input";
    std::ofstream(dir / "b.wav") << "other";
    fs::create_symlink(dir / "a.wav", dir / "link.wav");
    fs::create_hard_link(dir / "a.wav", dir / "hard.wav");
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string p(const char* rel) const { return (dir / rel).string(); }
  fs::path dir;
};

TEST_F(SafeIo, SameFileThroughEverySpelling) {
  struct Case {
    const char* other;
    bool same;
  } cases[] = {
      {"a.wav", true},          {"./a.wav", true},      {"sub/../a.wav", true},
      {"link.wav", true},       {"hard.wav", true},     {"b.wav", false},
      {"missing.wav", false},   {"sub", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.other);
    EXPECT_EQ(safeio::sameFile(p("a.wav"), p(c.other)), c.same);
  }
  // Neither exists yet: the paths themselves decide.
  EXPECT_TRUE(safeio::sameFile(p("new.wav"), p("sub/../new.wav")));
  // With neither file present there is no inode to compare, so only the names can tell them apart.
  EXPECT_FALSE(safeio::sameFile(p("new.wav"), p("new2.wav")));
  EXPECT_FALSE(safeio::sameFile("", p("a.wav")));
}

TEST_F(SafeIo, FileIdentityAgreesWithSameFile) {
  // Every pair is tried in both orders and with itself. The subfolder belongs here because
  // directories have an identity as well.
  const char* names[] = {"a.wav", "./a.wav", "sub/../a.wav", "link.wav", "hard.wav", "b.wav", "sub"};
  for (const char* x : names) {
    for (const char* y : names) {
      SCOPED_TRACE(std::string(x) + " / " + y);
      EXPECT_FALSE(safeio::fileIdentity(p(x)).empty());
      EXPECT_EQ(safeio::fileIdentity(p(x)) == safeio::fileIdentity(p(y)), safeio::sameFile(p(x), p(y)));
    }
  }
  EXPECT_TRUE(safeio::fileIdentity(p("missing.wav")).empty());
  EXPECT_TRUE(safeio::fileIdentity("").empty());
}

TEST_F(SafeIo, ScratchFileCommitsByRenameAndLeavesNoLitter) {
  // A neighbour with a likely temporary name must survive the save.
  std::ofstream(dir / "out.wrl.saving") << "user data";
  {
    // The inner scope runs the destructor after commit, which must not delete the renamed file.
    safeio::ScratchFile scratch(p("out.wrl"));
    ASSERT_TRUE(scratch.ok());
    EXPECT_NE(scratch.path(), p("out.wrl.saving"));
    std::fputs("new", scratch.file());
    ASSERT_TRUE(scratch.commit());
  }
  std::ifstream in(dir / "out.wrl");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
  std::ifstream user(dir / "out.wrl.saving");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(user), {}), "user data");
  int entries = 0;
  // Scratch names start with a dot and the fixture creates no such name, so a match would be a
  // leftover.
  for (auto& e : fs::directory_iterator(dir)) entries += e.path().filename().string()[0] == '.';
  EXPECT_EQ(entries, 0);
}

TEST_F(SafeIo, AbandonedScratchFileLeavesTargetUntouched) {
  {
    safeio::ScratchFile scratch(p("b.wav"));
    ASSERT_TRUE(scratch.ok());
    // Leaving the scope without commit discards the data.
    std::fputs("half", scratch.file());
  }
  std::ifstream in(dir / "b.wav");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "other");
  EXPECT_FALSE(safeio::ScratchFile(p("no/such/folder/x.wrl")).ok());
}

}  // namespace

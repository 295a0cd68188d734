// The outcomes every subcommand reports the same way, seen from a script:
// the exit status, what lands on stdout and that a failure is one line on
// stderr.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/run_program.h"

namespace {

namespace fs = std::filesystem;

// Starts the built program once for each table row and compares its exit status, stdout and stderr
// with what the row expects. The fixture first makes a plain picture, a marked one and some
// undecodable files in a scratch folder, and rows name them as "@" words that run() turns into
// paths there. A separate test, outside the fixture, starts the program with no arguments after
// taking the display variables out of the environment, and puts them back afterwards.
struct Expectation {
  const char* name;
  std::vector<std::string> args;  ///< after the program; "@" + name is a scratch file
  int status;
  const char* out;  ///< text stdout contains ("" for none)
  bool errLine;     ///< exactly one line on stderr (otherwise none)
};

class ExitStatuses : public ::testing::Test {
protected:
  void SetUp() override {
    // The sample has to be made before embed can read it. Key 4242 is the one the "found" rows ask
    // for; the "not found" rows ask for its neighbour 4243.
    ASSERT_EQ(run({"sample", "--rows", "256", "--columns", "256", file("plain.tif")}).status, 0);
    ASSERT_EQ(run({"embed", "--key", "4242", file("plain.tif"), file("marked.tif")}).status, 0);
    // A folder where both pictures fail to decode, which gives the batch rows status 3 and the
    // "failed":2 count.
    fs::create_directories(file("broken"));
    wmtest::writeFile(file("broken/a.tif"), "not a picture");
    wmtest::writeFile(file("broken/b.jpg"), "nor this");
    // The start of a little-endian TIFF signature and nothing after it, so the file can be opened
    // but not decoded.
    wmtest::writeFile(file("garbage.tif"), "II*");
  }
  std::string file(const std::string& name) const { return m_dir.file(name); }
  // Takes the words by value because it rewrites them: "@marked.tif" becomes the scratch path of
  // marked.tif, while the table row keeps its "@" word.
  wmtest::ProgramResult run(std::vector<std::string> args) const {
    for (std::string& a : args)
      if (!a.empty() && a[0] == '@') a = file(a.substr(1));
    args.insert(args.begin(), PICTORA_EXE);
    return wmtest::runProgram(args, m_dir.path());
  }

  wmtest::ScratchDir m_dir{"pictora_status"};
};

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1.
size_t lines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

TEST_F(ExitStatuses, EveryOutcomeHasItsStatus) {
  // Kept in a named variable because the version rows hold its c_str() pointer until the loop
  // below has finished.
  const std::string version = std::string("pictora ") + PICTORA_VERSION_TEXT + "\n";
  const Expectation table[] = {
      {"help", {"--help"}, 0, "usage: pictora", false},
      {"subcommand help", {"detect", "--help"}, 0, "usage: pictora detect", false},
      {"version", {"--version"}, 0, version.c_str(), false},
      {"subcommand version", {"embed", "--version"}, 0, version.c_str(), false},
      {"unknown option", {"detect", "--bogus", "@marked.tif"}, 2, "", true},
      {"missing value", {"detect", "@marked.tif", "--key"}, 2, "", true},
      {"malformed number", {"detect", "--key", "12abc", "@marked.tif"}, 2, "", true},
      {"out of range", {"embed", "--level", "9", "@plain.tif", "@out.tif"}, 2, "", true},
      {"unreadable input", {"detect", "@missing.tif"}, 3, "", true},
      {"corrupt input", {"embed", "@garbage.tif", "@out.tif"}, 3, "", true},
      {"unreadable input, json", {"detect", "--json", "@missing.tif"}, 3, "\"found\":false,\"error\":-1000,", true},
      {"found", {"detect", "--key", "4242", "@marked.tif"}, 0, "Watermark detected.", false},
      {"found, json", {"detect", "--key", "4242", "--json", "@marked.tif"}, 0, "\"found\":true", false},
      {"not found", {"detect", "--key", "4243", "@marked.tif"}, 1, "Watermark NOT detected.", false},
      {"not found, json", {"detect", "--key", "4243", "--json", "@marked.tif"}, 1, "\"found\":false", false},
      {"not found, quiet", {"detect", "--key", "4243", "-q", "@marked.tif"}, 1, "", false},
      {"embedded, json", {"embed", "--json", "@plain.tif", "@out2.tif"}, 0, "\"error\":0,", false},
      {"batch all failed", {"batch", "detect", "-q", "@broken"}, 3, "", true},
      {"batch all failed, json", {"batch", "detect", "--json", "@broken"}, 3, "\"failed\":2", true},
  };
  for (const Expectation& e : table) {
    SCOPED_TRACE(e.name);
    const wmtest::ProgramResult r = run(e.args);
    EXPECT_EQ(r.status, e.status) << r.out << r.err;
    // An empty expectation means stdout must be empty. It needs its own branch, since find("")
    // succeeds on any text.
    if (*e.out != '\0') EXPECT_NE(r.out.find(e.out), std::string::npos) << r.out;
    else EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines(r.err), e.errLine ? 1u : 0u) << r.err;
    // --json: exactly one object on stdout, whatever the outcome.
    bool json = false;
    for (const std::string& a : e.args) json = json || a == "--json";
    // The closing brace before the final newline, together with a count of one newline, shows that
    // the object takes a single line.
    if (json) {
      EXPECT_EQ(r.out.front(), '{') << r.out;
      EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n") << r.out;
      EXPECT_EQ(lines(r.out), 1u);
    }
  }
}

}  // namespace

namespace {

// Without a subcommand and without a display the program says which
// subcommands work instead (read from the window's module where the window
// is built) and ends with the usage status.
TEST(WithoutSubcommand, NoDisplayNamesTheSubcommands) {
  // The values are copied because unsetenv may invalidate what getenv returned. Afterwards the
  // pointers serve just as null tests, so a variable that was unset stays unset instead of coming
  // back empty.
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const std::string savedDisplay = display ? display : "", savedWayland = wayland ? wayland : "";
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  const wmtest::ProgramResult r = wmtest::runProgram({PICTORA_EXE});
  if (display) ::setenv("DISPLAY", savedDisplay.c_str(), 1);
  if (wayland) ::setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("embed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("detect"), std::string::npos) << r.err;
}

}  // namespace

// The program as scripts see it: exit statuses, the one stderr line, --json
// and --quiet, run as a separate process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "testing/run_program.h"

namespace {

namespace fs = std::filesystem;
using lattica::apptest::operator/;

struct Case {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* inOut;  // expected on stdout ("" for nothing to check)
  const char* inErr;  // expected on stderr ("" for nothing to check)
};

}  // namespace

// Without arguments the program opens its window when it has one; with no
// display to open it on (as here) it names the subcommands instead.
#ifdef LATTICA_WINDOW_BUILT
constexpr const char* kNoArgumentsText = "use a subcommand";
#else
constexpr const char* kNoArgumentsText = "usage:";
#endif

TEST(LatticaConvention, ExitStatusesAndMessages) {
  lattica::apptest::TempDir dir;
  const std::string world = (dir / "in.wrl").string();
  const std::string marked = (dir / "marked.wrl").string();
  lattica::apptest::writeFile(world, lattica::apptest::ellipsoidWorld());
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "dst" / "a.wrl" / "x");  // a folder where the output would go
  lattica::apptest::writeFile(dir / "src" / "a.wrl", lattica::apptest::ellipsoidWorld());
  const std::string program = LATTICA_PROGRAM;
  ASSERT_EQ(wmtest::runProgram({program, "embed", "--key", "4242", world, marked}).status, 0);
  // Folders for batch detection: one marked world beside an unmarked one,
  // only unmarked worlds, only unreadable ones, none at all.
  for (const char* sub : {"marked", "unreadable", "empty"}) fs::create_directories(dir / sub);
  fs::copy_file(marked, dir / "marked" / "m.wrl");
  lattica::apptest::writeFile(dir / "marked" / "plain.wrl", lattica::apptest::ellipsoidWorld());
  lattica::apptest::writeFile(dir / "unreadable" / "b.wrl", lattica::apptest::brokenWorld());
  const std::string markedDir = (dir / "marked").string();

  const Case cases[] = {
      {"help", {"--help"}, 0, "usage:", ""},
      {"subcommand help", {"detect", "--help"}, 0, "lattica detect", ""},
      {"version", {"--version"}, 0, "lattica ", ""},
      {"no arguments", {}, 2, "", kNoArgumentsText},
      {"unknown option", {"detect", "--key", "1", "--bogus", world}, 2, "", "unknown option --bogus"},
      {"missing value", {"detect", world, "--key"}, 2, "", "needs a value"},
      {"malformed number", {"detect", "--key", "1", "--threshold", "x", world}, 2, "", "invalid threshold"},
      {"out of range", {"embed", "--key", "1", "--level", "9", world, marked + "2"}, 2, "", "2 to 6"},
      {"unreadable input", {"detect", "--key", "1", (dir / "missing.wrl").string()}, 3, "", "Loading Error (0)"},
      {"unreadable input json", {"stats", "--json", (dir / "missing.wrl").string()}, 3, "\"error\":0", ""},
      {"found", {"detect", "--key", "4242", marked}, 0, "found, error 0", ""},
      {"found json", {"detect", "--json", "--key", "4242", marked}, 0, "\"found\":true", ""},
      {"not found", {"detect", "--key", "4243", marked}, 1, "not found", ""},
      {"not found json", {"detect", "--json", "-q", "--key", "4243", marked}, 1, "\"found\":false", ""},
      {"batch all failed", {"batch-embed", "--key", "5", (dir / "src").string(), (dir / "dst").string()}, 3, "",
       "no world was embedded"},
      {"batch all failed json",
       {"batch-embed", "--json", "--key", "5", (dir / "src").string(), (dir / "dst").string()}, 3,
       "\"succeeded\":0", ""},
      {"batch detection found", {"batch-detect", "--key", "4242", markedDir}, 0, "checked 2 of 2 worlds", ""},
      {"batch detection found json", {"batch-detect", "--json", "--key", "4242", markedDir}, 0,
       "\"found_worlds\":1", ""},
      {"batch detection not found", {"batch-detect", "--key", "4243", markedDir}, 1, "checked 2 of 2 worlds", ""},
      {"batch detection not found json", {"batch-detect", "--json", "-q", "--key", "4243", markedDir}, 1,
       "\"found\":false", ""},
      {"batch detection of an empty folder", {"batch-detect", "--key", "4242", (dir / "empty").string()}, 1,
       "checked 0 of 0 worlds", ""},
      {"batch detection read nothing", {"batch-detect", "--key", "4242", (dir / "unreadable").string()}, 3, "",
       "no world could be read"},
      {"engine failure", {"embed", "--key", "5", lattica::apptest::writeFile(dir / "small.wrl",
                                                                             lattica::apptest::smallWorld())
                                                      ? (dir / "small.wrl").string()
                                                      : "",
                          (dir / "small-out.wrl").string()},
       3, "", "ERROR NUMBER :1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No display for the program, even when the test itself has one:
    // without arguments it would otherwise open its window and wait.
    std::vector<std::string> argv{"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                  program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = wmtest::runProgram(argv, dir.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    // A single-world failure says why in one line on stderr.
    if ((c.status == 2 || c.status == 3) && !c.args.empty() && c.args[0].rfind("batch", 0) != 0) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

TEST(LatticaConvention, QuietPrintsNothingButTheJsonObject) {
  lattica::apptest::TempDir dir;
  const std::string world = (dir / "in.wrl").string();
  lattica::apptest::writeFile(world, lattica::apptest::ellipsoidWorld());
  const std::string program = LATTICA_PROGRAM;
  const auto quiet = wmtest::runProgram({program, "-q", "embed", "--key", "7", world, (dir / "o.wrl").string()});
  // -q before the subcommand is not an option of the program.
  EXPECT_EQ(quiet.status, 2);
  const auto embedQuiet = wmtest::runProgram({program, "embed", "-q", "--key", "7", world, (dir / "o.wrl").string()});
  EXPECT_EQ(embedQuiet.status, 0) << embedQuiet.err;
  EXPECT_EQ(embedQuiet.out, "");
  const auto json = wmtest::runProgram({program, "stats", "--json", "--quiet", world});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out.rfind("{\"file\":", 0), 0u) << json.out;
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1);
}

// One table across the four programs: the same situation ends with the same
// exit status whichever medium a script works on.
#include "testing/files.h"
#include "testing/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// One program's row in the table. prepare1 and prepare2 are complete command lines, because the
// input may come from another tool, as with lattica's MAKE_WORLD_EXE. The other lists hold
// arguments only, and run() puts exe in front of them.
struct Program {
  std::string name, exe;
  Args prepare1, prepare2;    // make an unmarked input and a marked copy (run in the scratch folder)
  Args detectMarked, detectUnmarked, detectMissing;
  Args usageError;
};

// File names are relative, so every command must run with the scratch folder as its working
// directory. The usage errors differ on purpose across the rows: a key that is not a number, a
// level of 9, an unknown option and an option without its value.
std::vector<Program> programs() {
  return {
      {"pictora", PICTORA_EXE,
       {PICTORA_EXE, "sample", "--rows", "256", "--columns", "256", "plain.tif"},
       {PICTORA_EXE, "embed", "--key", "4242", "plain.tif", "marked.tif"},
       {"detect", "--key", "4242", "marked.tif"},
       {"detect", "--key", "4242", "plain.tif"},
       {"detect", "--key", "4242", "missing.tif"},
       {"detect", "--key", "seven", "marked.tif"}},
      {"sonidra", SONIDRA_EXE,
       {SONIDRA_EXE, "sample", "--seconds", "8", "plain.wav"},
       {SONIDRA_EXE, "cast", "--key", "4242", "plain.wav", "marked.wav"},
       {"find", "--key", "4242", "marked.wav"},
       {"find", "--key", "4242", "plain.wav"},
       {"find", "--key", "4242", "missing.wav"},
       {"find", "--key", "4242", "--level", "9", "marked.wav"}},
      {"lattica", LATTICA_EXE,
       {MAKE_WORLD_EXE, "ellipsoid", "plain.wrl"},
       {LATTICA_EXE, "embed", "--key", "4242", "plain.wrl", "marked.wrl"},
       {"detect", "--key", "4242", "marked.wrl"},
       {"detect", "--key", "4242", "plain.wrl"},
       {"detect", "--key", "4242", "missing.wrl"},
       {"detect", "--no-such-option", "marked.wrl"}},
      {"cinetra", CINETRA_EXE,
       {CINETRA_EXE, "sample", "--width", "176", "--height", "144", "--frames", "12", "plain.Y"},
       {CINETRA_EXE, "cast", "--key", "123456789", "--width", "176", "--height", "144", "plain", "marked.Y"},
       {"detect", "--key", "123456789", "--width", "176", "--height", "144", "marked"},
       {"detect", "--key", "123456789", "--width", "176", "--height", "144", "plain"},
       {"detect", "--key", "123456789", "--width", "176", "--height", "144", "missing.mpg"},
       {"detect", "--key"}},
  };
}

wmtest::ProgramResult run(const Program& p, const Args& args, const std::string& dir) {
  Args argv{p.exe};
  argv.insert(argv.end(), args.begin(), args.end());
  return wmtest::runProgram(argv, dir);
}

TEST(CliConvention, EveryProgramEndsAlike) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.name);
    wmtest::ScratchDir dir("cli_convention");
    ASSERT_FALSE(dir.path().empty());
    // The order matters: prepare2 reads the file that prepare1 wrote. A failed step stops the test
    // here, since the detection rows would have nothing valid to work on.
    for (const Args* prep : {&p.prepare1, &p.prepare2}) {
      auto r = wmtest::runProgram(*prep, dir.path());
      ASSERT_EQ(r.status, 0) << (*prep)[1] << ": " << r.err;
    }
    // Finding no mark is an answer with its own status 1, not a failure. Just the two failures, 2
    // for usage and 3 for unreadable input, must also explain themselves on standard error.
    struct Row {
      const char* situation;
      Args args;
      int status;
      bool oneLineOnStderr;
    } rows[] = {
        {"help", {"--help"}, 0, false},
        {"version", {"--version"}, 0, false},
        {"mark found", p.detectMarked, 0, false},
        {"no mark", p.detectUnmarked, 1, false},
        {"usage error", p.usageError, 2, true},
        {"unreadable input", p.detectMissing, 3, true},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.situation);
      auto r = run(p, row.args, dir.path());
      EXPECT_EQ(r.status, row.status) << r.out << r.err;
      if (row.oneLineOnStderr) {
        // This check has to come first: for an empty string both find() and size() - 1 give npos,
        // so the comparison below would pass.
        ASSERT_FALSE(r.err.empty());
        // The first newline must be the last character, which means exactly one line: "oops\n" has
        // size 5 and its newline at 4.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      }
      if (std::string(row.situation) == "version") {
        EXPECT_EQ(r.out, p.name + " " + SUITE_VERSION + "\n");
      }
    }
  }
}

TEST(CliConvention, JsonFailuresStillPrintOneObjectWithTheSharedKeys) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.name);
    wmtest::ScratchDir dir("cli_convention");
    // No prepare step runs here, so the scratch folder stays empty and the named input cannot
    // exist.
    Args args = p.detectMissing;
    // Position 1 is just behind the subcommand, giving "detect --json --key ...". This needs
    // detectMissing to start with its subcommand, as it does in each row.
    args.insert(args.begin() + 1, "--json");
    auto r = run(p, args, dir.path());
    EXPECT_EQ(r.status, 3);
    // front() on an empty string is undefined, so an empty output must stop the test before the
    // checks below.
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.front(), '{');
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
    EXPECT_NE(r.out.find("\"error\":"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"message\":"), std::string::npos) << r.out;
  }
}

TEST(CliConvention, QuietPrintsNothingOnStandardOutput) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.name);
    wmtest::ScratchDir dir("cli_convention");
    Args args = p.detectMissing;
    // Quiet mode is tried on a failing run: the status must still be 3, so a script can tell what
    // happened without any output. Standard error is left unchecked.
    args.insert(args.begin() + 1, "-q");
    auto r = run(p, args, dir.path());
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace

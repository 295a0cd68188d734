/*
 * Checks the argument parser against a table of command lines, the number parsers at and beyond
 * their limits, and the exit codes. Each table row gets a fresh Args that knows the value option
 * "key" and the flag "verify", so no row sees what an earlier one stored.
 */
#include "cmdline/args.h"
#include "cmdline/exit_status.h"

#include <gtest/gtest.h>

namespace {

TEST(Args, ParsesOptionsFlagsAndPositionals) {
  struct Case {
    std::vector<std::string> argv;
    std::string error;  // empty: parses
    std::string key;    // value of --key after parsing
    std::vector<std::string> positional;
    bool json, quiet;
  } cases[] = {
      {{"--key", "7", "in", "out"}, "", "7", {"in", "out"}, false, false},
      {{"--key=7", "--json", "in"}, "", "7", {"in"}, true, false},
      {{"-q", "in"}, "", "", {"in"}, false, true},
      {{"--quiet", "--", "--json"}, "", "", {"--json"}, false, true},
      {{"-"}, "", "", {"-"}, false, false},
      {{"--key"}, "option --key needs a value", "", {}, false, false},
      {{"--json=1"}, "option --json takes no value", "", {}, false, false},
      {{"--nope"}, "unknown option --nope", "", {}, false, false},
      {{"-x"}, "unknown option -x", "", {}, false, false},
      {{"-5", "in"}, "", "", {"-5", "in"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    cmdline::Args args({"key"}, {"verify"});
    EXPECT_EQ(args.parse(c.argv), c.error);
    // parse() stops at the first problem, so after an expected error the stored values are not
    // compared.
    if (!c.error.empty()) continue;
    EXPECT_EQ(args.value("key"), c.key);
    EXPECT_EQ(args.positional(), c.positional);
    EXPECT_EQ(args.json(), c.json);
    EXPECT_EQ(args.quiet(), c.quiet);
  }
}

TEST(Args, NumbersAreWholeStringsInRange) {
  EXPECT_EQ(cmdline::parseInteger("42", 1, 100), 42);
  // The cases cover empty text, a leading space, trailing text, both sides of the range and a
  // number too large for 64 bits; "1e2" fails because integer parsing stops at the 'e'.
  for (const char* bad : {"", " 4", "4x", "0", "101", "99999999999999999999", "1e2"})
    EXPECT_FALSE(cmdline::parseInteger(bad, 1, 100)) << bad;
  EXPECT_DOUBLE_EQ(*cmdline::parseNumber("0.25", 0, 1), 0.25);
  // "nan" needs its own case, as comparing it with the bounds alone would not reject it.
  for (const char* bad : {"", "nan", "inf", "1.5", "-0.1", "0.2x"})
    EXPECT_FALSE(cmdline::parseNumber(bad, 0, 1)) << bad;
}

TEST(ExitStatus, ConventionValues) {
  EXPECT_EQ(cmdline::code(cmdline::ExitStatus::Ok), 0);
  EXPECT_EQ(cmdline::code(cmdline::ExitStatus::NotFound), 1);
  EXPECT_EQ(cmdline::code(cmdline::ExitStatus::Usage), 2);
  EXPECT_EQ(cmdline::code(cmdline::ExitStatus::Failed), 3);
  // 130 follows the shell convention of 128 plus the signal number, with SIGINT being 2.
  EXPECT_EQ(cmdline::code(cmdline::ExitStatus::Interrupted), 130);
}

}  // namespace

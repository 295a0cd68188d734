/*
 * Compares the exact text that the JSON helpers and the progress line produce, so a change in
 * escaping, spacing or member order fails a test. The progress test writes to a temporary file and
 * reads the bytes back, control sequences included.
 */
#include "cmdline/json.h"
#include "cmdline/progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

TEST(Json, StringsEscapeOnlyWhatJsonRequires) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\t\r\b\f", "\"\\n\\t\\r\\b\\f\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {"/", "\"/\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // Each byte outside valid UTF-8 becomes one replacement character.
      {"\xe9t\xe9", "\"\\ufffdt\\ufffd\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},              // overlong slash
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // surrogate
      {"\xe2\x82", "\"\\ufffd\\ufffd\""},              // truncated sequence
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    // Names the input in a failure, since one expectation serves every row of the table.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cmdline::jsonString(c.in), c.out);
  }
}

TEST(Json, NumbersRoundTripAndNonFiniteIsNull) {
  EXPECT_EQ(cmdline::jsonNumber(0.1), "0.1");
  EXPECT_EQ(cmdline::jsonNumber(-99), "-99");
  // The digits of 1/3 are not spelled out; parsing the text back to the same double shows that no
  // precision was lost.
  EXPECT_EQ(std::strtod(cmdline::jsonNumber(1.0 / 3).c_str(), nullptr), 1.0 / 3);
  EXPECT_EQ(cmdline::jsonNumber(std::nan("")), "null");
  EXPECT_EQ(cmdline::jsonNumber(std::numeric_limits<double>::infinity()), "null");
}

TEST(Json, ObjectKeepsOrderAndReplacesRepeatedKeys) {
  cmdline::JsonObject inner;
  inner.add("x", 1);
  cmdline::JsonObject o;
  // The second "found" replaces the value but keeps the first one's place, so false still comes
  // out ahead of "message".
  o.add("found", true).add("message", "ok").add("found", false).addNull("report");
  o.add("scores", std::vector<double>{0.5, -1}).add("inner", inner).add("names", std::vector<std::string>{"a"});
  EXPECT_EQ(o.str(),
            "{\"found\":false,\"message\":\"ok\",\"report\":null,\"scores\":[0.5,-1],\"inner\":{\"x\":1},"
            "\"names\":[\"a\"]}");
}

TEST(Progress, SilentUnlessATerminalAndDrawsInPlace) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    cmdline::Progress quiet("cast", true, f);  // a file is not a terminal
    quiet.update(1, 2);
  }
  // The inner scope has ended, so this covers the destructor of the quiet object too: it must not
  // write a clearing sequence either.
  EXPECT_EQ(std::ftell(f), 0);
  {
    cmdline::Progress p("cast", true, f);
    p.forceForTesting();
    // 1 of 4 gives 25 %. The carriage return goes back to the line start and ESC[K erases what a
    // longer earlier text left behind.
    p.update(1, 4, "frames");
  }
  std::rewind(f);
  char buf[128] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "\rcast: 1/4 (25 %) frames\033[K\r\033[K");
}

}  // namespace

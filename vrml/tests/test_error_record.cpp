// The error record of a failed load: the message kept, the line text, and
// the line numbers and tokens loads report.
#include <gtest/gtest.h>

#include <string>

#include "error_record.h"
#include "test_util.h"
#include "vrml/vrml.h"

using namespace vrml;
using namespace vrml::detail;

// These tests check how a failed parse becomes an ErrorRecord, first through its helpers and then
// through whole loads. The helper tests call errorMessageText, lineTextAt and fillErrorRecord with
// made-up input, while the load tests run vrmltest::parse and read the record back from the Scene.
// Both levels meet in the message "parse error", which the helper makes out of "syntax error" and
// which a failed load must report. Each test builds its own record or scene, so their order does
// not matter.
TEST(ErrorRecord, MessagesKept) {
  struct Case {
    const char* reported;
    const char* kept;
  };
  const Case cases[] = {
      {"syntax error", "parse error"},
      {"memory exhausted", "parser stack overflow"},
      {"parse error", "parse error"},
      {"parser stack overflow", "parser stack overflow"},
      {"input in flex scanner failed", "input in flex scanner failed"},
      {"out of dynamic memory in yy_create_buffer()", "out of dynamic memory in yy_create_buffer()"},
      {"Syntax error", "Syntax error"},  // only the parser's own spelling is renamed
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    EXPECT_EQ(errorMessageText(c.reported), c.kept);
  }
}

TEST(ErrorRecord, LineText) {
  struct Case {
    const char* name;
    // A std::string rather than a C string, because one row holds a NUL in the middle and has to
    // give its length of 5 explicitly.
    std::string text;
    size_t start;    // line start in text
    size_t end;      // text end
    long heldAt;     // -1: nothing held
    char held;
    std::string expected;
  };
  const Case cases[] = {
      {"first line", "abc\ndef\n", 0, 8, -1, 0, "abc"},
      {"second line", "abc\ndef\n", 4, 8, -1, 0, "def"},
      {"last line without newline", "abc\ndef", 4, 7, -1, 0, "def"},
      {"empty line", "abc\n\ndef", 4, 8, -1, 0, ""},
      {"at the end", "abc\n", 4, 4, -1, 0, ""},
      {"cut at the text end", "abcdef\n", 0, 3, -1, 0, "abc"},
      {"held character read back", std::string("ab\0d\n", 5), 0, 5, 2, 'c', "abcd"},
      {"held newline ends the line", "abcd\n", 0, 5, 2, '\n', "ab"},
      {"held character outside the line", "ab\ncd", 0, 5, 4, 'x', "ab"},
      {"carriage return is kept", "ab\r\ncd", 0, 6, -1, 0, "ab\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The offsets become pointers into one buffer, since lineTextAt matches the held position by
    // address. In "ab\0d\n" with 'c' held at offset 2, the NUL is read as 'c' and the result is
    // "abcd".
    const char* base = c.text.data();
    const char* heldAt = c.heldAt < 0 ? nullptr : base + c.heldAt;
    EXPECT_EQ(lineTextAt(base + c.start, base + c.end, heldAt, c.held), c.expected);
  }
  EXPECT_EQ(lineTextAt(nullptr, nullptr), "");
}

TEST(ErrorRecord, LongLinesAndTokensAreCut) {
  // There is no newline in this text, so only the length limit can end the line.
  const std::string line(kMaxErrorText + 100, 'x');
  EXPECT_EQ(lineTextAt(line.data(), line.data() + line.size()).size(), kMaxErrorText);
  ErrorRecord r;
  // The long text is the token here and the line text is short, so the cut at kMaxErrorText is
  // seen on the token by itself.
  fillErrorRecord(r, 7, line, "syntax error", "text");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.lineNumber, 7);
  EXPECT_EQ(r.token.size(), kMaxErrorText);
  EXPECT_EQ(r.message, "parse error");
  EXPECT_EQ(r.lineText, "text");
}

TEST(ErrorRecord, FilledRecordReplacesTheOldOne) {
  ErrorRecord r;
  r.token = "old token";
  r.lineText = "old line";
  r.message = "old";
  // Empty arguments must overwrite the old strings too, or a later failure would show the token
  // and line of an earlier one.
  fillErrorRecord(r, 1, "", "memory exhausted", "");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.lineNumber, 1);
  EXPECT_EQ(r.token, "");
  EXPECT_EQ(r.lineText, "");
  EXPECT_EQ(r.message, "parser stack overflow");
}

TEST(ErrorRecord, WhatLoadsRecord) {
  struct Case {
    const char* name;
    const char* text;
    int32_t line;
    const char* token;
    const char* lineText;
  };
  const Case cases[] = {
      {"header counts as line 1", "#VRML V2.0 utf8\nCoordinate { }\n", 2, "Coordinate", "Coordinate { }"},
      {"first line", "Transform { sizzle 1 }", 1, "sizzle", "Transform { sizzle 1 }"},
      {"third line", "Group {\n children [\n  Shape { appearance Box { } }\n ]\n}\n", 3, "Box",
       "  Shape { appearance Box { } }"},
      {"comments count their newline", "# one\n# two\nTransform { radius 1 }\n", 3, "radius",
       "Transform { radius 1 }"},
      {"comment after a value", "Transform {\n translation 1 2 3 # here\n scale a\n}\n", 3, "a", " scale a"},
      {"newlines inside a string", "WorldInfo { info [ \"a\nb\" ] }\nTransform { radius 1 }\n", 3, "radius",
       "Transform { radius 1 }"},
      {"blank lines", "\n\n\nGroup { choice [ ] }\n", 4, "choice", "Group { choice [ ] }"},
      {"error at the end of the text", "Group {\n children [\n", 3, "", ""},
      {"DEF over two lines", "DEF\nA Transform { radius 1 }\n", 2, "radius", "A Transform { radius 1 }"},
      {"PROTO lines count", "PROTO P [\n field SFFloat r 1\n] { Sphere { radius IS r } }\nGroup { children P { } }\n",
       4, "Sphere", "Group { children P { } }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    // The fields below mean something only after a parse error, so any other result ends the test
    // here.
    ASSERT_EQ(vrmltest::parse(s, c.text), kLoadParseError);
    EXPECT_FALSE(isOk(s));
    EXPECT_EQ(s.error().message, "parse error");
    EXPECT_EQ(errorLineNumber(s), c.line);
    EXPECT_EQ(s.error().token, c.token);
    EXPECT_EQ(errorLineText(s), c.lineText);
  }
}

// The same scene is loaded twice, so what the first failure recorded must be gone after the second
// load succeeds.
TEST(ErrorRecord, ASuccessfulLoadKeepsItClean) {
  Scene s;
  ASSERT_EQ(vrmltest::parse(s, "Transform { sizzle 1 }"), kLoadParseError);
  ASSERT_EQ(vrmltest::parse(s, "Transform { }"), kLoadOk);
  EXPECT_TRUE(isOk(s));
  EXPECT_EQ(s.error().token, "");
  EXPECT_EQ(s.error().message, "");
}

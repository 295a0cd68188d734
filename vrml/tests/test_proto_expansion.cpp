// PROTO definitions and instances: reading their raw text, the text an
// instance expands to (IS mapping, defaults, Script declarations), nested
// PROTOs, and the bounds on recursion and fan-out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "proto_expansion.h"
#include "test_util.h"
#include "vrml/vrml.h"

using namespace vrml;
using namespace vrml::detail;

namespace {

// Raw characters from a string, as the scanner hands them out.
class StringSource final : public RawSource {
 public:
  // Keeps only a view, so the text must outlive the source. The tests pass string literals or a
  // local string declared before it.
  explicit StringSource(std::string_view text) : m_text(text) {}
  int get() override {
    if (m_pos >= m_text.size()) return EOF;
    // The cast keeps bytes of 0x80 and above positive. As a signed char, 0xFF would become -1 and
    // usually look like EOF.
    return static_cast<unsigned char>(m_text[m_pos++]);
  }
  // Steps back over the character that the last get() returned. It needs such a character: get()
  // does not advance at EOF, so there is nothing to give back then.
  void unget() override { --m_pos; }
  // Shows how far a reader got, with characters it gave back counted as unread. This is how the
  // tests pin where a definition or an instance ends.
  std::string_view rest() const { return m_text.substr(m_pos); }

 private:
  std::string_view m_text;
  size_t m_pos = 0;
};

// Builds a definition directly from its two raw texts, so that buildExpansion can be tested
// without going through readProto. The list of nested PROTOs stays empty.
ProtoDefinition proto(std::string interfaceText, std::string bodyText) {
  ProtoDefinition p;
  p.name = "P";
  p.interfaceText = std::move(interfaceText);
  p.bodyText = std::move(bodyText);
  return p;
}

}  // namespace

TEST(ProtoExpansion, ReadingDefinitions) {
  struct Case {
    const char* name;
    const char* text;  // what follows the word PROTO
    bool ok;
    // Compared in failing rows too: "X" is expected even when the interface or body never closes,
    // so the name has to be stored before the rest is read.
    const char* protoName;
    // In rows with ok false, this and the members below are placeholders that the loop does not
    // compare.
    const char* interfaceText;
    const char* bodyText;
    std::vector<std::string> inner;  // names of the PROTOs defined in the body
    // Tells whether dropped text was still consumed. In "only the first node is kept", the Shape
    // and the ROUTE vanish from the body, yet only " X" remains unread.
    const char* rest;                // input left after the definition
  };
  const Case cases[] = {
      {"plain", " P [ field SFFloat r 1 ] { Sphere { radius IS r } }\nGroup { }", true, "P", " field SFFloat r 1 ",
       "Sphere { radius IS r }", {}, "\nGroup { }"},
      {"no space before the interface", " Q[ ] { Box { } }", true, "Q", " ", "Box { }", {}, ""},
      {"list default keeps its brackets", " S [ field MFFloat k [ 1 2 ] ] { Group { } }", true, "S",
       " field MFFloat k [ 1 2 ] ", "Group { }", {}, ""},
      {"strings are opaque", " L [ field SFString t \"]\" ] { WorldInfo { title \"a}b\" } }", true, "L",
       " field SFString t \"]\" ", "WorldInfo { title \"a}b\" }", {}, ""},
      {"comments become line ends", " C [ # one\n ] { Group { # two\n } }", true, "C", " \n ", "Group { \n }", {}, ""},
      {"only the first node is kept", " T [ ] { Group { } Shape { } ROUTE a.b TO c.d } X", true, "T", " ",
       "Group { }", {}, " X"},
      {"empty body", " E [ ] { }", true, "E", " ", "", {}, ""},
      {"nested PROTO", " O [ ] { PROTO I [ field SFFloat r 2 ] { Sphere { radius IS r } } Shape { geometry I { } } }",
       true, "O", " ", "Shape { geometry I { } }", {"I"}, ""},
      {"nested PROTO without a space", " O [ ] { PROTO I[ ] { Box { } } Group { } }", true, "O", " ", "Group { }",
       {"I"}, ""},
      {"a later nested PROTO of the same name wins",
       " O [ ] { PROTO I [ ] { Box { } } PROTO J [ ] { Cone { } } PROTO I [ ] { Sphere { } } Group { } }", true, "O",
       " ", "Group { }", {"J", "I"}, ""},
      {"a word starting with PROTO is a node", " O [ ] { PROTOtype { } }", true, "O", " ", "PROTOtype { }", {}, ""},
      {"unclosed interface", " X [ field SFFloat a 1 ", false, "X", "", "", {}, ""},
      {"unclosed body node", " X [ ] { Group { ", false, "X", "", "", {}, ""},
      {"unclosed body", " X [ ] { Group { } ", false, "X", "", "", {}, ""},
      {"no interface", " X", false, "X", "", "", {}, ""},
      {"unclosed string", " X [ ] { WorldInfo { title \"ab } }", false, "X", "", "", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringSource in(c.text);
    ProtoDefinition p;
    // ASSERT leaves the whole test, so the rows after a wrong result are not run. The trace above
    // names the row that failed.
    ASSERT_EQ(readProto(in, p), c.ok);
    EXPECT_EQ(p.name, c.protoName);
    if (!c.ok) continue;
    EXPECT_EQ(p.interfaceText, c.interfaceText);
    EXPECT_EQ(p.bodyText, c.bodyText);
    std::vector<std::string> inner;
    for (const auto& q : p.protos) inner.push_back(q.name);
    EXPECT_EQ(inner, c.inner);
    EXPECT_EQ(in.rest(), c.rest);
  }
}

TEST(ProtoExpansion, NestedDefinitionsKeepTheirOwnText) {
  // Three levels, A holding B holding C. Each definition should keep just its own node as body
  // text, with the text of the PROTOs inside it moved to its protos list.
  StringSource in(" A [ ] { PROTO B [ field SFFloat br 2 ] { PROTO C [ ] { Box { } } Sphere { radius IS br } } B { } }");
  ProtoDefinition a;
  ASSERT_TRUE(readProto(in, a));
  // Must stop the test on a wrong count, because the next line indexes the vector.
  ASSERT_EQ(a.protos.size(), 1u);
  const ProtoDefinition& b = a.protos[0];
  EXPECT_EQ(b.interfaceText, " field SFFloat br 2 ");
  EXPECT_EQ(b.bodyText, "Sphere { radius IS br }");
  ASSERT_EQ(b.protos.size(), 1u);
  EXPECT_EQ(b.protos[0].name, "C");
  EXPECT_EQ(b.protos[0].bodyText, "Box { }");
  EXPECT_EQ(a.bodyText, "B { }");
}

TEST(ProtoExpansion, DefinitionsNestOnlySoDeep) {
  StringSource shallow(" P [ ] { Group { } }");
  ProtoDefinition p;
  // The third argument is the nesting depth at which the definition is read. The limit itself is
  // still accepted, and the same text one level further down is refused below.
  EXPECT_TRUE(readProto(shallow, p, kMaxExpansionDepth));
  StringSource deep(" P [ ] { Group { } }");
  ProtoDefinition q;
  EXPECT_FALSE(readProto(deep, q, kMaxExpansionDepth + 1));
  // The same limit reached through the text itself.
  std::string text = " P0 [ ] { ";
  // Opens P1 up to P(kMaxExpansionDepth + 1) inside P0, each in the body of the one before. That
  // makes kMaxExpansionDepth + 2 nested definitions.
  for (int i = 1; i <= kMaxExpansionDepth + 1; ++i) text += "PROTO P" + std::to_string(i) + " [ ] { ";
  text += "Group { } ";
  // Writes one closing brace for each definition, P0 included, so the text is well formed and the
  // refusal can come only from its depth. The outer bodies hold no node, which is allowed, as the
  // "empty body" row shows.
  for (int i = 0; i <= kMaxExpansionDepth + 1; ++i) text += "} ";
  StringSource nested(text);
  ProtoDefinition r;
  EXPECT_FALSE(readProto(nested, r));
}

TEST(ProtoExpansion, ReadingInstances) {
  struct Case {
    const char* name;
    const char* text;  // what follows the PROTO's name
    bool ok;
    // The text between the outer braces, spaces included. Inner braces and strings stay as
    // written, while a comment shrinks to its line end. Not compared when ok is false.
    const char* instance;
    const char* rest;
  };
  const Case cases[] = {
      {"values", " { r 2 } Group { }", true, " r 2 ", " Group { }"},
      {"empty", "{}", true, "", ""},
      {"line break before the brace", "\n{ r 2 }", true, " r 2 ", ""},
      {"node value with braces", "{ n Group { children [ ] } }", true, " n Group { children [ ] } ", ""},
      {"comment becomes a line end", "{ r 2 # note\n }", true, " r 2 \n ", ""},
      {"brace inside a string", "{ t \"}\" }", true, " t \"}\" ", ""},
      {"escaped quote inside a string", "{ t \"a\\\"}\" }", true, " t \"a\\\"}\" ", ""},
      {"no brace", " r 2", false, "", ""},
      {"unclosed", "{ r 2", false, " r 2", ""},
      {"unclosed node value", "{ n Group { }", false, " n Group { }", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringSource in(c.text);
    std::string instance;
    // The instance's closing brace must be found by counting nested braces and passing over
    // strings: in { t "}" } the first closing brace belongs to the string.
    ASSERT_EQ(readInstance(in, instance), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(instance, c.instance);
    EXPECT_EQ(in.rest(), c.rest);
  }
}

TEST(ProtoExpansion, ExpansionText) {
  struct Case {
    const char* name;
    const char* interfaceText;
    // An IS with no value to put in its place takes the field name with it: "Sphere { radius IS r
    // }" becomes "Sphere { }", so the node falls back on its own default.
    const char* bodyText;
    // The text between the instance's braces, in the form readInstance gives. Empty means that no
    // value is set, so interface defaults apply.
    const char* instance;
    // Matched exactly, spacing included. Words come out with one space after each, the last one
    // too, hence the trailing space in "Sphere { radius 2 } ". An empty body gives an empty text.
    const char* expansion;
  };
  const Case cases[] = {
      {"instance value", " field SFFloat r 1 ", "Sphere { radius IS r }", " r 2 ", "Sphere { radius 2 } "},
      {"default value", " field SFFloat r 1 ", "Sphere { radius IS r }", "", "Sphere { radius 1 } "},
      {"exposedField default", " exposedField SFFloat r 3 ", "Sphere { radius IS r }", "", "Sphere { radius 3 } "},
      {"no value: the body keeps its own default", " eventIn SFFloat r ", "Sphere { radius IS r }", "",
       "Sphere { } "},
      {"an instance value counts even for an event", " eventIn SFFloat r ", "Sphere { radius IS r }", " r 2 ",
       "Sphere { radius 2 } "},
      {"unknown name: the body keeps its own default", " field SFFloat r 1 ", "Sphere { radius IS q }", "",
       "Sphere { } "},
      {"words of other names are skipped", " field SFFloat r 1 ", "Sphere { radius IS r }", " zz 5 r 3 ",
       "Sphere { radius 3 } "},
      {"three numbers", " field SFColor c 1 0 0 ", "Material { diffuseColor IS c }", " c 0 1 0 ",
       "Material { diffuseColor 0 1 0 } "},
      {"four numbers", " field SFRotation o 0 0 1 0 ", "Transform { rotation IS o }", " o 1 0 0 1.5 ",
       "Transform { rotation 1 0 0 1.5 } "},
      {"list value", " field MFFloat k [ 1 2 ] ", "ScalarInterpolator { key IS k }", " k [ 3 4 5 ] ",
       "ScalarInterpolator { key [ 3 4 5 ] } "},
      {"list default", " field MFFloat k [ 1 2 ] ", "ScalarInterpolator { key IS k }", "",
       "ScalarInterpolator { key [ 1 2 ] } "},
      {"single list element", " field MFInt32 i [ ] ", "IndexedFaceSet { coordIndex IS i }", " i 7 ",
       "IndexedFaceSet { coordIndex 7 } "},
      {"string value", " field SFString t \"d\" ", "WorldInfo { title IS t info \"a IS t\" }", " t \"x y\" ",
       "WorldInfo { title \"x y\" info \"a IS t\" } "},
      {"node value", " field SFNode app NULL ", "Shape { appearance IS app }",
       " app Appearance { material Material { } } ", "Shape { appearance Appearance { material Material { } } } "},
      {"NULL node default", " field SFNode app NULL ", "Shape { appearance IS app }", "",
       "Shape { appearance NULL } "},
      {"USE node value", " field SFNode app NULL ", "Shape { appearance IS app }", " app USE A ",
       "Shape { appearance USE A } "},
      {"one name twice", " field SFFloat r 1 ", "Group { children [ Sphere { radius IS r } Sphere { radius IS r } ] }",
       " r 4 ", "Group { children [ Sphere { radius 4 } Sphere { radius 4 } ] } "},
      {"line ends stay words", " field MFNode kids [ ] ", "Group {\n children IS kids\n}", "",
       "Group { \n children [ ] \n } "},
      {"tabs separate words", " field SFFloat r 1 ", "Sphere\t{\tradius\tIS\tr\t}", "", "Sphere { radius 1 } "},
      {"Script eventIn stays declared", " eventIn SFTime start ", "Script { eventIn SFTime go IS start }", "",
       "Script { eventIn SFTime go } "},
      {"Script field takes the value", " field SFFloat speed 2 ", "Script { field SFFloat s IS speed }", " speed 5 ",
       "Script { field SFFloat s 5 } "},
      {"Script field without a value takes a neutral one", " eventIn SFVec3f e ",
       "Script { field SFVec3f s IS e field MFString m IS e field SFNode n IS e }", "",
       "Script { field SFVec3f s 0 0 0 field MFString m [ ] field SFNode n NULL } "},
      {"no IS at all", " field SFFloat r 1 ", "Box { size 1 2 3 }", " r 9 ", "Box { size 1 2 3 } "},
      {"empty body", " field SFFloat r 1 ", "", " r 9 ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A value is looked up in the instance first, then in the interface default. With default 1, "
    // r 2 " yields radius 2 and an empty instance yields radius 1. Script declarations cannot just
    // be dropped: an event keeps its type and name, and a field with no value gets a neutral one
    // such as 0 0 0, [ ] or NULL.
    EXPECT_EQ(buildExpansion(proto(c.interfaceText, c.bodyText), c.instance), c.expansion);
  }
}

TEST(ProtoExpansion, BudgetOfDepthAndBytes) {
  struct Step {
    enum { Enter, Leave } op;
    // Bytes of expansion text for Enter. Leave steps ignore this and admitted.
    size_t size;
    bool admitted;
    // Checked after refused steps as well: a refusal must not open a level, so the caller has
    // nothing to leave.
    int depth;     // after the step
    // Total over all expansions so far, not just the open ones. With a limit of 10, entering 6 and
    // then 5 brings it to 11. The second is refused, and from then on even an entry of 0 bytes is
    // refused.
    size_t bytes;  // after the step
  };
  struct Case {
    const char* name;
    size_t byteLimit;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"within the limits", 100, {{Step::Enter, 10, true, 1, 10}, {Step::Enter, 20, true, 2, 30},
                                  {Step::Leave, 0, true, 1, 30}, {Step::Enter, 70, true, 2, 100}}},
      {"the byte limit itself is allowed", 10, {{Step::Enter, 10, true, 1, 10}}},
      {"bytes beyond the limit are refused and still count", 10,
       {{Step::Enter, 6, true, 1, 6}, {Step::Enter, 5, false, 1, 11}, {Step::Enter, 0, false, 1, 11}}},
      {"leaving gives back depth, not bytes", 10,
       {{Step::Enter, 8, true, 1, 8}, {Step::Leave, 0, true, 0, 8}, {Step::Enter, 3, false, 0, 11}}},
      {"an empty expansion counts a level", 0, {{Step::Enter, 0, true, 1, 0}, {Step::Enter, 1, false, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One budget serves all steps of a row, so each step starts from the state the previous one
    // left.
    ExpansionBudget b;
    b.byteLimit = c.byteLimit;
    for (const Step& s : c.steps) {
      if (s.op == Step::Enter) {
        EXPECT_EQ(b.enter(s.size), s.admitted);
      } else {
        b.leave();
      }
      EXPECT_EQ(b.depth, s.depth);
      EXPECT_EQ(b.bytes, s.bytes);
    }
  }
}

TEST(ProtoExpansion, DepthIsRefusedBeforeBytesAreCounted) {
  ExpansionBudget b;
  // Has to be at least kMaxExpansionDepth + 1, or the one-byte entries below could be refused for
  // their bytes instead of their depth.
  b.byteLimit = 1000;
  for (int i = 0; i < kMaxExpansionDepth; ++i) ASSERT_TRUE(b.enter(1));
  EXPECT_EQ(b.depth, kMaxExpansionDepth);
  EXPECT_FALSE(b.enter(1));
  // The refused entry left no trace. Had its byte been added before the depth check, the total
  // would be one higher.
  EXPECT_EQ(b.bytes, size_t(kMaxExpansionDepth));
  // Giving back one level is enough to be admitted again, so a refusal for depth does not last,
  // unlike one for bytes.
  b.leave();
  EXPECT_TRUE(b.enter(1));
}

TEST(ProtoExpansion, LimitsGrowWithTheText) {
  EXPECT_EQ(nodeLimitFor(0), kBaseNodeLimit);
  EXPECT_EQ(nodeLimitFor(3), kBaseNodeLimit);
  // One extra node for every four units of text, rounded down: 3 adds nothing, 400 adds 100.
  EXPECT_EQ(nodeLimitFor(400), kBaseNodeLimit + 100);
  EXPECT_EQ(expansionByteLimitFor(0), size_t(16) << 20);
  // Eight extra bytes for each unit of text on top of a base of 16 << 20, so 1000 adds 8000.
  EXPECT_EQ(expansionByteLimitFor(1000), (size_t(16) << 20) + 8000);
}

namespace {

// PROTOs L0 .. Ln, each instantiating the one before once, and an instance of Ln.
std::string chain(int n) {
  // Expanding Ln opens n + 1 levels, and each level adds one Group. chain(2) gives three Groups
  // nested in each other.
  std::string text = "PROTO L0 [ ] { Group { } }\n";
  for (int i = 1; i <= n; ++i)
    text += "PROTO L" + std::to_string(i) + " [ ] { Group { children [ L" + std::to_string(i - 1) + " { } ] } }\n";
  return text + "L" + std::to_string(n) + " { }\n";
}

// PROTOs L0 .. Ln, each instantiating the one before twice, and an instance of Ln.
std::string fanOut(int n) {
  // The text grows linearly with n but the nodes double at each level, to 2^(n+1) - 1 in total:
  // 127 for n = 6 and 2097151 for n = 20.
  std::string text = "PROTO L0 [ ] { Group { } }\n";
  for (int i = 1; i <= n; ++i)
    text += "PROTO L" + std::to_string(i) + " [ ] { Group { children [ L" + std::to_string(i - 1) + " { } L" +
            std::to_string(i - 1) + " { } ] } }\n";
  return text + "L" + std::to_string(n) + " { }\n";
}

// Walks the whole tree, so children and geometry count as well as top-level nodes.
size_t countNodes(const Scene& s) {
  size_t n = 0;
  for (const Node* c = s.firstNode(); c; c = c->nextInTree()) ++n;
  return n;
}

}  // namespace

TEST(ProtoExpansion, LoadsWithinAndBeyondTheBudgets) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    // Counts the nodes the expansions produce; an instance adds none of its own. Pair gives one
    // Group, two Shapes and two Spheres, so 5.
    size_t nodes;  // when ok
  };
  const Case cases[] = {
      {"expansions as deep as allowed", chain(kMaxExpansionDepth - 1), true, size_t(kMaxExpansionDepth)},
      {"one level deeper", chain(kMaxExpansionDepth), false, 0},
      {"self-instantiating", "PROTO Self [ ] { Group { children [ Self { } ] } }\nSelf { }\n", false, 0},
      {"mutually instantiating",
       "PROTO A [ ] { Group { children [ B { } ] } }\nPROTO B [ ] { Group { children [ A { } ] } }\nA { }\n", false,
       0},
      {"small fan-out", fanOut(6), true, (size_t(1) << 7) - 1},
      {"fan-out beyond the budgets", fanOut(20), false, 0},
      {"IS values reach nested instances",
       "PROTO Ball [ field SFFloat r 1 ] { Shape { geometry Sphere { radius IS r } } }\n"
       "PROTO Pair [ ] { Group { children [ Ball { r 2 } Ball { } ] } }\nPair { }\n",
       true, 5},
      {"PROTO of a body seen in its expansions",
       "PROTO Outer [ ] { PROTO Inner [ ] { Shape { } } Group { children Inner { } } }\nOuter { }\n", true, 2},
      {"PROTO of a body not seen outside", "PROTO Outer [ ] { PROTO Inner [ ] { Shape { } } Group { } }\nInner { }\n",
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scene for each row, so nodes and PROTOs of one text cannot affect the next.
    Scene s;
    const int r = vrmltest::parse(s, c.text);
    EXPECT_EQ(r, c.ok ? kLoadOk : kLoadParseError);
    if (c.ok) {
      EXPECT_EQ(countNodes(s), c.nodes);
    }
  }
}

// The node count in the table above cannot tell which radius each Ball received, so the values are
// read back here.
TEST(ProtoExpansion, NestedInstanceGetsItsValue) {
  Scene s;
  ASSERT_EQ(vrmltest::parse(s, "PROTO Ball [ field SFFloat r 1 ] { Shape { geometry Sphere { radius IS r } } }\n"
                               "PROTO Pair [ ] { Group { children [ Ball { r 2 } Ball { } ] } }\nPair { }\n"),
            kLoadOk);
  std::vector<float> radii;
  for (const Node* n = s.firstNode(); n; n = n->nextInTree())
    if (n->type() == NodeType::Sphere) radii.push_back(n->findField("radius")->getFloat());
  // Tree order puts the Ball with r 2 first and the one using the default second. Both numbers are
  // exact as floats, so plain equality works.
  EXPECT_EQ(radii, (std::vector<float>{2.0f, 1.0f}));
}

// Loader: the grammar's edge cases, the error record, DEF/USE/PROTO/ROUTE,
// gzip input and malformed input.
#include <gtest/gtest.h>
#include <zlib.h>

#include <limits>
#include <string>
#include <vector>

#include "test_util.h"

using namespace vrml;
using vrmltest::countTopLevel;
using vrmltest::parse;

namespace {

// One row is a whole world text with the outcome expected for it. Rows that load fill errorLine
// and token with 0 and "", because the loop in EdgeCases reads these two only for rows that fail.
struct GrammarCase {
  const char* name;
  const char* text;
  bool ok;
  int errorLine;       // when !ok
  const char* token;   // when !ok, text of the token at the error
};

// Many rows come in pairs that fix both sides of a rule. One comma after a list element is
// accepted, even the last, but a second comma in a row or a comma after a single value is an
// error. 0x1F is a hexadecimal number, while 0X1F is read as 0 followed by the word X1F, which is
// why that word is the expected token.
const GrammarCase kGrammar[] = {
    {"empty file", "", true, 0, ""},
    {"header only", "#VRML V2.0 utf8\n", true, 0, ""},
    {"two top-level nodes", "Transform { }\nGroup { }\n", true, 0, ""},
    {"single child without brackets", "Group { children Shape { } }", true, 0, ""},
    {"children with comma", "Group { children [ Shape { }, Shape { } ] }", true, 0, ""},
    {"trailing comma in children", "Group { children [ Shape { }, ] }", true, 0, ""},
    {"top-level Coordinate", "Coordinate { point [ ] }", false, 1, "Coordinate"},
    {"float in MFInt32", "Shape { geometry IndexedFaceSet { coordIndex [ 0 0.5 1 ] } }", false, 1, "0.5"},
    {"comma after single value", "Transform { translation 1 2 3, }", false, 1, ","},
    {"comma inside an element", "Transform { translation 1, 2 3 }", false, 1, ","},
    {"MF single element", "Shape { geometry IndexedFaceSet { coordIndex 3 } }", true, 0, ""},
    {"MF empty list", "Shape { geometry IndexedFaceSet { coordIndex [ ] } }", true, 0, ""},
    {"MF trailing comma", "WorldInfo { info [ \"a\", \"b\", ] }", true, 0, ""},
    {"MF double comma", "WorldInfo { info [ \"a\",, \"b\" ] }", false, 1, ","},
    {"unknown field", "Transform { sizzle 1 }", false, 1, "sizzle"},
    {"field of another type", "Transform { radius 1 }", false, 1, "radius"},
    {"wrong slot type", "Shape { geometry Material { } }", false, 1, "Material"},
    {"appearance slot takes Appearance only", "Shape { appearance Box { } }", false, 1, "Box"},
    {"NULL in slot", "Shape { appearance NULL geometry NULL }", true, 0, ""},
    {"NULL in children", "Group { children NULL }", false, 1, "NULL"},
    {"proxy takes NULL", "Collision { proxy NULL }", true, 0, ""},
    {"proxy takes a node", "Collision { proxy Shape { } }", true, 0, ""},
    {"Switch choice and LOD level", "Switch { choice [ Shape { } ] } LOD { level Group { } range [ 10 ] }", true, 0, ""},
    {"choice is Switch's only", "Group { choice [ ] }", false, 1, "choice"},
    {"missing closing brace", "Group {\n children [\n", false, 3, ""},
    {"stray closing brace", "}", false, 1, "}"},
    {"stray characters are skipped", "Group { $ % }", true, 0, ""},
    {"0X1F is not hexadecimal", "Switch { whichChoice 0X1F }", false, 1, "X1F"},
    {"hexadecimal", "Switch { whichChoice 0x1F }", true, 0, ""},
    {"plus sign is skipped", "Switch { whichChoice +1 }", true, 0, ""},
    {"float forms", "Transform { translation .5 5. 1e5 scale -3e2 -.25 2E-1 }", true, 0, ""},
    {"identifier where a value goes", "Transform { translation a b c }", false, 1, "a"},
    {"Script declarations",
     "Script { url \"x.js\" directOutput TRUE field SFFloat speed 2 field MFString s [ \"a\" \"b\" ]"
     " field SFNode n NULL eventIn SFTime go eventOut SFBool done }",
     true, 0, ""},
    {"Script field without value", "Script { field SFFloat speed }", false, 1, "}"},
    {"image with brackets", "Shape { appearance Appearance { texture PixelTexture { image [ 1 2 1 0xFF 0x00 ] } } }", true, 0, ""},
    {"image without brackets", "Shape { appearance Appearance { texture PixelTexture { image 1 1 3 0xFF0000 } } }", true, 0, ""},
    {"error line counts the header", "#VRML V2.0 utf8\nGroup {\n  bogus 1\n}\n", false, 3, "bogus"},
    {"comment lines count", "#a\n#b\n\n# c\nGroup { } }", false, 5, "}"},
    {"multi-line strings count their lines", "WorldInfo { info \"a\nb\nc\" }\nbad", false, 4, "bad"},
    {"unterminated string", "WorldInfo { title \"abc }", false, 1, "abc"},
    {"unterminated bracket", "WorldInfo { info [ \"a\" ", false, 1, ""},
    {"unterminated comment", "Group { } # no newline", true, 0, ""},
};

}  // namespace

// A new Scene for each row keeps one row's nodes and error record out of the next. The checks are
// EXPECT and not ASSERT, so a failing row does not hide the rows after it.
TEST(Grammar, EdgeCases) {
  for (const auto& c : kGrammar) {
    SCOPED_TRACE(c.name);
    Scene s;
    int r = parse(s, c.text);
    // The return value and the scene's own record are checked separately, since callers may look
    // at either one and the two have to agree.
    EXPECT_EQ(r == kLoadOk, c.ok);
    EXPECT_EQ(isOk(s), c.ok);
    if (!c.ok) {
      EXPECT_EQ(errorLineNumber(s), c.errorLine);
      EXPECT_EQ(errorToken(s), c.token);
      // These failures share one message, so the line and the token are what tell them apart.
      // Running out of parser stack has its own message, see DeepNestingIsAParserStackOverflow.
      EXPECT_EQ(s.error().message, "parse error");
    }
  }
}

TEST(Grammar, ValuesAreStoredAsRead) {
  Scene s;
  ASSERT_EQ(parse(s,
                  "Transform { translation .5 5. 1e5 rotation 0 1 0 -3e2 scale 1 2 3 scale 4 5 6 }\n"
                  "Switch { whichChoice 0x1F }\nSwitch { whichChoice +1 }\n"
                  "WorldInfo { title \"a\\\\\" info [ \"x\" \"y z\" ] }\n"
                  "Shape { geometry IndexedFaceSet { solid OFF ccw ON convex FALSE colorPerVertex 7 "
                  "coordIndex [ 0, 1 2, -1, ] coordIndex 5 } }\n"),
            kLoadOk);
  Node* t = s.firstNode();
  // Exact comparison works here because 0.5, 5, 100000 and -300 each have an exact float
  // representation.
  EXPECT_EQ(t->getVec3f("translation").x, 0.5f);
  EXPECT_EQ(t->getVec3f("translation").y, 5.f);
  EXPECT_EQ(t->getVec3f("translation").z, 1e5f);
  EXPECT_EQ(t->getRotation("rotation").angle, -300.f);
  EXPECT_EQ(t->getVec3f("scale").x, 4.f);  // the last assignment wins
  Node* sw1 = t->nextSibling();
  EXPECT_EQ(sw1->getInt32("whichChoice"), 31);
  EXPECT_EQ(sw1->nextSibling()->getInt32("whichChoice"), 1);
  // Top-level nodes are linked in the order of the text: Transform, two Switch nodes, WorldInfo,
  // Shape. Adding a node to the text above shifts these sibling steps.
  Node* info = sw1->nextSibling()->nextSibling();
  EXPECT_EQ(info->getString("title"), "a\\");  // an escaped backslash
  const Field* strings = info->findField(FieldKind::Field, "info");
  ASSERT_EQ(strings->size(), 2u);
  EXPECT_EQ(strings->stringAt(1), "y z");
  Node* ifs = info->nextSibling()->firstChild();
  EXPECT_TRUE(ifs->getBool("solid"));   // OFF reads as 1
  EXPECT_FALSE(ifs->getBool("ccw"));    // ON reads as 0
  EXPECT_FALSE(ifs->getBool("convex"));
  // The text gives 7 here, so a number other than 0 counts as true.
  EXPECT_TRUE(ifs->getBool("colorPerVertex"));
  // List assignments append element by element.
  ASSERT_EQ(ifs->coordIndexCount(), 5u);
  // The first list leaves 0 1 2 -1 and the second assignment adds 5 behind it, which makes five
  // entries with -1 at index 3 and 5 at index 4. A single value such as scale is replaced instead.
  EXPECT_EQ(ifs->coordIndex(3), -1);
  EXPECT_EQ(ifs->coordIndex(4), 5);
}

// Nodes from different slots end up in one child list of their parent, so the test finds them by
// node type and not by the name of the slot they were written in.
TEST(Grammar, SlotsAreToldByTheChildType) {
  Scene s;
  ASSERT_EQ(parse(s,
                  "Shape { appearance Appearance { material Material { } texture ImageTexture { url \"a.png\" } }\n"
                  " geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n"
                  " color Color { color [ 1 0 0 ] } normal Normal { } texCoord TextureCoordinate { } coordIndex [ 0 1 2 ] } }"),
            kLoadOk);
  Node* shape = s.firstNode();
  ASSERT_EQ(shape->childCount(), 2u);
  Node* app = shape->firstChildOfType(NodeType::Appearance);
  ASSERT_TRUE(app);
  EXPECT_TRUE(app->firstChildOfType("ImageTexture"));
  Node* ifs = shape->firstGeometryChild();
  ASSERT_TRUE(ifs);
  // The four are coord, color, normal and texCoord. coordIndex holds numbers and adds no child.
  EXPECT_EQ(ifs->childCount(), 4u);
  EXPECT_EQ(ifs->firstChildOfType(NodeType::Coordinate)->pointCount(), 3u);
}

TEST(Grammar, ErrorRecordKeepsLineTextAndToken) {
  Scene s;
  // Box size needs three numbers and gets two, so the parser notices the problem at the closing
  // brace after the 2. That is why the token checked below is a brace and not a number.
  ASSERT_EQ(parse(s, "#VRML V2.0 utf8\nTransform {\n  translation 1 2 3\n  children [ Shape { geometry Box { size 1 2 } } ]\n}\n"),
            kLoadParseError);
  EXPECT_FALSE(isOk(s));
  EXPECT_EQ(errorLineNumber(s), 4);
  EXPECT_EQ(errorToken(s), "}");
  EXPECT_EQ(errorLineText(s), "  children [ Shape { geometry Box { size 1 2 } } ]");
  // Nodes read before the error stay in the scene.
  ASSERT_TRUE(s.firstNode());
  EXPECT_EQ(s.firstNode()->getVec3f("translation").z, 3.f);
  // The first line has its text too, and a comment line before the error does not hide it.
  Scene t;
  parse(t, "Coordinate { point [ ] }");
  // The load fails at the first word, yet the record holds the complete line, including the part
  // behind the bad token.
  EXPECT_EQ(errorLineText(t), "Coordinate { point [ ] }");
  Scene u;
  parse(u, "#VRML V2.0 utf8\nCoordinate { }\n");
  EXPECT_EQ(errorLineNumber(u), 2);
  EXPECT_EQ(errorLineText(u), "Coordinate { }");
}

TEST(Grammar, DefAndUse) {
  Scene s;
  ASSERT_EQ(parse(s,
                  "DEF Paint Material { diffuseColor 1 0 0 }\n"  // not top-level: fails below
                  ),
            kLoadParseError);
  // Covers a DEF on a top-level node, on nodes in slots, and one whose name and node type are on
  // separate lines. A USE of an unknown name is not an error, so the load as a whole still
  // succeeds.
  Scene t;
  ASSERT_EQ(parse(t,
                  "DEF Body Shape { appearance Appearance { material DEF Paint Material { diffuseColor 1 0 0 } }\n"
                  "  geometry DEF Pts Box { } }\n"
                  "Transform { children [ USE Body ] }\n"
                  "Shape { appearance Appearance { material USE Paint } geometry USE Pts }\n"
                  "DEF\n  Multi\n  Group { }\n"
                  "USE Nowhere\n"),
            kLoadOk);
  Node* body = t.findNode("Body");
  ASSERT_TRUE(body);
  Node* tr = body->nextSibling();
  ASSERT_EQ(tr->childCount(), 1u);
  Node* ref = tr->firstChild();
  EXPECT_TRUE(ref->isReference());
  // A USE makes a node of its own that points to the shared one, so the pointers are compared
  // through resolved() and not directly.
  EXPECT_EQ(ref->resolved(), body);
  Node* shape2 = tr->nextSibling();
  Node* matRef = shape2->firstChildOfType(NodeType::Appearance)->firstChild();
  EXPECT_TRUE(matRef->isReference());
  // Getters called on the reference read the node it points to, so the caller does not have to
  // resolve it first.
  EXPECT_EQ(matRef->getVec3f("diffuseColor").x, 1.f);
  // Changes the original after the load. The reference can show blue only if it reads Paint
  // itself, as a copy made while parsing would still be red.
  t.findNode("Paint")->setVec3f("diffuseColor", {0, 0, 1});
  EXPECT_EQ(matRef->getVec3f("diffuseColor").z, 1.f);  // shared, not copied
  EXPECT_EQ(shape2->firstGeometryChild()->resolved(), t.findNode("Pts"));
  Node* multi = t.findNode("Multi");
  ASSERT_TRUE(multi);
  EXPECT_EQ(multi->type(), NodeType::Group);
  // The four are Body, the Transform, the second Shape and Multi.
  EXPECT_EQ(countTopLevel(t), 4u);  // USE Nowhere added nothing
}

// Both USE Loop statements in the braces stand inside Loop itself. Adding either one would make
// Loop its own descendant, and a walk that follows references would not end. They are dropped
// without an error, which leaves Loop with the inner Group and the inner Group with nothing.
TEST(Grammar, UseInsideItsOwnDefinitionAddsNothing) {
  Scene s;
  ASSERT_EQ(parse(s, "DEF Loop Group { children [ Group { children [ USE Loop ] } USE Loop ] }\nUSE Loop\n"), kLoadOk);
  Node* loop = s.findNode("Loop");
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->childCount(), 1u);
  EXPECT_EQ(loop->firstChild()->childCount(), 0u);
  // At top level the reference is fine: it is not inside Loop.
  ASSERT_TRUE(loop->nextSibling());
  EXPECT_TRUE(loop->nextSibling()->isReference());
  // Writing a scene with references terminates and reads back.
  std::string text = saveToString(s);
  // The reference beside Loop has to be written as a reference for the text to stay finite and
  // load again.
  Scene t;
  EXPECT_EQ(loadFromMemory(t, text), kLoadOk);
}

TEST(Grammar, RoutesResolveThroughSetAndChanged) {
  Scene s;
  ASSERT_EQ(parse(s,
                  "DEF T TimeSensor { }\nDEF P PositionInterpolator { }\nDEF X Transform { }\n"
                  "ROUTE T.fraction_changed TO P.set_fraction\n"
                  "ROUTE P.value_changed TO X.set_translation\n"
                  "ROUTE X.translation_changed TO X.scale\n"
                  "ROUTE T.nothing TO P.set_fraction\n"
                  "ROUTE Missing.x TO X.translation\n"),
            kLoadOk);
  // Five ROUTE lines leave three routes. The one from the unknown event T.nothing and the one from
  // the undefined node Missing are dropped, and the load still succeeds.
  ASSERT_EQ(s.routes().size(), 3u);
  EXPECT_EQ(s.routes()[0].fromNode, s.findNode("T"));
  // The suffix _changed is removed to find the eventOut called fraction, just as set_ is removed
  // on the receiving side to find translation.
  EXPECT_EQ(s.routes()[0].fromField(), s.findNode("T")->findField(FieldKind::EventOut, "fraction"));
  EXPECT_EQ(s.routes()[1].toField(), s.findNode("X")->findField(FieldKind::ExposedField, "translation"));
  // The route also keeps the event name as it was written, next to the field it resolves to.
  EXPECT_EQ(s.routes()[1].toEvent, "set_translation");
}

TEST(Grammar, RouteSplitOverTwoLinesIsNotARoute) {
  Scene s;
  EXPECT_EQ(parse(s, "DEF A Transform { }\nDEF B Transform { }\nROUTE A.translation TO\nB.translation\n"),
            kLoadParseError);
  EXPECT_TRUE(s.routes().empty());
  EXPECT_EQ(errorLineNumber(s), 4);
}

// The interface mixes entries with a default and an eventIn, which has no value. Three instances
// follow: one overrides h, one overrides c inside a Group, and one has a DEF name and takes the
// defaults.
TEST(Grammar, ProtoExpansionWithIsAndDefaults) {
  Scene s;
  ASSERT_EQ(parse(s,
                  "PROTO Post [ field SFFloat h 2 field SFColor c 1 0 0 field MFFloat k [ 1 2 ] eventIn SFBool go ]\n"
                  "{ Shape { appearance Appearance { material Material { diffuseColor IS c shininess IS go } }\n"
                  "          geometry Cylinder { height IS h } } WorldInfo { } }\n"
                  "Post { h 5 }\n"
                  "Group { children [ Post { c 0 1 0 } ] }\n"
                  "DEF Named Post { }\n"),
            kLoadOk);
  ASSERT_EQ(s.protos().size(), 1u);
  EXPECT_EQ(s.protos()[0].name, "Post");
  Node* first = s.firstNode();
  ASSERT_EQ(first->type(), NodeType::Shape);  // only the body's first node
  Node* cyl = first->firstGeometryChild();
  EXPECT_EQ(cyl->getFloat("height"), 5.f);
  Node* mat = first->firstChildOfType(NodeType::Appearance)->firstChild();
  EXPECT_EQ(mat->getVec3f("diffuseColor").x, 1.f);    // interface default
  EXPECT_EQ(mat->getFloat("shininess"), 0.2f);        // no value: the node keeps its default
  // The instance inside the Group sets only c, so its height falls back to the default 2 while its
  // colour becomes green. The h 5 of the first instance must not carry over.
  Node* second = first->nextSibling()->firstChild();
  EXPECT_EQ(second->firstGeometryChild()->getFloat("height"), 2.f);
  EXPECT_EQ(second->firstChildOfType(NodeType::Appearance)->firstChild()->getVec3f("diffuseColor").y, 1.f);
  Node* named = s.findNode("Named");
  ASSERT_TRUE(named);
  // DEF before an instance names the node that the expansion produces, so a lookup gives a Shape.
  EXPECT_EQ(named->type(), NodeType::Shape);
  // The three are the first Post, the Group and Named. The declaration adds no node, and neither
  // does the WorldInfo that stands second in its body.
  EXPECT_EQ(countTopLevel(s), 3u);
}

TEST(Grammar, ProtoErrorsAreReportedOnTheInstanceLine) {
  Scene s;
  ASSERT_EQ(parse(s, "PROTO P [ field SFFloat r 1 ] { Sphere { radius IS r } }\n\nGroup {\n children P { r 2 }\n}\n"),
            kLoadParseError);  // a Sphere is no child
  EXPECT_EQ(errorLineNumber(s), 4);
  EXPECT_EQ(errorLineText(s), " children P { r 2 }");
}

// The first two texts have no end, one naming itself and one going round through A and B. The
// third doubles at each level but ends: L6 expands to 64 instances of L0, or 127 Groups in total,
// and must still load. A limit set too low would break that last case.
TEST(Grammar, RecursiveProtoStopsAtAFixedDepth) {
  const char* cases[] = {
      "PROTO Self [ ] { Group { children [ Self { } ] } }\nSelf { }\n",
      "PROTO A [ ] { Group { children [ B { } ] } }\nPROTO B [ ] { Group { children [ A { } ] } }\nA { }\n",
      // Exponential fan-out: every level instantiates the next twice.
      "PROTO L0 [ ] { Group { } }\n"
      "PROTO L1 [ ] { Group { children [ L0 { } L0 { } ] } }\nPROTO L2 [ ] { Group { children [ L1 { } L1 { } ] } }\n"
      "PROTO L3 [ ] { Group { children [ L2 { } L2 { } ] } }\nPROTO L4 [ ] { Group { children [ L3 { } L3 { } ] } }\n"
      "PROTO L5 [ ] { Group { children [ L4 { } L4 { } ] } }\nPROTO L6 [ ] { Group { children [ L5 { } L5 { } ] } }\n"
      "L6 { }\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    Scene s;
    int r = parse(s, text);
    // The self-recursive ones fail; the fan-out one is finite and loads.
    if (std::string(text).find("L6") != std::string::npos) {
      EXPECT_EQ(r, kLoadOk);
    } else {
      EXPECT_EQ(r, kLoadParseError);
      EXPECT_EQ(s.error().message, "parse error");
    }
  }
}

TEST(Grammar, ProtoFanOutIsBounded) {
  // 2^20 nodes from a few hundred bytes: the load stops with a parse error.
  std::string text = "PROTO L0 [ ] { Group { } }\n";
  // Each pass adds a PROTO that uses the previous one twice, so the text grows by one short line
  // while the number of L0 instances doubles. After 20 passes a single L20 stands for 1,048,576 of
  // them, compared with 64 for the L6 that loads in the test above.
  for (int i = 1; i <= 20; ++i)
    text += "PROTO L" + std::to_string(i) + " [ ] { Group { children [ L" + std::to_string(i - 1) + " { } L" +
            std::to_string(i - 1) + " { } ] } }\n";
  text += "L20 { }\n";
  Scene s;
  EXPECT_EQ(parse(s, text), kLoadParseError);
  EXPECT_FALSE(isOk(s));
}

TEST(Grammar, InstanceOfANestedProtoReadPastItsBody) {
  // The name of an instance of Inner is the last word of the bodies being
  // expanded; its braces are read after those bodies have been left, and
  // with them the scope that defined Inner. The definition must outlive the
  // reading of the braces.
  const char* cases[] = {
      "PROTO f[]{PROTO Self[]{Group{Self}}Self{}}f{}{}",
      "PROTO Outer [ ] { PROTO Inner [ field SFFloat r 1 ] { Group { children Inner } } Inner { } }\n"
      "Outer { } { r 2 }\n",
      "PROTO Outer [ ] { PROTO Inner [ ] { Group { children Inner } } Inner { } }\nOuter { } {\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    Scene s;
    EXPECT_EQ(parse(s, text), kLoadParseError);
  }
}

// No node in the body uses names, but its default has a bracket inside a string. If that bracket
// counted, the interface would end in the middle of the list.
TEST(Grammar, ProtoInterfaceWithListDefaults) {
  Scene s;
  ASSERT_EQ(parse(s,
                  "PROTO Strip [ field MFVec3f pts [ 0 0 0, 1 0 0 ] field MFString names [ \"a]\" \"b\" ] ]\n"
                  "{ Shape { geometry PointSet { coord Coordinate { point IS pts } } } }\n"
                  "Strip { }\nStrip { pts [ 1 1 1 ] }\n"),
            kLoadOk);
  Node* a = s.firstNode()->firstGeometryChild()->firstChildOfType(NodeType::Coordinate);
  EXPECT_EQ(a->pointCount(), 2u);
  Node* b = s.firstNode()->nextSibling()->firstGeometryChild()->firstChildOfType(NodeType::Coordinate);
  // The instance's list takes the place of the default. Appending, as repeated assignments to a
  // list field of a node do, would give 3 points here.
  EXPECT_EQ(b->pointCount(), 1u);
}

TEST(Grammar, UnterminatedProtoIsAnError) {
  // The texts stop at different stages: in the interface, inside a node of the body, before the
  // body's closing brace, inside the braces of an instance, and after the name of an instance
  // whose braces do not follow.
  for (const char* text : {"PROTO X [ field SFFloat a 1 ", "PROTO X [ ] { Group { ", "PROTO X [ ] { Group { } ",
                           "PROTO X [ ] { } X { ", "PROTO X [ ] { Group { } } X "}) {
    SCOPED_TRACE(text);
    Scene s;
    EXPECT_EQ(parse(s, text), kLoadParseError);
  }
}

TEST(Grammar, LineCallbackSeesEveryLine) {
  struct Seen {
    std::vector<int32_t> lines;
  } seen;
  Scene s;
  // The lambda captures nothing and reaches the vector through the user pointer, so seen has to
  // stay alive until the load returns.
  auto cb = [](int32_t line, void* user) { static_cast<Seen*>(user)->lines.push_back(line); };
  ASSERT_EQ(loadFromMemory(s, "#VRML V2.0 utf8\nDEF A Group { }\nDEF B Group { }\nROUTE A.x TO B.y\nGroup { }\n", true,
                           cb, &seen),
            kLoadOk);
  EXPECT_EQ(seen.lines, (std::vector<int32_t>{2, 3, 4, 5, 6}));
}

TEST(Loading, FirstBindableNodesAreBoundAndBoxesComputed) {
  Scene s;
  ASSERT_EQ(parse(s,
                  "Group { children [ DEF V1 Viewpoint { position 0 0 9 } Fog { } ] }\nDEF V2 Viewpoint { }\n"
                  "Transform { translation 0 10 0 children Shape { geometry Box { size 2 4 6 } } }\n"),
            kLoadOk);
  // First means first in the text, at whatever depth: V1 is inside a Group and still comes before
  // the top-level V2.
  EXPECT_EQ(&s.boundNode(NodeType::Viewpoint), s.findNode("V1"));
  EXPECT_EQ(s.boundNode(NodeType::Fog).type(), NodeType::Fog);
  EXPECT_NE(&s.boundNode(NodeType::Fog), &s.defaultNode(NodeType::Fog));
  // The world has no Background, so the scene's default node stands in. boundNode therefore has
  // something to return even for a type the file does not contain.
  EXPECT_EQ(&s.boundNode(NodeType::Background), &s.defaultNode(NodeType::Background));
  // The box is 4 high around its own centre and is moved up by 10, so it spans y from 8 to 12 with
  // its centre at 10. The depth of 6 is not affected by the move.
  EXPECT_NEAR(s.boundingBox().center.y, 10, 1e-6);
  EXPECT_NEAR(s.boundingBox().size.z, 6, 1e-6);
  // Loading again replaces everything.
  ASSERT_EQ(parse(s, "Group { }"), kLoadOk);
  EXPECT_EQ(s.findNode("V1"), nullptr);
  // The old Viewpoint is gone with the first world, so the binding has to go back to the default
  // and must not keep pointing to V1.
  EXPECT_EQ(&s.boundNode(NodeType::Viewpoint), &s.defaultNode(NodeType::Viewpoint));
}

TEST(Loading, MissingFileLeavesTheSceneEmpty) {
  Scene s;
  // Gives the scene some content first, so that the null firstNode below shows that a failed load
  // clears it.
  s.addNode(Node::create(NodeType::Group));
  EXPECT_EQ(load(s, "/nonexistent/dir/world.wrl"), kLoadCannotOpen);
  EXPECT_FALSE(isOk(s));
  EXPECT_EQ(s.firstNode(), nullptr);
  EXPECT_EQ(s.error().message, "Cannot open data file /nonexistent/dir/world.wrl");
  vrmltest::TempDir dir;
  // On POSIX systems a folder can often be opened for reading and fails only at the first read. It
  // has to give the same status as a missing file.
  EXPECT_EQ(load(s, dir.path()), kLoadCannotOpen);  // a folder
}

namespace {
// Compresses the text in memory into one complete gzip member, so these tests need no packed data
// files.
std::string gzipBytes(const std::string& text) {
  z_stream zs{};
  // Adding 16 to the window size of 15 makes zlib write a gzip header and trailer in place of its
  // own zlib format.
  deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream and gives an upper limit for the packed size. With
  // that much room a single deflate call with Z_FINISH completes the stream, so no loop is needed.
  std::string out(deflateBound(&zs, uLong(text.size())) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = uInt(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = uInt(out.size());
  deflate(&zs, Z_FINISH);
  // The buffer was sized for the worst case. Cutting it to the bytes written matters because
  // leftover zeros would follow the gzip trailer as extra input.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}
}  // namespace

TEST(Loading, GzipWorldsLoadTransparently) {
  std::string text = vrmltest::readFile(vrmltest::dataPath("house.wrl"));
  ASSERT_FALSE(text.empty());
  vrmltest::TempDir dir;
  // The packed bytes are also stored under the plain .wrl name, which loads only if gzip is
  // recognised by content and not by extension.
  for (const char* name : {"house.wrl.gz", "house.wrl", "house.wrz"}) {
    SCOPED_TRACE(name);
    std::string path = dir.file(name);
    ASSERT_TRUE(wmtest::writeFile(path, gzipBytes(text)));
    Scene plain, packed;
    ASSERT_EQ(loadFromMemory(plain, text), kLoadOk);
    ASSERT_EQ(load(packed, path), kLoadOk);
    // Comparing the saved texts checks the whole scene at once, without a walk through both trees.
    EXPECT_EQ(saveToString(plain), saveToString(packed));
  }
  // Two gzip members in a row are one text; line numbers count the inflated text.
  Scene s;
  std::string two = gzipBytes("#VRML V2.0 utf8\nGroup { }\n") + gzipBytes("Group {\n bad }\n");
  EXPECT_EQ(loadFromMemory(s, two), kLoadParseError);
  EXPECT_EQ(errorLineNumber(s), 4);
  EXPECT_EQ(errorToken(s), "bad");
}

TEST(Loading, CorruptGzipIsAnError) {
  std::string packed = gzipBytes("#VRML V2.0 utf8\nGroup { children [ Shape { geometry Box { } } ] }\n");
  // Three kinds of damage: a stream cut off halfway, only the two bytes that identify gzip, and a
  // full-length copy whose content is changed below.
  std::vector<std::string> bad = {packed.substr(0, packed.size() / 2), packed.substr(0, 2), packed};
  // The gzip header written here takes 10 bytes, so index 12 is inside the compressed data. The
  // header stays valid and the fault shows only while inflating.
  bad[2][12] = char(bad[2][12] ^ 0x55);
  for (const auto& b : bad) {
    Scene s;
    int r = loadFromMemory(s, b);
    EXPECT_NE(r, kLoadOk);
    EXPECT_FALSE(isOk(s));
  }
}

// Malformed input must end in the error record, never in a crash or a hang.
TEST(Hardening, LongLinesAndIdentifiers) {
  std::string longLine = "Group { " + std::string(100000, ' ') + "bogus }";
  Scene s;
  EXPECT_EQ(parse(s, longLine), kLoadParseError);
  EXPECT_EQ(errorToken(s), "bogus");
  // The line has 100015 characters, but the record keeps 65535 of them. The token bogus lies
  // beyond that cut and is still reported in full, so it is not taken from the shortened line
  // text.
  EXPECT_EQ(errorLineText(s).size(), 65535u);
  std::string longName(100000, 'n');
  Scene t;
  EXPECT_EQ(parse(t, "DEF " + longName + " Group { }\nGroup { children USE " + longName + " }\n"), kLoadOk);
  Scene u;
  EXPECT_EQ(parse(u, "Group { " + longName + " }"), kLoadParseError);
  // The token has the same limit of 65535 characters. A name of that length is still usable in DEF
  // and USE, as the load above shows.
  EXPECT_EQ(errorToken(u).size(), 65535u);
  std::string longString = "WorldInfo { title \"" + std::string(200000, 'x') + "\" }";
  Scene v;
  EXPECT_EQ(parse(v, longString), kLoadOk);
  // The limit concerns the error record only. A string value keeps its full 200000 characters.
  EXPECT_EQ(v.firstNode()->getString("title").size(), 200000u);
}

TEST(Hardening, DeepNestingIsAParserStackOverflow) {
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "Group { children ";
  Scene s;
  // The text also lacks its closing braces, but the message checked below shows that the stack
  // limit is reached before the end of the input.
  EXPECT_EQ(parse(s, deep), kLoadParseError);
  EXPECT_EQ(s.error().message, "parser stack overflow");
  EXPECT_EQ(errorLineNumber(s), 1);
  // Moderate nesting is fine and can be written back.
  std::string ok;
  // Opens 300 levels here and closes the same number in the next loop. Saving and loading again
  // must cope with the same depth as the first parse.
  for (int i = 0; i < 300; ++i) ok += "Group { children [\n";
  for (int i = 0; i < 300; ++i) ok += "] }\n";
  Scene t;
  ASSERT_EQ(parse(t, ok), kLoadOk);
  Scene u;
  EXPECT_EQ(loadFromMemory(u, saveToString(t)), kLoadOk);
}

TEST(Hardening, NulAndNonUtf8Bytes) {
  static const char kText[] = "Group {\0 children [ Shape { } ] \xff\xfe }\nWorldInfo { title \"\xc3\x28\0x\" }\n";
  // The explicit length keeps the NUL bytes inside the text, where a string built from the pointer
  // alone would stop at the first one. Subtracting 1 leaves out the terminator that the compiler
  // adds.
  std::string text(kText, sizeof kText - 1);
  Scene s;
  ASSERT_EQ(parse(s, text), kLoadOk);
  EXPECT_EQ(countTopLevel(s), 2u);
  // The four bytes are C3, 28, NUL and x. Inside a string they are kept as they are, although C3
  // 28 is not valid UTF-8, while stray bytes between tokens are skipped.
  EXPECT_EQ(s.firstNode()->nextSibling()->getString("title").size(), 4u);
  Scene t;
  // The 16 counts the NUL: 8 for "Group { ", 2 for bo, 1 for the NUL, 3 for gus and 2 for the end.
  EXPECT_EQ(parse(t, std::string("Group { bo\0gus }", 16)), kLoadParseError);
}

// Each text stops where the statement still needs more words. Either status is accepted, because
// the point is that the load returns at all and does not read past the end of the input.
TEST(Hardening, RawActionsAtTheEndOfInput) {
  for (const char* text : {"DEF", "DEF A", "DEF A Group", "USE", "USE A", "ROUTE", "ROUTE A.b TO", "PROTO",
                           "PROTO P", "PROTO P [", "Script { field SFNode n USE", "Group { children USE"}) {
    SCOPED_TRACE(text);
    Scene s;
    int r = parse(s, text);
    EXPECT_TRUE(r == kLoadOk || r == kLoadParseError);
  }
}

TEST(Numbers, OutOfRangeValuesSaturateAndSurviveASave) {
  const float fmax = std::numeric_limits<float>::max();
  const double dmax = std::numeric_limits<double>::max();
  struct Case {
    const char* name;
    const char* text;
    // The number is placed in the text as a point's x and is expected back as this float. Anything
    // beyond the float range becomes the largest float with the same sign, and 1e-50 becomes 0.
    float point;     // x of the first point
    double interval; // TimeSensor cycleInterval
  } cases[] = {
      {"in range", "1e38", 1e38f, 1},
      {"just past float", "3.5e38", fmax, 1},
      {"far past float", "1e39", fmax, 1},
      {"negative", "-1e39", -fmax, 1},
      {"past double", "1e400", fmax, 1},
      {"below float", "1e-50", 0.0f, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the row "past double" changes cycleInterval too, to -1e400. Its expected value is then
    // -dmax, so the 1 in its interval column is not used.
    const std::string world = std::string("Shape { geometry PointSet { coord Coordinate { point [ ") + c.text +
                              " 0 0 ] } } }\nTimeSensor { cycleInterval " +
                              (std::string(c.name) == "past double" ? "-1e400" : "1") + " }\n";
    Scene s;
    ASSERT_EQ(parse(s, world), kLoadOk);
    const Node* coord = s.firstNode()->firstChild()->firstChild();
    EXPECT_EQ(coord->point(0).x, c.point);
    const double interval = s.firstNode()->nextSibling()->getTime("cycleInterval");
    EXPECT_EQ(interval, std::string(c.name) == "past double" ? -dmax : c.interval);
    // What was read can be written and read again.
    vrmltest::TempDir dir;
    ASSERT_TRUE(save(s, dir.file("out.wrl")));
    Scene back;
    ASSERT_EQ(load(back, dir.file("out.wrl")), kLoadOk) << back.error().lineText;
    // Compares the ratio, not the difference, because 1e-5 means nothing as an absolute tolerance
    // near 1e38. For an expected 0 the divisor becomes 1, which avoids 0/0 and checks the value
    // itself.
    EXPECT_NEAR(back.firstNode()->firstChild()->firstChild()->point(0).x / (c.point == 0 ? 1 : c.point),
                c.point == 0 ? 0.0 : 1.0, 1e-5);
  }
  Field f("f", FieldType::SFVec3f, FieldKind::Field);
  // Field reads text by the same rule as the parser: inf becomes the largest float and -inf its
  // negative. NaN has no nearest value to fall back on, so the string below is refused.
  EXPECT_TRUE(f.fromString("1e39 inf -inf"));
  EXPECT_EQ(f.getVec3f().x, fmax);
  EXPECT_EQ(f.getVec3f().z, -fmax);
  EXPECT_FALSE(f.fromString("nan 0 0"));
}

namespace {

// Load, save, load again: the second save must give the same text as the first.
void expectRoundTrip(Scene& s) {
  const std::string once = saveToString(s);
  // ASSERT in a helper leaves only the helper. The calling test records the failure and carries on
  // with its next line.
  ASSERT_FALSE(once.empty());
  Scene back;
  ASSERT_EQ(parse(back, once), kLoadOk) << back.error().lineNumber << ": " << back.error().lineText << "\n" << once;
  // Compares two saved texts and not the original input, whose spacing and comments need not match
  // what the writer produces.
  EXPECT_EQ(saveToString(back), once);
}

// Counts from 0, and gives null when the scene has i top-level nodes or fewer.
const Node* nthTop(const Scene& s, int i) {
  const Node* n = s.firstNode();
  while (n && i-- > 0) n = n->nextSibling();
  return n;
}

}  // namespace

TEST(Vrml97, StringEscapes) {
  struct Case {
    const char* name;
    const char* text;  // a WorldInfo title as written in the file
    const char* value;
  } cases[] = {
      {"escaped quote", R"("say \"hi\"")", "say \"hi\""},
      {"escaped backslash", R"("a\\b")", "a\\b"},
      {"escaped backslash before the closing quote", R"("end\\")", "end\\"},
      {"windows path keeps its backslashes", R"("C:\new\dir\x.wrl")", "C:\\new\\dir\\x.wrl"},
      {"quote and brackets", R"("x\"] } {")", "x\"] } {"},
      {"no escapes", R"("plain")", "plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    // The same string is used as a single value and as a list element. If its closing quote were
    // missed, the text behind it, including the Group, would be swallowed, which the count of 2
    // below would show.
    ASSERT_EQ(parse(s, std::string("WorldInfo { title ") + c.text + " info [ " + c.text + ", \"z\" ] }\nGroup { }\n"),
              kLoadOk)
        << s.error().lineText;
    const Node* info = s.firstNode();
    EXPECT_EQ(info->getString("title"), c.value);
    EXPECT_EQ(info->findField(FieldKind::Field, "info")->stringAt(0), c.value);
    EXPECT_EQ(countTopLevel(s), 2u);
    expectRoundTrip(s);
    Scene back;
    ASSERT_EQ(parse(back, saveToString(s)), kLoadOk);
    // Equal saved texts prove only that the writer is consistent, so the value itself is compared
    // once more after the trip.
    EXPECT_EQ(back.firstNode()->getString("title"), c.value);
    Field f("t", FieldType::SFString, FieldKind::Field);
    // toString and fromString have to escape and unescape by the same rule as the file format, or
    // strings with quotes would change when passed through them.
    ASSERT_TRUE(f.fromString(info->findField(FieldKind::Field, "title")->toString()));
    EXPECT_EQ(f.getString(), c.value);
  }
  // Strings in PROTO interfaces, bodies and instances follow the same rule.
  Scene s;
  // The strings contain quotes, braces and even the words IS t. Taken as syntax, these would end
  // the body early or be replaced by the value of t.
  ASSERT_EQ(parse(s, R"(PROTO Label [ field SFString t "d\"}" ] { WorldInfo { title IS t info "b\"{ IS t" } }
Label { t "x\" } y" }
Label { }
)"),
            kLoadOk)
      << s.error().lineText;
  EXPECT_EQ(nthTop(s, 0)->getString("title"), "x\" } y");
  EXPECT_EQ(nthTop(s, 0)->findField(FieldKind::Field, "info")->stringAt(0), "b\"{ IS t");
  EXPECT_EQ(nthTop(s, 1)->getString("title"), "d\"}");
  expectRoundTrip(s);
}

TEST(Vrml97, ConstructsOtherReadersAccept) {
  struct Case {
    const char* name;
    const char* world;
    // Runs twice for each case, once on the parsed world and once on the scene read back from its
    // saved text. A check may therefore rely only on things that survive saving.
    void (*check)(const Scene& s);
  } cases[] = {
      {"PROTO inside a PROTO body",
       R"(PROTO Outer [ field SFColor c 1 0 0 ] {
  PROTO Inner [ field SFColor ic 0 0 1 ] {
    Shape { appearance Appearance { material Material { diffuseColor IS ic } } geometry Box { } }
  }
  # a comment between the statements
  PROTO Unused [ ] { Group { } }
  Transform { children Inner { ic IS c } }
}
Outer { c 0 1 0 }
Outer { }
)",
       [](const Scene& s) {
         ASSERT_EQ(countTopLevel(s), 2u);
         // The path is Transform, Shape, Appearance, Material. The colour passes through two
         // links, c to ic and ic to diffuseColor, so green here means that both worked.
         const Node* m = nthTop(s, 0)->firstChild()->firstChild()->firstChild();
         ASSERT_NE(m, nullptr);
         ASSERT_EQ(m->type(), NodeType::Material);
         EXPECT_EQ(m->getVec3f("diffuseColor").y, 1.f);
         // Without a value the outer default, red, is handed on. Blue would mean that Inner had
         // used its own default instead of c.
         EXPECT_EQ(nthTop(s, 1)->firstChild()->firstChild()->firstChild()->getVec3f("diffuseColor").x, 1.f);
       }},
      {"PROTOs nested two deep",
       R"(PROTO A [ field SFFloat r 1 ] {
  PROTO B [ field SFFloat br 2 ] {
    PROTO C [ field SFFloat cr 3 ] { Shape { geometry Sphere { radius IS cr } } }
    Group { children C { cr IS br } }
  }
  Transform { children B { br IS r } }
}
A { r 7 }
)",
       [](const Scene& s) {
         const Node* sphere = nthTop(s, 0)->firstChild()->firstChild()->firstChild();
         ASSERT_NE(sphere, nullptr);
         ASSERT_EQ(sphere->type(), NodeType::Sphere);
         // The 7 travels from r to br to cr. Each level has a different default, so a result of 1,
         // 2 or 3 would show which link was broken.
         EXPECT_EQ(sphere->getFloat("radius"), 7.f);
       }},
      {"SFNode and MFNode values of a PROTO instance",
       R"(PROTO Look [ field SFNode app NULL ] { Shape { appearance IS app geometry Box { } } }
PROTO Kids [ field MFNode kids [ ] ] { Group { children IS kids } }
Look { app Appearance { material Material { diffuseColor 1 0 0 } } }
Look { }
Kids { kids [ Shape { geometry Sphere { } } DEF B Shape { geometry Box { size 2 2 2 } } ] }
Kids { kids Transform { children USE B } }
Look { app DEF A Appearance { } }
Look { app USE A }
)",
       [](const Scene& s) {
         ASSERT_EQ(countTopLevel(s), 6u);
         const Node* app = nthTop(s, 0)->firstChild();
         ASSERT_EQ(app->type(), NodeType::Appearance);
         EXPECT_EQ(app->firstChild()->getVec3f("diffuseColor").x, 1.f);
         EXPECT_EQ(nthTop(s, 1)->childCount(), 1u);  // no appearance
         EXPECT_EQ(nthTop(s, 2)->childCount(), 2u);
         // B was defined inside the value of an earlier instance, and a later instance can still
         // refer to it by name.
         EXPECT_EQ(nthTop(s, 3)->firstChild()->firstChild()->resolved()->defName(), "B");
         EXPECT_TRUE(nthTop(s, 5)->firstChild()->isReference());
       }},
      {"IS on Script events and fields",
       R"(PROTO Clock [ eventIn SFTime start eventOut SFBool done field SFFloat speed 2 exposedField SFTime t 0 ] {
  Script {
    eventIn SFTime go IS start
    eventOut SFBool finished IS done
    eventIn SFTime tick IS t
    field SFFloat rate IS speed
    field SFInt32 count IS nothing
    url "clock.js"
  }
}
Clock { speed 5 }
Clock { }
)",
       [](const Scene& s) {
         const Node* script = nthTop(s, 0);
         ASSERT_EQ(script->type(), NodeType::Script);
         ASSERT_NE(script->findField(FieldKind::EventIn, "go"), nullptr);
         // An eventIn of the Script may be linked to an exposedField of the interface, here t, and
         // not only to another eventIn.
         ASSERT_NE(script->findField(FieldKind::EventIn, "tick"), nullptr);
         ASSERT_NE(script->findField(FieldKind::EventOut, "finished"), nullptr);
         EXPECT_EQ(script->findField(FieldKind::Field, "rate")->getFloat(), 5.f);
         // The interface has no entry called nothing. The field is still declared and holds 0, and
         // the load does not fail.
         EXPECT_EQ(script->findField(FieldKind::Field, "count")->getInt32(), 0);
         EXPECT_EQ(nthTop(s, 1)->findField(FieldKind::Field, "rate")->getFloat(), 2.f);
       }},
      {"nodes in Script fields",
       R"(DEF T Transform { }
DEF S Script {
  field MFNode kids [ Shape { geometry Box { } } USE T DEF G Group { children Shape { } } ]
  field SFNode one Transform { children DEF Inner Script { field SFNode x Group { } url "in.js" } }
  field SFNode none NULL
  field SFNode ref USE T
  field SFNode geo IndexedFaceSet { coord Coordinate { point [ 0 0 0 ] } }
  field MFNode single Group { }
  eventIn SFBool Group
  url "s.js"
}
Transform { children USE G }
)",
       [](const Scene& s) {
         ASSERT_EQ(countTopLevel(s), 3u);
         const Node* script = nthTop(s, 1);
         const Field* kids = script->findField(FieldKind::Field, "kids");
         ASSERT_EQ(kids->size(), 3u);
         // A node-valued Script field stores text: the marker kInlineNode for a node written in
         // place, or the DEF name for a USE. The inline nodes themselves are held as children of
         // the Script.
         EXPECT_EQ(kids->stringAt(0), kInlineNode);
         EXPECT_EQ(kids->stringAt(1), "T");
         EXPECT_EQ(kids->stringAt(2), kInlineNode);
         // The five are the Shape and G from kids and one node each from one, geo and single. USE
         // T appears twice and adds no child.
         EXPECT_EQ(script->childCount(), 5u);
         EXPECT_EQ(script->findField(FieldKind::Field, "one")->getString(), kInlineNode);
         EXPECT_EQ(script->findField(FieldKind::Field, "none")->getString(), "");
         EXPECT_EQ(script->findField(FieldKind::Field, "ref")->getString(), "T");
         // Event names may match a node type: Group is taken as the name here because it stands
         // where a name is expected.
         EXPECT_NE(script->findField(FieldKind::EventIn, "Group"), nullptr);
         EXPECT_EQ(s.findNode("Inner")->type(), NodeType::Script);
         EXPECT_EQ(s.findNode("Inner")->childCount(), 1u);
         EXPECT_TRUE(nthTop(s, 2)->firstChild()->isReference());
         EXPECT_EQ(nthTop(s, 2)->firstChild()->resolved()->defName(), "G");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    ASSERT_EQ(parse(s, c.world), kLoadOk) << s.error().lineNumber << ": " << s.error().lineText;
    c.check(s);
    expectRoundTrip(s);
    Scene back;
    ASSERT_EQ(parse(back, saveToString(s)), kLoadOk);
    c.check(back);
  }
}

TEST(Vrml97, WhatTheStandardRefusesStaysRefused) {
  struct Case {
    const char* name;
    const char* world;
    int line;
  } cases[] = {
      {"nested PROTO is not visible outside its body",
       "PROTO Outer [ ] { PROTO Inner [ ] { Group { } } Group { } }\nOuter { }\nInner { }\n", 3},
      {"number as a Script node value", "Script {\n field SFNode x 5\n}\n", 2},
      {"field name missing after the type", "Script {\n field SFNode Group { }\n}\n", 2},
      {"top-level Coordinate", "Coordinate { point [ ] }\n", 1},
      {"Coordinate in a grouping node's children", "Group { children Coordinate { } }\n", 1},
      {"unclosed PROTO instance", "PROTO P [ field SFNode n NULL ] { Group { } }\nP { n Group { \n", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    EXPECT_EQ(parse(s, c.world), kLoadParseError);
    EXPECT_EQ(s.error().lineNumber, c.line);
  }
}

TEST(LoadStatus, EveryCodeHasItsOwnText) {
  EXPECT_STREQ(vrml::loadStatusText(vrml::kLoadOk), "loaded");
  EXPECT_STREQ(vrml::loadStatusText(vrml::kLoadParseError), "parse error");
  EXPECT_STREQ(vrml::loadStatusText(vrml::kLoadBadGzip), "corrupt gzip data");
  // A code outside the known set gives a fallback text and not a null pointer, so callers can
  // print the result without a check.
  EXPECT_STREQ(vrml::loadStatusText(-99), "unknown load status");
  vrml::Scene scene;
  EXPECT_EQ(vrml::loadFromMemory(scene, "#VRML V2.0 utf8\nShape {"), vrml::kLoadParseError);
}

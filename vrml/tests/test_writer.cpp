// Writer: the exact text of small scenes, and write-then-read round trips of
// the fixture worlds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "test_util.h"

using namespace vrml;

namespace {

::testing::AssertionResult sameValue(const Field& a, const Field& b) {
  // Type and name are checked first because the value comparisons below mean nothing between
  // different fields. Integers and strings must match exactly; floats and times go through a
  // tolerance, since decimal text need not give back the same bits.
  if (a.type() != b.type() || a.name() != b.name()) return ::testing::AssertionFailure() << "field " << a.name();
  if (a.ints() != b.ints()) return ::testing::AssertionFailure() << a.name() << ": integers differ";
  if (a.strings() != b.strings()) return ::testing::AssertionFailure() << a.name() << ": strings differ";
  // The tolerance is relative to x above magnitude 1 and absolute below it: 300 may differ by
  // 0.0015, while 0.001 may differ by 5e-6. NaN and infinity fail even against themselves, because
  // their difference is NaN and the comparison is then false.
  auto close = [](double x, double y) { return std::fabs(x - y) <= 5e-6 * std::max(1.0, std::fabs(x)); };
  // The sizes must agree before the loop, which indexes b with a's count.
  if (a.floats().size() != b.floats().size()) return ::testing::AssertionFailure() << a.name() << ": float counts";
  for (size_t i = 0; i < a.floats().size(); ++i)
    if (!close(a.floats()[i], b.floats()[i]))
      return ::testing::AssertionFailure() << a.name() << "[" << i << "]: " << a.floats()[i] << " vs " << b.floats()[i];
  if (a.doubles().size() != b.doubles().size()) return ::testing::AssertionFailure() << a.name() << ": time counts";
  for (size_t i = 0; i < a.doubles().size(); ++i)
    if (!close(a.doubles()[i], b.doubles()[i])) return ::testing::AssertionFailure() << a.name() << ": times";
  return ::testing::AssertionSuccess();
}

// Same tree: types, DEF names, references, written field values, children.
::testing::AssertionResult sameTree(const Node* a, const Node* b) {
  // Both sibling lists advance in step, and the loop runs while either still has a node, so a
  // longer list on one side is caught by the first check. That check also guarantees both pointers
  // are non-null when nextSibling() is called, including after the continue below. Two null
  // pointers compare as equal, which ends the recursion at leaf nodes.
  for (; a || b; a = a->nextSibling(), b = b->nextSibling()) {
    if (!a || !b) return ::testing::AssertionFailure() << "different numbers of siblings";
    if (a->type() != b->type()) return ::testing::AssertionFailure() << a->typeName() << " vs " << b->typeName();
    if (a->isReference() != b->isReference() || a->defName() != b->defName())
      return ::testing::AssertionFailure() << "names of " << a->typeName();
    // A USE is compared by the DEF name it resolves to. Its fields and children are skipped here
    // because the defining node is compared at its own place in the tree.
    if (a->isReference()) {
      if (a->resolved()->defName() != b->resolved()->defName()) return ::testing::AssertionFailure() << "USE target";
      continue;
    }
    const auto& fa = a->allFields();
    const auto& fb = b->allFields();
    if (fa.size() != fb.size()) return ::testing::AssertionFailure() << a->typeName() << ": field counts";
    for (size_t i = 0; i < fa.size(); ++i) {
      // Events carry no stored value, so just fields and exposed fields are compared. Events still
      // count towards the size check above.
      if (fa[i].kind() != FieldKind::ExposedField && fa[i].kind() != FieldKind::Field) continue;
      auto r = sameValue(fa[i], fb[i]);
      // Each level adds its own context as the recursion returns, so a failure reads like
      // "size[0]: 2 vs 3 in Box under Shape under Transform".
      if (!r) return r << " in " << a->typeName();
    }
    auto r = sameTree(a->firstChild(), b->firstChild());
    if (!r) return r << " under " << a->typeName();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

// Covers several spellings of negative zero: -0, -0.0 and -0e5.
TEST(Writer, NegativeZeroIsWrittenAsZeroSoASecondSaveMatchesTheFirst) {
  for (const char* text : {"#VRML V2.0 utf8\nTransform { translation -0.0 0 0 }\n",
                           "#VRML V2.0 utf8\nTransform { translation -0 -0.0 -0e5 scale 1 -0 1 }\n"}) {
    SCOPED_TRACE(text);
    Scene first;
    ASSERT_EQ(vrmltest::parse(first, text), kLoadOk);
    const std::string saved = saveToString(first);
    // This searches the whole output, so the sample scenes must hold no value such as -0.5, which
    // would also contain "-0".
    EXPECT_EQ(saved.find("-0"), std::string::npos) << saved;
    Scene second;
    ASSERT_EQ(loadFromMemory(second, saved), kLoadOk);
    EXPECT_EQ(saveToString(second), saved);
  }
}

// Pins the layout exactly: header line, one tab per level, field order, and defaults written out
// even though nothing set them. A Transform's children go in a bracketed list, while a Shape's
// geometry is a single slot with no brackets.
TEST(Writer, TransformShapeBoxText) {
  Scene s;
  Node* t = s.addNode(Node::create(NodeType::Transform));
  Node* shape = t->appendChild(Node::create(NodeType::Shape));
  shape->appendChild(Node::create(NodeType::Box));
  EXPECT_EQ(saveToString(s),
            "#VRML V2.0 utf8\n"
            "Transform {\n"
            "\ttranslation 0 0 0\n"
            "\trotation 0 0 1 0\n"
            "\tscale 1 1 1\n"
            "\tscaleOrientation 0 0 1 0\n"
            "\tcenter 0 0 0\n"
            "\tchildren [\n"
            "\t\tShape {\n"
            "\t\t\tgeometry Box {\n"
            "\t\t\t\tsize 2 2 2\n"
            "\t\t\t}\n"
            "\t\t}\n"
            "\t]\n"
            "}\n");
}

// Pins how lists are written: one element per line, with a comma after each but the last. The
// coord node comes after the simple fields and before coordIndex.
TEST(Writer, FourPointFaceSetText) {
  Scene s;
  Node* shape = s.addNode(Node::create(NodeType::Shape));
  Node* ifs = shape->appendChild(Node::create(NodeType::IndexedFaceSet));
  Node* coord = ifs->appendChild(Node::create(NodeType::Coordinate));
  // The lookup takes the field kind as well as the name: point is an exposed field of Coordinate,
  // whereas coordIndex further down is a plain field of IndexedFaceSet.
  Field* pts = coord->findField(FieldKind::ExposedField, "point");
  for (Vec3f p : {Vec3f{0, 0, 0}, Vec3f{1, 0, 0}, Vec3f{1, 1, 0}, Vec3f{0.5f, 1.25f, -2e-7f}}) pts->appendVec3f(p);
  for (int i : {0, 1, 2, 3, -1}) ifs->findField(FieldKind::Field, "coordIndex")->appendInt32(i);
  std::string text;
  // Writes a single node at indent 0, so the expected text has no "#VRML" header, unlike that of
  // saveToString.
  writeNode(*ifs, text, 0);
  EXPECT_EQ(text,
            "IndexedFaceSet {\n"
            "\tccw TRUE\n"
            "\tcolorPerVertex TRUE\n"
            "\tnormalPerVertex TRUE\n"
            "\tconvex TRUE\n"
            "\tcreaseAngle 0\n"
            "\tsolid TRUE\n"
            "\tcoord Coordinate {\n"
            "\t\tpoint [\n"
            "\t\t\t0 0 0,\n"
            "\t\t\t1 0 0,\n"
            "\t\t\t1 1 0,\n"
            "\t\t\t0.5 1.25 -2e-07\n"
            "\t\t]\n"
            "\t}\n"
            "\tcoordIndex [\n"
            "\t\t0,\n"
            "\t\t1,\n"
            "\t\t2,\n"
            "\t\t3,\n"
            "\t\t-1\n"
            "\t]\n"
            "}\n");
}

// Covers names used in three positions: a whole Shape inside children, a material slot and a
// geometry slot. The source text has no header line, and the load is still expected to succeed.
TEST(Writer, DefUseSlotsAndRoutes) {
  Scene s;
  ASSERT_EQ(loadFromMemory(s,
                           "DEF S Shape { appearance Appearance { material DEF M Material { } } geometry DEF B Box { } }\n"
                           "Group { children [ USE S ] }\n"
                           "Shape { appearance Appearance { material USE M } geometry USE B }\n"
                           "DEF C TimeSensor { } DEF P PositionInterpolator { }\n"
                           "ROUTE C.fraction_changed TO P.set_fraction\n"),
            kLoadOk);
  std::string text = saveToString(s);
  EXPECT_NE(text.find("DEF S Shape {\n\tappearance Appearance {\n\t\tmaterial DEF M Material {\n"), std::string::npos);
  EXPECT_NE(text.find("\tgeometry DEF B Box {\n"), std::string::npos);
  EXPECT_NE(text.find("Group {\n\tchildren [\n\t\tUSE S\n\t]\n}\n"), std::string::npos);
  EXPECT_NE(text.find("\t\tmaterial USE M\n"), std::string::npos);
  EXPECT_NE(text.find("\tgeometry USE B\n"), std::string::npos);
  // The inner find locates the first "DEF S" and the outer one starts a character later, so npos
  // means there is no second. The check on the Shape text above has already established that the
  // first exists.
  EXPECT_EQ(text.find("DEF S", text.find("DEF S") + 1), std::string::npos);  // the DEF header once
  // The leading newline in the pattern shows that the route starts at the left margin on its own
  // line, outside any node.
  EXPECT_NE(text.find("\nROUTE C.fraction_changed TO P.set_fraction\n"), std::string::npos);
  // Lists without elements write no line and read back empty.
  EXPECT_EQ(text.find("key ["), std::string::npos);
  Scene t;
  ASSERT_EQ(loadFromMemory(t, text), kLoadOk);
  EXPECT_EQ(t.findNode("P")->findField(FieldKind::ExposedField, "key")->size(), 0u);
  EXPECT_TRUE(sameTree(s.firstNode(), t.firstNode()));
}

// A Script's built-in fields come first, then its declared interface in declaration order, with
// node-valued fields written as USE or NULL. Switch and LOD put their children under "choice" and
// "level" instead of "children".
TEST(Writer, ScriptInterfaceAndChildListWords) {
  Scene s;
  ASSERT_EQ(loadFromMemory(s,
                           "DEF Target Group { }\n"
                           "Script { url [ \"a.js\" ] field SFFloat speed 2.5 field SFNode n USE Target field SFNode m NULL "
                           "eventIn SFTime go eventOut SFBool done }\n"
                           "Switch { whichChoice 0 choice [ Group { } ] }\nLOD { range [ 1, 2 ] level [ Group { } ] }\n"),
            kLoadOk);
  std::string text = saveToString(s);
  EXPECT_NE(text.find("Script {\n\tdirectOutput FALSE\n\tmustEvaluate FALSE\n\turl [\n\t\t\"a.js\"\n\t]\n"
                      "\tfield SFFloat speed 2.5\n\tfield SFNode n USE Target\n\tfield SFNode m NULL\n"
                      "\teventIn SFTime go\n\teventOut SFBool done\n}\n"),
            std::string::npos);
  EXPECT_NE(text.find("\tchoice [\n"), std::string::npos);
  EXPECT_NE(text.find("\tlevel [\n"), std::string::npos);
  Scene t;
  ASSERT_EQ(loadFromMemory(t, text), kLoadOk);
  EXPECT_TRUE(sameTree(s.firstNode(), t.firstNode()));
}

// Goes through real files, so save and load are exercised as well as the text itself. A new
// fixture joins the test by adding its name to this list.
TEST(Writer, RoundTripOfEveryFixture) {
  for (const char* name : {"house.wrl", "proto_library.wrl", "animated.wrl", "mesh.wrl"}) {
    SCOPED_TRACE(name);
    Scene a;
    ASSERT_EQ(load(a, vrmltest::dataPath(name)), kLoadOk) << a.error().message << " line " << a.error().lineNumber;
    vrmltest::TempDir dir;
    std::string out = dir.file("out.wrl");
    ASSERT_TRUE(save(a, out));
    Scene b;
    ASSERT_EQ(load(b, out), kLoadOk) << b.error().lineText;
    EXPECT_TRUE(sameTree(a.firstNode(), b.firstNode()));
    // An assert, because the loop below indexes b's routes with a's count. Routes are expected
    // back in the same order.
    ASSERT_EQ(a.routes().size(), b.routes().size());
    for (size_t i = 0; i < a.routes().size(); ++i) {
      // The two scenes own separate node objects, so the endpoints are compared by DEF name and
      // not by pointer.
      EXPECT_EQ(a.routes()[i].fromNode->defName(), b.routes()[i].fromNode->defName());
      EXPECT_EQ(a.routes()[i].fromEvent, b.routes()[i].fromEvent);
      EXPECT_EQ(a.routes()[i].toNode->defName(), b.routes()[i].toNode->defName());
      EXPECT_EQ(a.routes()[i].toEvent, b.routes()[i].toEvent);
    }
    // An empty string is what saveToString gives for a scene it cannot write, so a non-empty
    // result shows that b is writable.
    EXPECT_EQ(saveToString(b).size() > 0, true);
    // Once written, the text is a fixed point of read-then-write (a "-0"
    // in the source may come back as "0" the first time).
    std::string once = saveToString(b);
    Scene c;
    ASSERT_EQ(loadFromMemory(c, once), kLoadOk);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole files.
    EXPECT_TRUE(saveToString(c) == once);
  }
}

// Demands identical text after one round trip, which is stricter than the tolerance in sameTree.
// The scene from buildEveryNodeType must therefore hold only values that the writer reproduces
// exactly, and its three routes must match the count below.
TEST(Writer, EveryNodeTypeWithEveryWrittenFieldRoundTrips) {
  Scene a;
  vrmltest::buildEveryNodeType(a);
  std::string text = saveToString(a);
  Scene b;
  ASSERT_EQ(loadFromMemory(b, text), kLoadOk) << b.error().lineNumber << ": " << b.error().lineText;
  EXPECT_TRUE(sameTree(a.firstNode(), b.firstNode()));
  EXPECT_EQ(b.routes().size(), 3u);
  EXPECT_EQ(saveToString(b), text);
}

// Pins absolute contents of the fixtures. Comparing one load with another, as
// RoundTripOfEveryFixture does, would still pass if the reader dropped the same content both
// times; fixed counts would not. Editing a fixture means updating these numbers.
TEST(Writer, FixtureContentsSurviveTheRoundTrip) {
  Scene a;
  ASSERT_EQ(load(a, vrmltest::dataPath("animated.wrl")), kLoadOk);
  EXPECT_EQ(a.routes().size(), 7u);
  Scene m;
  ASSERT_EQ(load(m, vrmltest::dataPath("mesh.wrl")), kLoadOk);
  Node* pts = m.findNode("HullPoints");
  ASSERT_TRUE(pts);
  EXPECT_EQ(pts->pointCount(), 300u);
  EXPECT_EQ(m.findNode("HullMesh")->coordIndexCount(), 2240u);
  Scene p;
  ASSERT_EQ(load(p, vrmltest::dataPath("proto_library.wrl")), kLoadOk);
  EXPECT_EQ(p.protos().size(), 3u);
  Node* gate = p.findNode("Gate");
  ASSERT_TRUE(gate);
  // Each step is dereferenced directly, so this relies on the nesting below Gate in the fixture:
  // two levels of first children, then a geometry node.
  Node* cyl = gate->firstChild()->firstChild()->firstGeometryChild();
  EXPECT_EQ(cyl->getFloat("radius"), 0.4f);
  EXPECT_EQ(cyl->getFloat("height"), 3.f);
}

// Covers two kinds of failure, an unreachable directory and an unwritable value, then a successful
// save over the same path.
TEST(Writer, SaveFailsCleanlyAndKeepsTheOldFile) {
  Scene s;
  s.addNode(Node::create(NodeType::Group));
  EXPECT_FALSE(save(s, "/nonexistent/dir/out.wrl"));
  vrmltest::TempDir dir;
  std::string path = dir.file("keep.wrl");
  ASSERT_TRUE(wmtest::writeFile(path, "old"));
  // A value that could not be read back makes the save fail before the rename.
  Node* t = s.addNode(Node::create(NodeType::Transform));
  t->setVec3f("translation", {0, std::numeric_limits<float>::infinity(), 0});
  EXPECT_FALSE(save(s, path));
  EXPECT_EQ(vrmltest::readFile(path), "old");
  // Just keep.wrl remains, so the failed save left no scratch file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  // removeChild hands over ownership, and release() turns that into a raw pointer for delete. From
  // here t dangles and must not be used. With the infinite value gone, the scene can be saved
  // again.
  delete s.root().removeChild(t).release();
  int calls = 0;
  s.addNode(Node::create(NodeType::Group));
  // The lambda captures nothing, so the counter travels through the user pointer. The scene now
  // has two top-level Groups, and two calls are expected.
  EXPECT_TRUE(save(s, path, [](int32_t, void* u) { ++*static_cast<int*>(u); }, &calls));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(vrmltest::readFile(path), saveToString(s));
}

TEST(Writer, ChangedPointsReachTheFile) {
  Scene s;
  ASSERT_EQ(load(s, vrmltest::dataPath("mesh.wrl")), kLoadOk);
  Node* pts = s.findNode("HullPoints");
  // These coordinates are exact in binary and short in decimal, so the comparisons after reloading
  // can demand equality without a tolerance.
  pts->setPoint(7, {1.5f, -2.25f, 3.125f});
  std::string text = saveToString(s);
  Scene t;
  ASSERT_EQ(loadFromMemory(t, text), kLoadOk);
  Vec3f p = t.findNode("HullPoints")->point(7);
  EXPECT_EQ(p.x, 1.5f);
  EXPECT_EQ(p.y, -2.25f);
  EXPECT_EQ(p.z, 3.125f);
}

// Other booleans, such as ccw, are written at their default, but "on" appears here only for the
// light that is FALSE. The PointLight text ends without it, and the reader must then supply TRUE.
TEST(Writer, SwitchedOffLightStaysOff) {
  Scene s;
  ASSERT_EQ(loadFromMemory(s, "DirectionalLight { on FALSE intensity 0.5 } PointLight { }"), kLoadOk);
  std::string text = saveToString(s);
  EXPECT_NE(text.find("DirectionalLight {\n\tintensity 0.5\n\tambientIntensity 0\n\tcolor 1 1 1\n"
                      "\tdirection 0 0 -1\n\ton FALSE\n}\n"),
            std::string::npos);
  EXPECT_NE(text.find("PointLight {\n\tintensity 1\n\tambientIntensity 0\n\tcolor 1 1 1\n\tlocation 0 0 0\n"
                      "\tradius 100\n\tattenuation 1 0 0\n}\n"),
            std::string::npos);
  Scene t;
  ASSERT_EQ(loadFromMemory(t, text), kLoadOk);
  EXPECT_FALSE(t.firstNode()->getBool("on"));
  EXPECT_TRUE(t.firstNode()->nextSibling()->getBool("on"));
}

// The image header 2 1 4 means width 2, height 1 and four components, so two pixels follow.
// Decimal 255 comes back as 0xFF without zero padding, and the brackets accepted on input are not
// written.
TEST(Writer, ImagesUseHexPixels) {
  Scene s;
  ASSERT_EQ(loadFromMemory(s, "Shape { appearance Appearance { texture PixelTexture { image [ 2 1 4 0xFF0000FF 255 ] } } }"),
            kLoadOk);
  std::string text = saveToString(s);
  EXPECT_NE(text.find("\t\t\timage 2 1 4 0xFF0000FF 0xFF\n"), std::string::npos);
  Scene t;
  ASSERT_EQ(loadFromMemory(t, text), kLoadOk);
  EXPECT_TRUE(sameTree(s.firstNode(), t.firstNode()));
}

TEST(Writer, ScratchFilesNeverTakeAUserFile) {
  Scene s;
  s.addNode(Node::create(NodeType::Group));
  vrmltest::TempDir dir;
  const std::string path = dir.file("w.wrl");
  // Files named like scratch files of the target, which must survive untouched.
  const std::string neighbours[] = {path + ".saving", path + ".tmp", dir.file(".w.wrl"), dir.file("w.wrl~")};
  // Each file's content includes its own path, so swapped files would be noticed as well as
  // overwritten ones.
  for (const auto& n : neighbours) ASSERT_TRUE(wmtest::writeFile(n, "user data " + n));
  ASSERT_TRUE(save(s, path));
  EXPECT_EQ(vrmltest::readFile(path), saveToString(s));
  for (const auto& n : neighbours) {
    SCOPED_TRACE(n);
    EXPECT_EQ(vrmltest::readFile(n), "user data " + n);
  }
  // The target plus the four neighbours: nothing left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 5);
  // Saving over the file named like the old scratch file itself.
  ASSERT_TRUE(save(s, path + ".saving"));
  EXPECT_EQ(vrmltest::readFile(path + ".saving"), saveToString(s));
  // Still five entries: this target was already one of the neighbours, so it is replaced and not
  // added.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 5);
}

TEST(Writer, NonFiniteNumbersAreNeverWritten) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The three cases spoil different kinds of storage: an element of a point list, a single float
  // and a double time value. The setters accept the bad number, so the failure has to come from
  // writing.
  struct Case {
    const char* name;
    void (*spoil)(Node& ifs, float bad);
  } cases[] = {
      {"point", [](Node& ifs, float bad) { ifs.firstChildOfType(NodeType::Coordinate)->setPoint(1, {0, bad, 0}); }},
      {"crease angle", [](Node& ifs, float bad) { ifs.setFloat("creaseAngle", bad); }},
      {"time", [](Node& ifs, float bad) { ifs.scene()->addNode(Node::create(NodeType::TimeSensor))->setTime("cycleInterval", double(bad)); }},
  };
  for (const auto& c : cases) {
    // Three cases with three values give nine runs, each with a fresh scene and directory, so one
    // spoiled value cannot hide another.
    for (float bad : {inf, -inf, nan}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(bad));
      Scene s;
      ASSERT_EQ(vrmltest::parse(s, "Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] } "
                                   "coordIndex [ 0 1 2 -1 ] } }"),
                kLoadOk);
      // The geometry is the Shape's only child here, so firstChild() is the IndexedFaceSet that
      // the spoil functions expect.
      Node* ifs = s.firstNode()->firstChild();
      c.spoil(*ifs, bad);
      vrmltest::TempDir dir;
      EXPECT_FALSE(save(s, dir.file("out.wrl")));
      EXPECT_FALSE(std::filesystem::exists(dir.file("out.wrl")));
      // An empty directory rules out a leftover scratch file under another name, which the
      // exists() check above would miss.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
      // Failure shows as an empty string, distinguishable from an empty scene's output as long as
      // successful text carries the header.
      EXPECT_EQ(saveToString(s), "");
    }
  }
}

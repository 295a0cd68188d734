// Node model: the field table of every type, the five lists, references,
// tree operations, event-name lookups, transformation, bounding boxes and
// the scene-wide operations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vrml/vrml.h"

using namespace vrml;

namespace {

// Every field as "kind type name default", lists in order exposedField,
// eventIn, eventOut, field, private; list fields and images without a value.
std::string describeFields(const Node& n) {
  std::string out;
  // The order of the output is the numbering of FieldKind, so renumbering that enum changes the
  // expected text of nearly every type.
  for (int k = 0; k < kFieldKindCount; ++k)
    for (size_t i = 0; i < n.fieldCount(FieldKind(k)); ++i) {
      const Field* f = n.field(FieldKind(k), i);
      // The separator goes in front of every entry but the first, so a type without fields gives
      // an empty string, as the rows for Appearance and Shape expect.
      if (!out.empty()) out += "; ";
      out += std::string(fieldKindName(f->kind())) + " " + fieldTypeName(f->type()) + " " + f->name();
      // SFImage is not multi-valued, so it needs its own test to be left out. For lists and images
      // only the kind, type and name are compared, and their initial contents are not covered by
      // this text.
      if (!isMultiValued(f->type()) && f->type() != FieldType::SFImage) out += " " + f->toString();
    }
  return out;
}

// One node type and the exact text describeFields must give for it. The text is compared as a
// whole, so a field that is added, moved or given another default fails the row.
struct TypeRow {
  const char* type;
  const char* fields;
};

// Fields that hold nodes, such as children, geometry or coord, do not appear, because those nodes
// are kept as children in the tree. That is why Shape and Appearance are empty. A name may occur
// twice under different kinds, as height does in ElevationGrid, once as eventIn and once as field.
// Numbers are written as toString prints them, with six significant digits.
const TypeRow kExpected[] = {
    {"Anchor", "exposedField SFString description \"\"; exposedField MFString parameter; exposedField MFString url; field SFVec3f bboxCenter 0 0 0; field SFVec3f bboxSize -1 -1 -1"},
    {"Appearance", ""},
    {"AudioClip", "exposedField SFString description \"\"; exposedField SFBool loop FALSE; exposedField SFTime startTime 0; exposedField SFTime stopTime 0; exposedField SFFloat pitch 1; exposedField MFString url; eventOut SFBool isActive FALSE; eventOut SFTime duration -1"},
    {"Background", "exposedField MFColor groundColor; exposedField MFColor skyColor; exposedField MFFloat groundAngle; exposedField MFFloat skyAngle; exposedField MFString frontUrl; exposedField MFString backUrl; exposedField MFString leftUrl; exposedField MFString rightUrl; exposedField MFString topUrl; exposedField MFString bottomUrl; eventIn SFBool set_bind TRUE; eventOut SFTime bindTime 1; eventOut SFBool isBound TRUE"},
    {"Billboard", "exposedField SFVec3f axisOfRotation 0 1 0; field SFVec3f bboxCenter 0 0 0; field SFVec3f bboxSize -1 -1 -1"},
    {"Box", "exposedField SFVec3f size 2 2 2; private SFVec3f bboxCenter 0 0 0; private SFVec3f bboxSize -1 -1 -1; private SFInt32 oglDisplayList 0"},
    {"Collision", "exposedField SFBool collide TRUE; eventOut SFTime collideTime -1; field SFVec3f bboxCenter 0 0 0; field SFVec3f bboxSize -1 -1 -1"},
    {"Color", "exposedField MFColor color"},
    {"ColorInterpolator", "exposedField MFFloat key; exposedField MFColor keyValue; eventIn SFFloat fraction 0; eventOut SFColor value 0 0 0"},
    {"Cone", "exposedField SFFloat bottomRadius 1; exposedField SFFloat height 2; exposedField SFBool side TRUE; exposedField SFBool bottom TRUE; private SFVec3f bboxCenter 0 0 0; private SFVec3f bboxSize -1 -1 -1; private SFInt32 oglDisplayList 0"},
    {"Coordinate", "exposedField MFVec3f point"},
    {"CoordinateInterpolator", "exposedField MFFloat key; exposedField MFVec3f keyValue; eventIn SFFloat fraction 0; eventOut SFVec3f value 0 0 0"},
    {"Cylinder", "exposedField SFFloat radius 1; exposedField SFFloat height 2; exposedField SFBool top TRUE; exposedField SFBool side TRUE; exposedField SFBool bottom TRUE; private SFVec3f bboxCenter 0 0 0; private SFVec3f bboxSize -1 -1 -1; private SFInt32 oglDisplayList 0"},
    {"CylinderSensor", "exposedField SFBool enabled TRUE; exposedField SFBool autoOffset TRUE; exposedField SFFloat diskAngle 0.262; exposedField SFFloat minAngle 0; exposedField SFFloat maxAngle -1; exposedField SFFloat offset 0; eventOut SFBool isActive FALSE; eventOut SFRotation rotation 0 0 1 0; eventOut SFVec3f trackPoint 0 0 0"},
    {"DirectionalLight", "exposedField SFBool on TRUE; exposedField SFFloat intensity 1; exposedField SFColor color 1 1 1; exposedField SFFloat ambientIntensity 0; exposedField SFVec3f direction 0 0 -1"},
    {"ElevationGrid", "eventIn MFFloat height; field SFFloat xSpacing 0; field SFFloat zSpacing 0; field SFInt32 xDimension 0; field SFInt32 zDimension 0; field SFBool colorPerVertex TRUE; field SFBool normalPerVertex TRUE; field SFBool ccw TRUE; field SFBool solid TRUE; field SFFloat creaseAngle 0; field MFFloat height; private SFVec3f bboxCenter 0 0 0; private SFVec3f bboxSize -1 -1 -1; private SFInt32 oglDisplayList 0"},
    {"Extrusion", "eventIn MFRotation orientation; eventIn MFVec2f scale; eventIn MFVec2f crossSection; eventIn MFVec3f spine; field SFBool beginCap TRUE; field SFBool endCap TRUE; field SFBool ccw TRUE; field SFBool convex TRUE; field SFFloat creaseAngle 0; field SFBool solid TRUE; field MFRotation orientation; field MFVec2f scale; field MFVec2f crossSection; field MFVec3f spine; private SFVec3f bboxCenter 0 0 0; private SFVec3f bboxSize -1 -1 -1; private SFInt32 oglDisplayList 0"},
    {"Fog", "exposedField SFColor color 1 1 1; exposedField SFString fogType \"LINEAR\"; exposedField SFFloat visibilityRange 0; eventIn SFBool set_bind TRUE; eventOut SFTime bindTime 1; eventOut SFBool isBound TRUE"},
    {"FontStyle", "field SFString family \"SERIF\"; field SFString style \"PLAIN\"; field SFString language \"\"; field MFString justify; field SFFloat size 1; field SFFloat spacing 1; field SFBool horizontal TRUE; field SFBool leftToRight TRUE; field SFBool topToBottom TRUE"},
    {"Group", "field SFVec3f bboxCenter 0 0 0; field SFVec3f bboxSize -1 -1 -1"},
    {"ImageTexture", "exposedField MFString url; field SFBool repeatS TRUE; field SFBool repeatT TRUE; private SFInt32 oglTextureName 0; private SFBool hasTransparencyColor FALSE"},
    {"IndexedFaceSet", "field SFBool ccw TRUE; field SFBool colorPerVertex TRUE; field SFBool normalPerVertex TRUE; field SFBool solid TRUE; field SFBool convex TRUE; field SFFloat creaseAngle 0; field MFInt32 coordIndex; field MFInt32 texCoordIndex; field MFInt32 colorIndex; field MFInt32 normalIndex; private SFVec3f bboxCenter 0 0 0; private SFVec3f bboxSize -1 -1 -1; private SFInt32 oglDisplayList 0"},
    {"IndexedLineSet", "field SFBool colorPerVertex TRUE; field MFInt32 coordIndex; field MFInt32 colorIndex; private SFVec3f bboxCenter 0 0 0; private SFVec3f bboxSize -1 -1 -1; private SFInt32 oglDisplayList 0"},
    {"Inline", "exposedField MFString url; field SFVec3f bboxCenter 0 0 0; field SFVec3f bboxSize -1 -1 -1"},
    {"LOD", "field SFVec3f center 0 0 0; field MFFloat range"},
    {"Material", "exposedField SFFloat transparency 0; exposedField SFFloat ambientIntensity 0.2; exposedField SFFloat shininess 0.2; exposedField SFColor diffuseColor 0.8 0.8 0.8; exposedField SFColor specularColor 0 0 0; exposedField SFColor emissiveColor 0 0 0"},
    {"MovieTexture", "exposedField MFString url; exposedField SFBool loop FALSE; exposedField SFTime startTime 0; exposedField SFTime stopTime 0; exposedField SFFloat speed 1; eventOut SFBool isActive FALSE; eventOut SFTime duration -1; field SFBool repeatS TRUE; field SFBool repeatT TRUE; private SFInt32 oglTextureName 0; private SFBool hasTransparencyColor FALSE"},
    {"NavigationInfo", "exposedField SFFloat visibilityLimit 0; exposedField MFFloat avatarSize; exposedField MFString type; exposedField SFBool headlight FALSE; exposedField SFFloat speed 1; eventIn SFBool set_bind TRUE; eventOut SFTime bindTime 1; eventOut SFBool isBound TRUE"},
    {"Normal", "exposedField MFVec3f vector"},
    {"NormalInterpolator", "exposedField MFFloat key; exposedField MFVec3f keyValue; eventIn SFFloat fraction 0; eventOut SFVec3f value 0 0 0"},
    {"OrientationInterpolator", "exposedField MFFloat key; exposedField MFRotation keyValue; eventIn SFFloat fraction 0; eventOut SFRotation value 0 0 1 0"},
    {"PixelTexture", "exposedField SFImage image; field SFBool repeatS TRUE; field SFBool repeatT TRUE; private SFInt32 oglTextureName 0; private SFBool hasTransparencyColor FALSE"},
    {"PlaneSensor", "exposedField SFBool enabled TRUE; exposedField SFBool autoOffset TRUE; exposedField SFVec2f minPosition 0 0; exposedField SFVec2f maxPosition -1 -1; exposedField SFVec3f offset 0 0 0; eventOut SFBool isActive FALSE; eventOut SFVec3f translation 0 0 0; eventOut SFVec3f trackPoint 0 0 0"},
    {"PointLight", "exposedField SFBool on TRUE; exposedField SFFloat intensity 1; exposedField SFColor color 1 1 1; exposedField SFFloat ambientIntensity 0; exposedField SFVec3f location 0 0 0; exposedField SFFloat radius 100; exposedField SFVec3f attenuation 1 0 0"},
    {"PointSet", "private SFVec3f bboxCenter 0 0 0; private SFVec3f bboxSize -1 -1 -1; private SFInt32 oglDisplayList 0"},
    {"PositionInterpolator", "exposedField MFFloat key; exposedField MFVec3f keyValue; eventIn SFFloat fraction 0; eventOut SFVec3f value 0 0 0"},
    {"ProximitySensor", "exposedField SFBool enabled TRUE; exposedField SFVec3f center 0 0 0; exposedField SFVec3f size 0 0 0; eventOut SFBool isActive FALSE; eventOut SFVec3f position 0 0 0; eventOut SFRotation orientation 0 0 1 0; eventOut SFTime enterTime 0; eventOut SFTime exitTime 0; private SFBool inRegion FALSE"},
    {"ScalarInterpolator", "exposedField MFFloat key; exposedField MFFloat keyValue; eventIn SFFloat fraction 0; eventOut SFFloat value 0"},
    {"Script", "exposedField MFString url; field SFBool directOutput FALSE; field SFBool mustEvaluate FALSE"},
    {"Shape", ""},
    {"Sound", "exposedField SFFloat minFront 1; exposedField SFFloat maxFront 10; exposedField SFFloat minBack 1; exposedField SFFloat maxBack 10; exposedField SFFloat intensity 10; exposedField SFFloat priority 0; exposedField SFVec3f direction 0 0 1; exposedField SFVec3f location 0 0 0; field SFBool spatialize TRUE"},
    {"Sphere", "exposedField SFFloat radius 1; private SFVec3f bboxCenter 0 0 0; private SFVec3f bboxSize -1 -1 -1; private SFInt32 oglDisplayList 0"},
    {"SphereSensor", "exposedField SFBool enabled TRUE; exposedField SFBool autoOffset TRUE; exposedField SFRotation offset 0 0 1 0; eventOut SFBool isActive FALSE; eventOut SFRotation rotation 0 0 1 0; eventOut SFVec3f trackPoint 0 0 0"},
    {"SpotLight", "exposedField SFBool on TRUE; exposedField SFFloat intensity 1; exposedField SFColor color 1 1 1; exposedField SFFloat ambientIntensity 0; exposedField SFVec3f location 0 0 0; exposedField SFVec3f direction 0 0 -1; exposedField SFFloat radius 100; exposedField SFVec3f attenuation 1 0 0; exposedField SFFloat beamWidth 1.5708; exposedField SFFloat cutOffAngle 0.785398"},
    {"Switch", "field SFInt32 whichChoice -1"},
    {"Text", "exposedField SFFloat maxExtent 1; exposedField MFFloat length; exposedField MFString string; private SFVec3f bboxCenter 0 0 0; private SFVec3f bboxSize -1 -1 -1; private SFInt32 oglDisplayList 0"},
    {"TextureCoordinate", "exposedField MFVec2f point"},
    {"TextureTransform", "exposedField SFVec2f translation 0 0; exposedField SFVec2f scale 1 1; exposedField SFVec2f center 0 0; exposedField SFFloat rotation 0"},
    {"TimeSensor", "exposedField SFBool enabled TRUE; exposedField SFBool loop FALSE; exposedField SFTime cycleInterval 1; exposedField SFTime startTime 0; exposedField SFTime stopTime 0; eventOut SFBool isActive FALSE; eventOut SFTime cycleTime -1; eventOut SFTime time -1; eventOut SFFloat fraction 0"},
    {"TouchSensor", "exposedField SFBool enabled TRUE; eventOut SFBool isActive FALSE; eventOut SFVec3f hitNormal 0 0 0; eventOut SFVec2f hitTexCoord 0 0; eventOut SFVec3f hitPoint 0 0 0; eventOut SFBool isOver FALSE; eventOut SFTime touchTime 0"},
    {"Transform", "exposedField SFVec3f translation 0 0 0; exposedField SFVec3f scale 1 1 1; exposedField SFVec3f center 0 0 0; exposedField SFRotation rotation 0 0 1 0; exposedField SFRotation scaleOrientation 0 0 1 0; field SFVec3f bboxCenter 0 0 0; field SFVec3f bboxSize -1 -1 -1"},
    {"Viewpoint", "exposedField SFVec3f position 0 0 0; exposedField SFRotation orientation 0 0 1 0; exposedField SFFloat fieldOfView 0.785398; exposedField SFBool jump TRUE; eventIn SFBool set_bind TRUE; eventOut SFTime bindTime 1; eventOut SFBool isBound TRUE; field SFString description \"\""},
    {"VisibilitySensor", "exposedField SFBool enabled TRUE; exposedField SFVec3f center 0 0 0; exposedField SFVec3f size 0 0 0; eventOut SFBool isActive FALSE; eventOut SFTime enterTime 0; eventOut SFTime exitTime 0"},
    {"WorldInfo", "field SFString title \"\"; field MFString info"},
};

}  // namespace

TEST(NodeTable, EveryTypeHasItsFieldsKindsAndDefaults) {
  // The count ties the table to the enum, so adding a node type without a row here fails before
  // any row is compared.
  ASSERT_EQ(std::size(kExpected), size_t(kNodeTypeCount));
  for (const auto& row : kExpected) {
    SCOPED_TRACE(row.type);
    auto n = Node::create(row.type);
    ASSERT_TRUE(n);
    EXPECT_STREQ(n->typeName(), row.type);
    EXPECT_EQ(describeFields(*n), row.fields);
    NodeType t;
    // Asserted because t has no value until the lookup succeeds. The name must lead back to the
    // same type that create made from it.
    ASSERT_TRUE(nodeTypeFromName(row.type, t));
    EXPECT_EQ(t, n->type());
  }
  // Names match whole and in exact case. A longer word that starts like a known type, or the same
  // word in lower case, gives an empty pointer.
  EXPECT_FALSE(Node::create("Transformer"));
  EXPECT_FALSE(Node::create("transform"));
}

TEST(NodeTable, GroupFieldsComeBeforeOwnFieldsInEachList) {
  // Transform: bboxCenter and bboxSize (grouping) before nothing else of kind field;
  // Sound has its own field spatialize; PointLight's light fields precede its own.
  auto light = Node::create(NodeType::PointLight);
  // Seven is the four fields shared by the lights (on, intensity, color, ambientIntensity) plus
  // location, radius and attenuation. The count is asserted first because the lines below index
  // into the list.
  ASSERT_EQ(light->fieldCount(FieldKind::ExposedField), 7u);
  EXPECT_EQ(light->field(FieldKind::ExposedField, 0)->name(), "on");
  EXPECT_EQ(light->field(FieldKind::ExposedField, 2)->name(), "color");
  EXPECT_EQ(light->field(FieldKind::ExposedField, 3)->name(), "ambientIntensity");
  auto ifs = Node::create(NodeType::IndexedFaceSet);
  // The three are bboxCenter, bboxSize and oglDisplayList, so index 2 is the last of them.
  EXPECT_EQ(ifs->fieldCount(FieldKind::Private), 3u);
  EXPECT_EQ(ifs->field(FieldKind::Private, 2)->name(), "oglDisplayList");
  EXPECT_EQ(ifs->field(FieldKind::Field, 0)->name(), "ccw");
}

TEST(NodeModel, NewTransformAndFaceSetHaveTheirDefaults) {
  auto t = Node::create(NodeType::Transform);
  // A scale of 1 has to be set explicitly, as a zeroed vector would flatten everything below the
  // node. These small whole numbers are exact in a float, so plain equality is enough.
  Vec3f s = t->getVec3f("scale");
  EXPECT_EQ(s.x, 1);
  EXPECT_EQ(s.y, 1);
  EXPECT_EQ(s.z, 1);
  Rotation r = t->getRotation("rotation");
  EXPECT_EQ(r.z, 1);
  EXPECT_EQ(r.angle, 0);
  // A size of -1 marks a box that has not been given or computed, which a size of 0 could not do
  // because a single point has that size.
  EXPECT_EQ(t->getVec3f("bboxSize").x, -1);
  EXPECT_EQ(t->firstChild(), nullptr);
  auto ifs = Node::create(NodeType::IndexedFaceSet);
  // A fresh face set has neither indices nor a Coordinate child. The count must then be 0 and the
  // child lookup null.
  EXPECT_EQ(ifs->coordIndexCount(), 0u);
  EXPECT_EQ(ifs->getFloat("creaseAngle"), 0.f);
  EXPECT_EQ(ifs->firstChildOfType("Coordinate"), nullptr);
}

TEST(NodeModel, FieldListOperations) {
  // A Field works without a node around it, so its list operations and text form can be tested
  // alone.
  Field f("point", FieldType::MFVec3f, FieldKind::ExposedField);
  EXPECT_EQ(f.size(), 0u);
  f.appendVec3f({1, 2, 3});
  f.appendVec3f({4, 5, 6});
  EXPECT_EQ(f.size(), 2u);
  EXPECT_EQ(f.vec3fAt(1).y, 5);
  f.setVec3fAt(0, {7, 8, 9});
  EXPECT_EQ(f.vec3fAt(0).x, 7);
  f.setVec3fAt(5, {1, 1, 1});  // outside: nothing happens
  EXPECT_EQ(f.size(), 2u);
  EXPECT_EQ(f.vec3fAt(9).x, 0);  // outside reads neutral
  // A list is printed in brackets with commas between elements and spaces inside each one. The
  // first element shows the overwrite from {1, 2, 3} to {7, 8, 9}, and the write at index 5 left
  // no trace.
  EXPECT_EQ(f.toString(), "[ 7 8 9, 4 5 6 ]");
  f.clear();
  EXPECT_EQ(f.size(), 0u);

  Field s("x", FieldType::SFRotation, FieldKind::Field);
  EXPECT_TRUE(s.fromString("0 1 0 1.5"));
  EXPECT_EQ(s.getRotation().angle, 1.5f);
  EXPECT_FALSE(s.fromString("0 1"));  // incomplete text leaves the value
  EXPECT_EQ(s.getRotation().y, 1.f);
  Field v("v", FieldType::SFVec2f, FieldKind::Field);
  // Both numbers are exact in binary, so the text read is also the text printed.
  EXPECT_TRUE(v.fromString("0.25 -3"));
  EXPECT_EQ(v.toString(), "0.25 -3");
  Field g("g", FieldType::SFFloat, FieldKind::Field);
  // A float holds 1234567 exactly, so the digits lost below are lost by toString and not by
  // storing the value.
  g.setFloat(1234567.f);
  EXPECT_EQ(g.toString(), "1.23457e+06");  // six significant digits
}

TEST(NodeModel, AccessorsPreferTheFieldOverTheEventInOfTheSameName) {
  auto grid = Node::create(NodeType::ElevationGrid);
  // Without a kind, findField has to choose between two fields called height, and it must choose
  // the one that holds the grid's data. Taking the eventIn would make the getters read the wrong
  // list.
  Field* h = grid->findField("height");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->kind(), FieldKind::Field);
  auto ext = Node::create(NodeType::Extrusion);
  EXPECT_EQ(ext->findField("spine")->kind(), FieldKind::Field);
  // Giving the kind is the way to reach the eventIn that the plain lookup passes over.
  EXPECT_EQ(ext->findField(FieldKind::EventIn, "spine")->kind(), FieldKind::EventIn);
}

// A reference stands for a USE of a named node: it has its own place in the tree but no values of
// its own. Reads and writes on it go to the target, so a change made through either is seen
// through both.
TEST(NodeModel, ReferenceSharesTheValuesOfItsTarget) {
  Scene scene;
  auto coord = Node::create(NodeType::Coordinate);
  coord->setDefName("P");
  coord->findField(FieldKind::ExposedField, "point")->appendVec3f({1, 2, 3});
  // Ownership moves into the scene and coord is empty afterwards. The returned raw pointer is the
  // one to keep, and it is valid until the node is deleted.
  Node* target = scene.addNode(std::move(coord));
  Node* ref = scene.addNode(Node::createReference(*target));
  EXPECT_TRUE(ref->isReference());
  EXPECT_EQ(ref->resolved(), target);
  // The reference reports the type of its target, so code that switches on type() treats both
  // alike.
  EXPECT_EQ(ref->type(), NodeType::Coordinate);
  EXPECT_EQ(ref->pointCount(), 1u);
  // Written through the reference and read from the target, then the other way round, so a copy
  // made when the reference was created would fail one of the two.
  ref->setPoint(0, {4, 5, 6});
  EXPECT_EQ(target->point(0).x, 4);
  target->setPoint(0, {7, 8, 9});
  EXPECT_EQ(ref->point(0).z, 9);
  // A reference to a reference ends at the real node.
  auto second = Node::createReference(*ref);
  // The chain is followed when the reference is made on another one, so resolved() gives the
  // Coordinate itself and not ref.
  EXPECT_EQ(second->resolved(), target);
  // Deleting the target leaves references harmless.
  scene.deleteNode(target);
  // After the deletion target dangles and is not used again. The reference stays in the tree and
  // answers null, so callers must check resolved() before using it.
  EXPECT_EQ(ref->resolved(), nullptr);
  // Accessors on a reference without a target give the neutral answer, here a count of 0, instead
  // of reading freed memory.
  EXPECT_EQ(ref->pointCount(), 0u);
  // This reference was never added to the scene, so it has to learn of the deletion without being
  // reached through the tree.
  EXPECT_EQ(second->resolved(), nullptr);
}

// The tree starts as a with children b and d, c below b, and e beside a at the top level. The test
// then moves b with its subtree from a to d and checks the links after each step.
TEST(NodeModel, TreeOperationsAndDepthFirstOrder) {
  Scene scene;
  Node* a = scene.addNode(Node::create(NodeType::Group));
  Node* b = a->appendChild(Node::create(NodeType::Transform));
  Node* c = b->appendChild(Node::create(NodeType::Shape));
  Node* d = a->appendChild(Node::create(NodeType::Switch));
  Node* e = scene.addNode(Node::create(NodeType::Viewpoint));
  // Top-level nodes report no parent, although the scene keeps them under its root. Code that
  // climbs with parent() can therefore stop at null.
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_EQ(c->parent(), b);
  EXPECT_EQ(scene.firstNode(), a);
  std::vector<Node*> order;
  // nextInTree goes to the first child, then the next sibling, then up to the next sibling of an
  // ancestor. From d it climbs past a and reaches e, so a single loop covers all top-level nodes.
  for (Node* n = scene.firstNode(); n; n = n->nextInTree()) order.push_back(n);
  EXPECT_EQ(order, (std::vector<Node*>{a, b, c, d, e}));
  EXPECT_EQ(a->childCount(), 2u);
  // removeChild hands the subtree to the caller. b and c stay valid as long as removed holds them;
  // dropping the result would delete both.
  auto removed = a->removeChild(b);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->scene(), nullptr);
  EXPECT_EQ(a->firstChild(), d);
  // Taking out the first child must also relink its sibling, or d would still point back at b.
  EXPECT_EQ(d->previousSibling(), nullptr);
  EXPECT_EQ(a->removeChild(e), nullptr);  // not its child
  d->appendChild(std::move(removed));
  // Only b was passed to appendChild, yet c below it must belong to the scene again, so the scene
  // is set for the whole subtree.
  EXPECT_EQ(c->scene(), &scene);
  EXPECT_EQ(d->firstChildOfType(NodeType::Transform), b);
  // isInside looks at all ancestors and not just the parent: c is in b, b is in d, and d is in a.
  EXPECT_TRUE(c->isInside(*a));
  auto shape = Node::create(NodeType::Shape);
  shape->appendChild(Node::create(NodeType::Appearance));
  Node* box = shape->appendChild(Node::create(NodeType::Box));
  // The Appearance comes first among the children, so the search has to skip it by type instead of
  // taking the first child.
  EXPECT_EQ(shape->firstGeometryChild(), box);
  // What is accepted depends on both types. A Shape takes geometry but no grouping node, while a
  // Group takes a Transform but not a bare Coordinate.
  EXPECT_TRUE(shape->acceptsChild(NodeType::Sphere));
  EXPECT_FALSE(shape->acceptsChild(NodeType::Transform));
  EXPECT_TRUE(a->acceptsChild(NodeType::Transform));
  EXPECT_FALSE(a->acceptsChild(NodeType::Coordinate));
  EXPECT_TRUE(box->acceptsChild(NodeType::Coordinate));  // geometry nodes take their data nodes
  EXPECT_FALSE(Node::create(NodeType::Material)->acceptsChild(NodeType::Box));
}

// Two nodes may carry the same name. inner lies deeper than later but is met first, because the
// search finishes g and its children before it goes on to the next top-level node.
TEST(NodeModel, FindByDefNameReturnsFirstInDepthFirstOrder) {
  Scene scene;
  Node* g = scene.addNode(Node::create(NodeType::Group));
  Node* inner = g->appendChild(Node::create(NodeType::Transform));
  inner->setDefName("X");
  Node* later = scene.addNode(Node::create(NodeType::Transform));
  later->setDefName("X");
  EXPECT_EQ(scene.findNode("X"), inner);
  EXPECT_EQ(scene.findNode("Y"), nullptr);
  // The lookup by type walks in the same order and also goes below the top level.
  EXPECT_EQ(scene.findFirstOfType("Transform"), inner);
}

TEST(NodeModel, EventNamesResolveThroughSetAndChanged) {
  auto t = Node::create(NodeType::Transform);
  Field* tr = t->findField(FieldKind::ExposedField, "translation");
  // An exposedField is stored once under its plain name. The "set_" prefix and the "_changed"
  // suffix are taken off for the lookup, so both event names lead to the same Field object.
  EXPECT_EQ(t->findEventIn("set_translation"), tr);
  EXPECT_EQ(t->findEventOut("translation_changed"), tr);
  EXPECT_EQ(t->findEventIn("set_nothing"), nullptr);
  EXPECT_EQ(t->findEventOut("translation"), nullptr);  // plain name: not an eventOut
  auto ts = Node::create(NodeType::TimeSensor);
  // The eventOut is stored as fraction, without the suffix, so files and routes use a longer name
  // than the field table does.
  EXPECT_EQ(ts->findEventOut("fraction_changed"), ts->findField(FieldKind::EventOut, "fraction"));
  auto pi = Node::create(NodeType::PositionInterpolator);
  // The same holds for a true eventIn: it is stored as fraction and found as set_fraction.
  EXPECT_EQ(pi->findEventIn("set_fraction"), pi->findField(FieldKind::EventIn, "fraction"));
  EXPECT_EQ(pi->findEventOut("value_changed"), pi->findField(FieldKind::EventOut, "value"));
}

TEST(NodeModel, RoutesAreAddedOnlyWhenBothEndsResolve) {
  Scene scene;
  Node* t = scene.addNode(Node::create(NodeType::Transform));
  t->setDefName("T");
  Node* p = scene.addNode(Node::create(NodeType::PositionInterpolator));
  p->setDefName("P");
  EXPECT_TRUE(scene.addRoute("P", "value_changed", "T", "set_translation"));
  // The receiving end may be named without "set_", here as scale, while the sending end uses the
  // "_changed" form. A node may also be routed to itself.
  EXPECT_TRUE(scene.addRoute("T", "translation_changed", "T", "scale"));
  // Each of the three refused routes has just one bad part: the node, then the sending event, then
  // the receiving event. A refused route returns false and adds nothing, as the count of 2 below
  // shows.
  EXPECT_FALSE(scene.addRoute("P", "value_changed", "Missing", "set_translation"));
  EXPECT_FALSE(scene.addRoute("P", "nothing", "T", "set_translation"));
  EXPECT_FALSE(scene.addRoute("P", "value_changed", "T", "set_nothing"));
  ASSERT_EQ(scene.routes().size(), 2u);
  // The route holds the Field itself and not its name, so it points into the node. This is why
  // routes have to go when one of their nodes is deleted.
  EXPECT_EQ(scene.routes()[0].toField(), t->findField(FieldKind::ExposedField, "translation"));
  // Deleting a node drops the routes that touch it.
  scene.deleteNode(p);
  // Of the two routes only the first starts at P. The one from T to T does not touch the deleted
  // node and stays.
  EXPECT_EQ(scene.routes().size(), 1u);
}

// Each Transform applies its scale, then its rotation, then its translation, and the innermost one
// comes first. The order of the setter calls plays no part, since the matrix is built from the
// stored fields.
TEST(NodeModel, TransformationComposesOutermostLast) {
  Scene scene;
  Node* outer = scene.addNode(Node::create(NodeType::Transform));
  outer->setVec3f("translation", {10, 0, 0});
  outer->setRotation("rotation", {0, 0, 1, float(M_PI / 2)});
  Node* inner = outer->appendChild(Node::create(NodeType::Transform));
  inner->setVec3f("scale", {2, 2, 2});
  inner->setVec3f("translation", {1, 0, 0});
  Node* shape = inner->appendChild(Node::create(NodeType::Shape));
  // The Shape has no transformation of its own, so this matrix comes entirely from the two
  // Transforms above it. The point 1 is scaled to 2 and moved by 1, which gives the 3 used below.
  Vec3f p = shape->transformation().transformPoint({1, 0, 0});
  // inner: scale then move: (3, 0, 0); outer: rotate 90° about z: (0, 3, 0); then move: (10, 3, 0).
  EXPECT_NEAR(p.x, 10, 1e-5);
  // A quarter turn carries the x axis onto y, so the 3 turns up here. If the outer translation
  // were applied before the turn, y would be 13 and x would be 0.
  EXPECT_NEAR(p.y, 3, 1e-5);
  EXPECT_NEAR(p.z, 0, 1e-5);
  // Center and scaleOrientation: scaling about the centre leaves the centre in place.
  auto t = Node::create(NodeType::Transform);
  // The matrix moves the centre to the origin, turns and scales there, and moves it back. The
  // origin is not changed by turning or scaling, so the centre ends where it began. localMatrix
  // uses the node's own fields only, so no scene is needed.
  t->setVec3f("center", {1, 1, 1});
  t->setVec3f("scale", {3, 3, 3});
  t->setRotation("scaleOrientation", {1, 0, 0, 0.7f});
  Vec3f c = t->localMatrix().transformPoint({1, 1, 1});
  EXPECT_NEAR(c.x, 1, 1e-5);
  EXPECT_NEAR(c.y, 1, 1e-5);
  EXPECT_NEAR(c.z, 1, 1e-5);
}

TEST(SceneModel, BoundingBoxesAndResetView) {
  Scene scene;
  Node* t = scene.addNode(Node::create(NodeType::Transform));
  t->setVec3f("translation", {5, 0, 0});
  Node* shape = t->appendChild(Node::create(NodeType::Shape));
  Node* ifs = shape->appendChild(Node::create(NodeType::IndexedFaceSet));
  Node* coord = ifs->appendChild(Node::create(NodeType::Coordinate));
  Field* pts = coord->findField(FieldKind::ExposedField, "point");
  // The two points are opposite corners around the origin, which gives a box with its centre at 0
  // and a size of 2, 4, 6.
  pts->appendVec3f({-1, -2, -3});
  pts->appendVec3f({1, 2, 3});
  // The box is computed here and stored in the private bboxCenter and bboxSize fields. Points
  // added afterwards would not show in them until the node is initialized again.
  scene.initializeAll();
  EXPECT_EQ(ifs->getVec3f("bboxSize").z, 6);
  EXPECT_EQ(ifs->boundingBox().size.y, 4);
  // The scene's box takes in the transformations on the way down: the centre moves from 0 to 5
  // along x, while the size stays 2 because nothing is scaled.
  BoundingBox b = scene.boundingBox();
  EXPECT_NEAR(b.center.x, 5, 1e-6);
  EXPECT_NEAR(b.size.x, 2, 1e-6);
  scene.resetView();
  // The scene has no Viewpoint, so the default one is bound and resetView moves that node. The
  // result is a reference, which is why addresses are compared below.
  Node& vp = scene.boundNode(NodeType::Viewpoint);
  EXPECT_EQ(&vp, &scene.defaultNode(NodeType::Viewpoint));
  // The angle is the default fieldOfView of a Viewpoint. Its tangent is very nearly 1, so the
  // expected distance is about 10, and the wider tolerance allows for the rounded angle.
  EXPECT_NEAR(vp.getVec3f("position").z, 0 + 5 * 2 / std::tan(0.785398), 1e-3);
  EXPECT_NEAR(vp.getVec3f("position").x, 5, 1e-6);
  // A face set without coordinates has the empty box.
  auto lone = Node::create(NodeType::IndexedFaceSet);
  // A single node can be initialized outside a scene. With no Coordinate child to measure, the
  // size stays at -1 and does not become 0.
  lone->initialize();
  EXPECT_EQ(lone->getVec3f("bboxSize").x, -1);
}

TEST(SceneModel, NormalGenerationAddsOneNormalPerPolygonOnce) {
  Scene scene;
  // Must be set before initializeAll, which is the step that creates the normals.
  scene.options().generateNormals = true;
  Node* shape = scene.addNode(Node::create(NodeType::Shape));
  Node* ifs = shape->appendChild(Node::create(NodeType::IndexedFaceSet));
  Node* coord = ifs->appendChild(Node::create(NodeType::Coordinate));
  Field* pts = coord->findField(FieldKind::ExposedField, "point");
  // A unit square in the plane z = 0, so the normal of any triangle in it points straight along z,
  // up or down.
  for (Vec3f p : {Vec3f{0, 0, 0}, Vec3f{1, 0, 0}, Vec3f{1, 1, 0}, Vec3f{0, 1, 0}}) pts->appendVec3f(p);
  Field* idx = ifs->findField(FieldKind::Field, "coordIndex");
  // -1 ends a polygon, which makes these 0 1 2, then 0 2 1, then 0 1. The last has no closing -1
  // and must still be counted, hence the three normals expected below.
  for (int i : {0, 1, 2, -1, 0, 2, 1, -1, 0, 1}) idx->appendInt32(i);  // the last polygon has two indices
  scene.initializeAll();
  Node* normal = ifs->firstChildOfType(NodeType::Normal);
  ASSERT_TRUE(normal);
  Field* v = normal->findField(FieldKind::ExposedField, "vector");
  ASSERT_EQ(v->size(), 3u);
  // The direction follows the order of the indices. For 0 1 2 the edges run (1, 0, 0) and then (0,
  // 1, 0), whose cross product is +z; 0 2 1 goes round the other way and gives -z.
  EXPECT_NEAR(v->vec3fAt(0).z, 1, 1e-6);
  EXPECT_NEAR(v->vec3fAt(1).z, -1, 1e-6);
  EXPECT_NEAR(v->vec3fAt(2).z, 1, 1e-6);  // fewer than three indices: 0 0 1
  // There is one normal for each polygon, so the face set must be switched from normals per vertex
  // to normals per face, or they would be matched with the wrong corners.
  EXPECT_FALSE(ifs->getBool("normalPerVertex"));
  scene.initializeAll();
  // The two children are the Coordinate and the generated Normal. A second run finds the Normal
  // already there and must not add another.
  EXPECT_EQ(ifs->childCount(), 2u);  // only once
}

TEST(SceneModel, SwitchUpdateLeavesOnlyTheChosenChildActive) {
  Scene scene;
  Node* sw = scene.addNode(Node::create(NodeType::Switch));
  Node* a = sw->appendChild(Node::create(NodeType::Shape));
  Node* b = sw->appendChild(Node::create(NodeType::Shape));
  // whichChoice counts children from 0, so 1 means b. Setting it changes no flags by itself; the
  // children are switched by the update that follows.
  sw->setInt32("whichChoice", 1);
  scene.update({});
  EXPECT_FALSE(a->isActive());
  EXPECT_TRUE(b->isActive());
  // -1 chooses no child at all. It is also the default, so a Switch that leaves whichChoice out
  // shows nothing.
  sw->setInt32("whichChoice", -1);
  scene.update({});
  EXPECT_FALSE(b->isActive());
}

TEST(SceneModel, InterpolatorAndTimeSensorUpdate) {
  Scene scene;
  Node* ts = scene.addNode(Node::create(NodeType::TimeSensor));
  ts->setTime("cycleInterval", 4);
  // Time 5 lies past the first cycle of 4 seconds, and only a looping sensor goes on into the
  // second. startTime stays at its default of 0.
  ts->setBool("loop", true);
  Node* pi = scene.addNode(Node::create(NodeType::PositionInterpolator));
  // key and keyValue belong together by index: key 0 has the value (0, 0, 0) and key 1 has (0, 4,
  // 0). Both lists must have matching entries, and the keys must rise.
  Field* key = pi->findField(FieldKind::ExposedField, "key");
  key->appendFloat(0);
  key->appendFloat(1);
  Field* kv = pi->findField(FieldKind::ExposedField, "keyValue");
  kv->appendVec3f({0, 0, 0});
  kv->appendVec3f({0, 4, 0});
  UpdateContext ctx;
  ctx.time = 5;  // one second into the second cycle
  scene.update(ctx);
  // Time 5 is 1 second into a cycle of 4, and 1 / 4 is 0.25.
  EXPECT_NEAR(ts->getFloat("fraction"), 0.25, 1e-6);
  // No route joins the two nodes, so the fraction is copied by hand. The value is computed during
  // an update, which is why a second one has to follow.
  pi->setFloat("fraction", ts->getFloat("fraction"));
  scene.update(ctx);
  // A quarter of the way from y = 0 to y = 4 is 1.
  EXPECT_NEAR(pi->getVec3f("value").y, 1, 1e-6);
}

namespace {
// A renderer that draws nothing and only counts its calls. rebuild also stores its count in
// oglDisplayList, as a real one would store the name of its list, so a test can see which node was
// passed in.
struct CountingHooks : RenderHooks {
  int rebuilt = 0, drawn = 0, released = 0;
  void rebuild(Node& n) override {
    ++rebuilt;
    n.setInt32("oglDisplayList", rebuilt);
  }
  void draw(Node&) override { ++drawn; }
  void release(Node&) override { ++released; }
};
}  // namespace

TEST(SceneModel, RendererHooksSeeRebuildDrawAndRelease) {
  // The hooks are declared outside the block because the scene calls release while it is being
  // destroyed. They must live longer than the scene that points to them.
  CountingHooks hooks;
  {
    Scene scene;
    // Set before initializeAll, or the Box would be initialized with no renderer to build it.
    scene.setRenderHooks(&hooks);
    Node* shape = scene.addNode(Node::create(NodeType::Shape));
    Node* box = shape->appendChild(Node::create(NodeType::Box));
    scene.initializeAll();
    // Only the Box is geometry, so the Shape around it causes no rebuild. The 1 found in the Box
    // on the next line shows that it was the node handed over.
    EXPECT_EQ(hooks.rebuilt, 1);
    EXPECT_EQ(box->getInt32("oglDisplayList"), 1);
    box->draw();
    shape->draw();  // not geometry: nothing
    EXPECT_EQ(hooks.drawn, 1);
  }
  // Checked after the block, when the scene is gone. The Shape and the Box account for two calls,
  // and the open bound leaves room for other nodes the scene frees.
  EXPECT_GE(hooks.released, 2);
}

TEST(SceneModel, BoundNodesAndDeletion) {
  Scene scene;
  Node* v1 = scene.addNode(Node::create(NodeType::Viewpoint));
  Node* v2 = scene.addNode(Node::create(NodeType::Viewpoint));
  // Adding nodes does not bind them here; this call does, and it takes v1 because it comes first
  // in the tree.
  scene.bindFirstNodes();
  EXPECT_EQ(&scene.boundNode(NodeType::Viewpoint), v1);
  // Binding v2 puts it above v1 and does not forget v1, which is needed when v2 goes away.
  scene.bind(v2);
  EXPECT_EQ(&scene.boundNode(NodeType::Viewpoint), v2);
  // Deleting the bound node must also unbind it, or boundNode would return a reference to freed
  // memory. v1 is bound again without another call.
  scene.deleteNode(v2);
  EXPECT_EQ(&scene.boundNode(NodeType::Viewpoint), v1);
  // v1 is released but stays in the scene. With nothing left bound, boundNode falls back to the
  // default node, so callers get a usable reference in every case.
  scene.unbind(NodeType::Viewpoint);
  EXPECT_EQ(&scene.boundNode(NodeType::Viewpoint), &scene.defaultNode(NodeType::Viewpoint));
  // The scene has no Fog at all, which ends in the same fallback. The default node is an ordinary
  // Fog with the default values of its type, as the next line shows.
  EXPECT_EQ(&scene.boundNode(NodeType::Fog), &scene.defaultNode(NodeType::Fog));
  EXPECT_EQ(scene.defaultNode(NodeType::Fog).getString("fogType"), "LINEAR");
}

// Keyword tables of the scanner: what a word means in ordinary text, in a
// Script body, and as a field of the node being filled.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "keywords.h"
#include "parse_context.h"
#include "parser.hpp"
#include "vrml/vrml.h"

using namespace vrml;
using namespace vrml::detail;

namespace {

// These tests pin down what the scanner makes of a word in each of its contexts. findKeyword
// answers for ordinary text, scriptKeyword for a Script body, slotOf for fields that hold a single
// node, and fieldToken for the node being filled. The same word can differ between them: "field"
// is no keyword in ordinary text but gives K_FIELD in a Script. The tests are tables of words with
// expected answers, and words that must be refused stand beside those that must match.
struct WordCase {
  const char* word;
  std::optional<KeywordKind> kind;  // nullopt: an identifier
  int value;                        // node type for Type
};

const WordCase kWords[] = {
    {"Transform", KeywordKind::Type, int(NodeType::Transform)},
    {"IndexedFaceSet", KeywordKind::Type, int(NodeType::IndexedFaceSet)},
    {"Script", KeywordKind::Type, int(NodeType::Script)},
    {"Coordinate", KeywordKind::Type, int(NodeType::Coordinate)},
    {"transform", std::nullopt, 0},  // keywords are case-sensitive
    {"TRANSFORM", std::nullopt, 0},
    {"TRUE", KeywordKind::True, 0},
    {"OFF", KeywordKind::True, 0},
    {"FALSE", KeywordKind::False, 0},
    {"ON", KeywordKind::False, 0},
    {"true", std::nullopt, 0},
    {"False", std::nullopt, 0},
    {"NULL", KeywordKind::Null, 0},
    {"null", std::nullopt, 0},
    {"DEF", KeywordKind::Def, 0},
    {"USE", KeywordKind::Use, 0},
    {"PROTO", KeywordKind::Proto, 0},
    {"ROUTE", KeywordKind::Route, 0},
    {"Def", std::nullopt, 0},
    {"route", std::nullopt, 0},
    {"translation", KeywordKind::FieldName, 0},
    {"coordIndex", KeywordKind::FieldName, 0},
    {"children", KeywordKind::FieldName, 0},
    {"choice", KeywordKind::FieldName, 0},
    {"level", KeywordKind::FieldName, 0},
    {"proxy", KeywordKind::FieldName, 0},
    {"whichChild", KeywordKind::FieldName, 0},
    {"value_changed", KeywordKind::FieldName, 0},
    {"color", KeywordKind::FieldName, 0},          // the field ...
    {"Color", KeywordKind::Type, int(NodeType::Color)},  // ... and the node type
    {"IS", std::nullopt, 0},
    {"EXTERNPROTO", std::nullopt, 0},
    {"field", std::nullopt, 0},  // Script words mean nothing outside a Script
    {"SFFloat", std::nullopt, 0},
    {"myShape", std::nullopt, 0},
    {"", std::nullopt, 0},
};

}  // namespace

TEST(Keywords, WordsOfOrdinaryText) {
  for (const WordCase& c : kWords) {
    SCOPED_TRACE(c.word);
    const Keyword* k = findKeyword(c.word);
    // Rows for identifiers stop here, because both k and c.kind are empty for them and must not be
    // dereferenced below.
    if (!c.kind) {
      EXPECT_EQ(k, nullptr);
      continue;
    }
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->kind, *c.kind);
    EXPECT_EQ(k->value, c.value);
  }
}

TEST(Keywords, EveryNodeTypeNameIsATypeKeyword) {
  // Walking the enum by number covers each type below kNodeTypeCount, so a node type added without
  // its keyword fails here. It relies on the NodeType values running from 0 without gaps.
  for (int i = 0; i < kNodeTypeCount; ++i) {
    const std::string name(nodeTypeName(NodeType(i)));
    SCOPED_TRACE(name);
    const Keyword* k = findKeyword(name);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->kind, KeywordKind::Type);
    // The keyword carries the enum number, so a name tied to the wrong type is caught even though
    // its kind is right.
    EXPECT_EQ(k->value, i);
  }
}

// scriptKeyword returns the parser's token number directly, with -1 for a word it does not know.
// Matching is exact in case: "SFFloat" gives S_SFFLOAT, "sffloat" gives -1.
TEST(Keywords, WordsOfAScriptBody) {
  struct Case {
    const char* word;
    int token;  // -1: not a Script keyword
    bool type;
  };
  const Case cases[] = {
      {"url", K_URL, false},
      {"directOutput", K_DIRECTOUTPUT, false},
      {"mustEvaluate", K_MUSTEVALUATE, false},
      {"field", K_FIELD, false},
      {"eventIn", K_EVENTIN, false},
      {"eventOut", K_EVENTOUT, false},
      {"SFBool", S_SFBOOL, true},
      {"SFFloat", S_SFFLOAT, true},
      {"SFNode", S_SFNODE, true},
      {"MFImage", S_MFIMAGE, true},
      {"MFVec3f", S_MFVEC3F, true},
      {"sffloat", -1, false},
      {"Field", -1, false},
      {"exposedField", -1, false},  // not declarable in a Script
      {"SFImage", -1, false},
      {"Transform", -1, false},
      {"USE", -1, false},  // handled before the table
      {"", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const int token = scriptKeyword(c.word);
    EXPECT_EQ(token, c.token);
    // Only real tokens are asked whether they name a type; -1 is not a token.
    if (token >= 0) {
      EXPECT_EQ(isScriptTypeToken(token), c.type);
    }
  }
}

// The answer depends on the parent as well as the word: "normal" has a slot in IndexedFaceSet but
// gives -1 in IndexedLineSet. Fields that take a list of nodes, such as children of a Group, have
// no slot either.
TEST(Keywords, SlotsOfNodeValuedFields) {
  struct Case {
    NodeType parent;
    const char* word;
    int slot;
  };
  const Case cases[] = {
      {NodeType::Shape, "appearance", kSlotAppearance},
      {NodeType::Shape, "geometry", kSlotGeometry},
      {NodeType::Shape, "Appearance", -1},
      {NodeType::Shape, "material", -1},
      {NodeType::Appearance, "material", kSlotMaterial},
      {NodeType::Appearance, "texture", kSlotTexture},
      {NodeType::Appearance, "textureTransform", kSlotTextureTransform},
      {NodeType::IndexedFaceSet, "coord", kSlotCoord},
      {NodeType::IndexedFaceSet, "color", kSlotColor},
      {NodeType::IndexedFaceSet, "normal", kSlotNormal},
      {NodeType::IndexedFaceSet, "texCoord", kSlotTexCoord},
      {NodeType::IndexedLineSet, "coord", kSlotCoord},
      {NodeType::IndexedLineSet, "normal", -1},
      {NodeType::PointSet, "color", kSlotColor},
      {NodeType::PointSet, "texCoord", -1},
      {NodeType::ElevationGrid, "normal", kSlotNormal},
      {NodeType::ElevationGrid, "coord", -1},
      {NodeType::Text, "fontStyle", kSlotFontStyle},
      {NodeType::Sound, "source", kSlotSource},
      {NodeType::Group, "children", -1},
      {NodeType::Transform, "geometry", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(nodeTypeName(c.parent)) + " " + c.word);
    EXPECT_EQ(slotOf(c.parent, c.word), c.slot);
  }
}

// fieldToken answers in two parts: the token says how the value is to be parsed, and the int says
// where it goes. For a plain field that is an index into the node's fields, for F_SLOT it is the
// slot number, and for F_CHILDREN, F_PROXY and T_BADFIELD nothing is written.
TEST(Keywords, FieldTokensOfTheNodeBeingFilled) {
  struct Case {
    NodeType node;
    const char* word;
    int token;
    bool indexed;  // the value is the field's index
    int value;     // else the expected value (kUntouched: left alone)
  };
  // A negative number no index can equal, so a write that should not happen shows up.
  constexpr int kUntouched = -7;
  const Case cases[] = {
      {NodeType::Transform, "translation", F_SFVEC3F, true, 0},
      {NodeType::Transform, "rotation", F_SFROTATION, true, 0},
      {NodeType::Transform, "children", F_CHILDREN, false, kUntouched},
      {NodeType::Transform, "radius", T_BADFIELD, false, kUntouched},
      {NodeType::Transform, "addChildren", T_BADFIELD, false, kUntouched},  // an eventIn takes no value
      {NodeType::Transform, "Translation", T_BADFIELD, false, kUntouched},
      {NodeType::Group, "choice", T_BADFIELD, false, kUntouched},
      {NodeType::Switch, "choice", F_CHILDREN, false, kUntouched},
      {NodeType::Switch, "whichChoice", F_SFINT32, true, 0},
      {NodeType::LOD, "level", F_CHILDREN, false, kUntouched},
      {NodeType::LOD, "range", F_MFFLOAT, true, 0},
      {NodeType::Collision, "proxy", F_PROXY, false, kUntouched},
      {NodeType::Collision, "children", F_CHILDREN, false, kUntouched},
      {NodeType::Shape, "geometry", F_SLOT, false, kSlotGeometry},
      {NodeType::Sphere, "radius", F_SFFLOAT, true, 0},
      {NodeType::IndexedFaceSet, "coordIndex", F_MFINT32, true, 0},
      {NodeType::IndexedFaceSet, "solid", F_SFBOOL, true, 0},
      {NodeType::IndexedFaceSet, "coord", F_SLOT, false, kSlotCoord},
      {NodeType::Coordinate, "point", F_MFVEC3F, true, 0},
      {NodeType::Material, "diffuseColor", F_SFVEC3F, true, 0},
      {NodeType::WorldInfo, "info", F_MFSTRING, true, 0},
      {NodeType::WorldInfo, "title", F_SFSTRING, true, 0},
      {NodeType::TimeSensor, "cycleInterval", F_SFTIME, true, 0},
      {NodeType::TextureTransform, "center", F_SFVEC2F, true, 0},
      {NodeType::PixelTexture, "image", F_SFIMAGE, true, 0},
      {NodeType::OrientationInterpolator, "keyValue", F_MFROTATION, true, 0},
      {NodeType::TextureCoordinate, "point", F_MFVEC2F, true, 0},
      {NodeType::Color, "color", F_MFVEC3F, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(nodeTypeName(c.node)) + " " + c.word);
    auto node = Node::create(c.node);
    // Reset for each row, so that a value written by an earlier row cannot pass for an untouched
    // one.
    int value = kUntouched;
    EXPECT_EQ(fieldToken(*node, c.word, &value), c.token);
    // Only slot numbers and the untouched mark are compared directly. The 0 in the value column of
    // indexed rows is a filler and is not looked at.
    if (!c.indexed) {
      EXPECT_EQ(value, c.value);
      continue;
    }
    // Both bounds are asserted before value is used as an index, since a failed lookup would leave
    // it at -7.
    ASSERT_GE(value, 0);
    ASSERT_LT(size_t(value), node->allFields().size());
    // The index is checked through the name it leads to, so the order of a node's fields can
    // change without touching this table.
    EXPECT_EQ(node->allFields()[size_t(value)].name(), c.word);
  }
}

// The root holds the top-level nodes but has no fields to fill, so even "children", which works in
// a Transform, is refused and value stays as it was.
TEST(Keywords, TheRootTakesNoFields) {
  Scene scene;
  int value = -7;
  EXPECT_EQ(fieldToken(scene.root(), "children", &value), T_BADFIELD);
  EXPECT_EQ(fieldToken(scene.root(), "translation", &value), T_BADFIELD);
  EXPECT_EQ(value, -7);
}

/*
 * Locates test data, loads scenes from text and builds scenes that cover the node types and most
 * field types. buildEveryNodeType creates each type in turn, has setUnusualValues alter its
 * fields, and hangs it in the scene under whatever parents it needs. References, Script fields and
 * routes come last because they look nodes up by the DEF names given in that loop.
 */
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/files.h"
#include "vrml/vrml.h"

namespace vrmltest {

// WM_SOURCE_DIR, when set, is taken as the source root. Otherwise the data folder is sought beside
// this header through __FILE__, which may be a relative path and then depends on the working
// directory.
inline std::string dataPath(const std::string& name) {
  const char* root = std::getenv("WM_SOURCE_DIR");
  std::filesystem::path base = root ? std::filesystem::path(root) / "vrml/tests/data"
                                    : std::filesystem::path(__FILE__).parent_path() / "data";
  return (base / name).string();
}

// Scratch folders and whole-file reads come from the shared test helpers.
using TempDir = wmtest::ScratchDir;
using wmtest::readFile;

inline int parse(vrml::Scene& s, const std::string& text) { return vrml::loadFromMemory(s, text); }

// Follows siblings only, so a Group with ten children counts as one.
inline size_t countTopLevel(const vrml::Scene& s) {
  size_t n = 0;
  for (const vrml::Node* c = s.firstNode(); c; c = c->nextSibling()) ++n;
  return n;
}

/// Gives every written field of a node a value other than its default.
inline void setUnusualValues(vrml::Node& n) {
  using vrml::FieldType;
  for (vrml::Field& f : n.allFields()) {
    // Events hold no stored value, so there is nothing to change in them.
    if (f.kind() != vrml::FieldKind::ExposedField && f.kind() != vrml::FieldKind::Field) continue;
    if (f.name() == "bboxCenter" || f.name() == "bboxSize") continue;  // hints the writer leaves out
    switch (f.type()) {
      case FieldType::SFBool: f.setBool(!f.getBool()); break;
      case FieldType::SFInt32: f.setInt32(f.getInt32() + 3); break;
      // A default between 0 and 1 stays in that range, which many VRML fields require: 1 becomes
      // 0.75 and 0 becomes 0.25.
      case FieldType::SFFloat: f.setFloat(f.getFloat() * 0.5f + 0.25f); break;
      case FieldType::SFTime: f.setTime(f.getTime() + 1.5); break;
      case FieldType::SFVec2f: f.setVec2f({0.25f, 0.75f}); break;
      case FieldType::SFVec3f: case FieldType::SFColor: f.setVec3f({0.1f, 0.2f, 0.3f}); break;
      case FieldType::SFRotation: f.setRotation({0, 1, 0, 0.5f}); break;
      // fogType accepts only certain words, so it gets a legal one; other strings can hold free
      // text.
      case FieldType::SFString: f.setString(f.name() == "fogType" ? "EXPONENTIAL" : "text"); break;
      // Width 1, height 2 and 3 components, followed by one integer for each of the 1 x 2 pixels.
      case FieldType::SFImage: f.ints() = {1, 2, 3, 0xFF00FF, 0x00FF00}; break;
      case FieldType::MFInt32: f.appendInt32(0); f.appendInt32(-1); break;
      case FieldType::MFFloat: f.appendFloat(0.5f); f.appendFloat(1.5f); break;
      case FieldType::MFVec2f: f.appendVec2f({1, 2}); f.appendVec2f({3, 4}); break;
      case FieldType::MFVec3f: case FieldType::MFColor:
        f.appendVec3f({0.5f, 0.25f, 1}); f.appendVec3f({0, 1, 0.125f}); break;
      case FieldType::MFRotation: f.appendRotation({1, 0, 0, 0.5f}); f.appendRotation({0, 0, 1, 1}); break;
      case FieldType::MFString: f.appendString("one"); f.appendString("two words"); break;
      // Types without a case keep their value, SFNode among them.
      default: break;
    }
  }
}

/// A scene holding every node type once, each where the grammar allows it,
/// with a DEF name and unusual values; plus references, a declared Script
/// interface and routes.
inline void buildEveryNodeType(vrml::Scene& scene) {
  using vrml::Node;
  using vrml::NodeType;
  // Relies on the NodeType values running from 0 to kNodeTypeCount - 1 without gaps.
  for (int i = 0; i < vrml::kNodeTypeCount; ++i) {
    auto t = NodeType(i);
    auto node = Node::create(t);
    // Gives names such as NBox and NScript, which the lookups after the loop depend on.
    node->setDefName(std::string("N") + node->typeName());
    setUnusualValues(*node);
    if (vrml::isChildType(t)) {
      scene.addNode(std::move(node));
      continue;
    }
    // Types that cannot stand alone get a Shape of their own, without a DEF name, so the scene
    // holds more Shapes than the named one.
    Node* shape = scene.addNode(Node::create(NodeType::Shape));
    if (vrml::isGeometryType(t)) {
      shape->appendChild(std::move(node));
    } else if (t == NodeType::Appearance) {
      shape->appendChild(std::move(node));
    } else if (t == NodeType::Coordinate || t == NodeType::Color || t == NodeType::Normal ||
               t == NodeType::TextureCoordinate) {
      shape->appendChild(Node::create(NodeType::IndexedFaceSet))->appendChild(std::move(node));
    } else {
      // Takes whatever no earlier branch claimed. A new type that belongs elsewhere needs its own
      // branch, or it ends up under an Appearance.
      shape->appendChild(Node::create(NodeType::Appearance))->appendChild(std::move(node));
    }
  }
  Node* group = scene.addNode(Node::create(NodeType::Group));
  group->appendChild(Node::createReference(*scene.findNode("NTransform")));
  Node* shape = group->appendChild(Node::create(NodeType::Shape));
  shape->appendChild(Node::createReference(*scene.findNode("NBox")));
  Node* script = scene.findNode("NScript");
  script->addField("speed", vrml::FieldType::SFFloat, vrml::FieldKind::Field)->setFloat(2.5f);
  // A node-valued Script field is set through the DEF name of its target.
  script->addField("target", vrml::FieldType::SFNode, vrml::FieldKind::Field)->setString("NGroup");
  script->addField("go", vrml::FieldType::SFTime, vrml::FieldKind::EventIn);
  script->addField("done", vrml::FieldType::SFBool, vrml::FieldKind::EventOut);
  Node* sound = scene.findNode("NSound");
  sound->appendChild(Node::createReference(*scene.findNode("NAudioClip")));
  scene.addRoute("NTimeSensor", "fraction_changed", "NPositionInterpolator", "set_fraction");
  scene.addRoute("NPositionInterpolator", "value_changed", "NTransform", "set_translation");
  // Needs the go event declared above. Both ends are SFTime, as VRML requires the two types of a
  // route to match.
  scene.addRoute("NTouchSensor", "touchTime", "NScript", "go");
}

}  // namespace vrmltest

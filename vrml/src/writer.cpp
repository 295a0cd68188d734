// VRML 2.0 text output: tabs for indentation, a fixed field order per node
// type, node-valued fields as slots, "%g" numbers.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "safeio/safeio.h"

#include "text_format.h"
#include "vrml/scene.h"

namespace vrml {
namespace detail {

// Dispatches on the field type, with single and multiple types sharing a case because a single
// value is element 0. Nothing is written before or after the element, so separators and line
// breaks are up to the caller.
void appendElement(std::string& out, const Field& f, size_t i) {
  switch (f.type()) {
    case FieldType::SFBool: case FieldType::MFBool:
      out += f.int32At(i) ? "TRUE" : "FALSE";
      return;
    // MFImage elements are written as plain decimal integers, unlike the pixels of an SFImage,
    // which appendValue() writes in hexadecimal.
    case FieldType::SFInt32: case FieldType::MFInt32: case FieldType::MFImage:
      appendInt(out, f.int32At(i));
      return;
    case FieldType::SFTime: case FieldType::MFTime:
      appendG(out, f.timeAt(i));
      return;
    case FieldType::SFString: case FieldType::MFString: {
      // Quotes and backslashes are escaped, so every reader gets the text back.
      const std::string& text = f.stringAt(i);
      out += '"';
      for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      out += '"';
      return;
    }
    case FieldType::SFNode: case FieldType::MFNode:
      // Node fields hold names, not pointers. An empty name means no node. Values standing for a
      // node given in place must not get here, since they would be written as a name;
      // scriptInterface() sends those to nodeValues() instead.
      if (f.stringAt(i).empty()) {
        out += "NULL";
      } else {
        out += "USE ";
        out += f.stringAt(i);
      }
      return;
    // An image has no single elements; appendValue() writes it whole and does not come here for
    // it.
    case FieldType::SFImage:
      return;
    default: {
      int n = floatComponents(f.type());
      const float* p = f.floats().data() + i * size_t(n);
      // Element i takes the floats from i * n up to, but not including, (i + 1) * n. With three
      // components, element 2 needs 9 floats in the field; with fewer, no text is added.
      if ((i + 1) * size_t(n) > f.floats().size()) return;
      for (int k = 0; k < n; ++k) {
        if (k) out += ' ';
        appendG(out, double(p[k]));
      }
      return;
    }
  }
}

void appendValue(std::string& out, const Field& f) {
  if (f.type() == FieldType::SFImage) {
    // The order is width, height, components, then the pixels, all on one line with single spaces
    // between them.
    appendInt(out, f.imageWidth());
    out += ' ';
    appendInt(out, f.imageHeight());
    out += ' ';
    appendInt(out, f.imageComponents());
    // Pixels in hexadecimal, the form every VRML reader expects for packed
    // colour values (decimal would turn opaque RGBA words negative).
    for (size_t i = 0; i < f.imagePixelCount(); ++i) {
      out += ' ';
      // The cast keeps the bits of the signed word: a pixel of -1 becomes 0xFFFFFFFF, and
      // parseHex() turns those digits back into -1.
      appendHex(out, uint32_t(f.imagePixel(i)));
    }
    return;
  }
  if (f.type() == FieldType::SFNode) {
    appendElement(out, f, 0);
    return;
  }
  if (!isMultiValued(f.type())) {
    appendElement(out, f, 0);
    return;
  }
  // The opening bracket brings its own space, so the closing one adds a space only after an
  // element: two values give "[ a, b ]" and an empty list gives "[ ]".
  out += "[ ";
  size_t n = f.size();
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ", ";
    appendElement(out, f, i);
  }
  out += n ? " ]" : "]";
}

}  // namespace detail

namespace {

using detail::appendElement;
using detail::appendValue;

// Field order per node type; names that are slots write the matching children.
const char* const* fieldOrder(NodeType t) {
  // Each list ends with nullptr, which is how fields() finds its end, so a new list must have it
  // too. The lists are static because the function returns a pointer to them. Names of child
  // lists, such as the children of a Transform, are not entered here: body() writes those after
  // the fields.
  static const char* const kAnchor[] = {"description", "parameter", "url", nullptr};
  static const char* const kAppearance[] = {"material", "texture", "textureTransform", nullptr};
  static const char* const kAudioClip[] = {"description", "pitch", "startTime", "stopTime", "loop", "url", nullptr};
  static const char* const kBackground[] = {"groundColor", "skyColor", "groundAngle", "skyAngle", "frontUrl",
                                            "backUrl", "leftUrl", "rightUrl", "topUrl", "bottomUrl", nullptr};
  static const char* const kBillboard[] = {"axisOfRotation", nullptr};
  static const char* const kBox[] = {"size", nullptr};
  static const char* const kCollision[] = {"collide", nullptr};
  static const char* const kColor[] = {"color", nullptr};
  static const char* const kCone[] = {"bottomRadius", "height", "side", "bottom", nullptr};
  static const char* const kCoordinate[] = {"point", nullptr};
  static const char* const kCylinder[] = {"radius", "height", "side", "top", "bottom", nullptr};
  static const char* const kCylinderSensor[] = {"autoOffset", "diskAngle", "enabled", "maxAngle", "minAngle",
                                                "offset", nullptr};
  static const char* const kDirectionalLight[] = {"intensity", "ambientIntensity", "color", "direction", nullptr};
  // Values and slots may be mixed in one list. Here normal, color and texCoord are slots filled
  // from the child nodes, while the names before them are looked up as fields.
  static const char* const kElevationGrid[] = {"xDimension", "xSpacing", "zDimension", "zSpacing", "height",
                                               "colorPerVertex", "normalPerVertex", "ccw", "solid", "creaseAngle",
                                               "normal", "color", "texCoord", nullptr};
  static const char* const kExtrusion[] = {"beginCap", "endCap", "solid", "ccw", "convex", "creaseAngle",
                                           "crossSection", "orientation", "scale", "spine", nullptr};
  static const char* const kFog[] = {"color", "fogType", "visibilityRange", nullptr};
  static const char* const kFontStyle[] = {"size", "family", "style", "horizontal", "leftToRight",
                                           "topToBottom", "language", "spacing", "justify", nullptr};
  static const char* const kImageTexture[] = {"repeatS", "repeatT", "url", nullptr};
  static const char* const kIndexedFaceSet[] = {"ccw", "colorPerVertex", "normalPerVertex", "convex",
                                                "creaseAngle", "solid", "normal", "color", "coord", "texCoord",
                                                "coordIndex", "texCoordIndex", "colorIndex", "normalIndex",
                                                nullptr};
  static const char* const kIndexedLineSet[] = {"colorPerVertex", "color", "coord", "coordIndex", "colorIndex",
                                                nullptr};
  static const char* const kInline[] = {"url", nullptr};
  static const char* const kLOD[] = {"center", "range", nullptr};
  static const char* const kMaterial[] = {"diffuseColor", "ambientIntensity", "specularColor", "emissiveColor",
                                          "shininess", "transparency", nullptr};
  static const char* const kMovieTexture[] = {"loop", "speed", "startTime", "stopTime", "repeatS", "repeatT",
                                              "url", nullptr};
  static const char* const kNavigationInfo[] = {"visibilityLimit", "headlight", "speed", "type", "avatarSize",
                                                nullptr};
  static const char* const kNormal[] = {"vector", nullptr};
  // Shared by the six interpolator types, which differ in the type of keyValue but not in its
  // name.
  static const char* const kInterpolator[] = {"key", "keyValue", nullptr};
  static const char* const kPixelTexture[] = {"image", "repeatS", "repeatT", nullptr};
  static const char* const kPlaneSensor[] = {"autoOffset", "enabled", "maxPosition", "minPosition", "offset",
                                             nullptr};
  static const char* const kPointLight[] = {"intensity", "ambientIntensity", "color", "location", "radius",
                                            "attenuation", nullptr};
  static const char* const kPointSet[] = {"color", "coord", nullptr};
  static const char* const kProximitySensor[] = {"enabled", "center", "size", nullptr};
  // Only the fixed fields of a Script are listed. What the script declares itself differs from
  // node to node and is added by scriptInterface().
  static const char* const kScript[] = {"directOutput", "mustEvaluate", "url", nullptr};
  static const char* const kShape[] = {"appearance", "geometry", nullptr};
  static const char* const kSound[] = {"direction", "location", "maxFront", "minFront", "maxBack", "minBack",
                                       "intensity", "priority", "spatialize", "source", nullptr};
  static const char* const kSphere[] = {"radius", nullptr};
  static const char* const kSphereSensor[] = {"autoOffset", "enabled", "offset", nullptr};
  static const char* const kSpotLight[] = {"intensity", "ambientIntensity", "color", "direction", "location",
                                           "beamWidth", "cutOffAngle", "radius", "attenuation", nullptr};
  static const char* const kSwitch[] = {"whichChoice", nullptr};
  static const char* const kText[] = {"maxExtent", "string", "length", "fontStyle", nullptr};
  static const char* const kTextureCoordinate[] = {"point", nullptr};
  static const char* const kTextureTransform[] = {"translation", "rotation", "scale", "center", nullptr};
  static const char* const kTimeSensor[] = {"cycleInterval", "enabled", "loop", "startTime", "stopTime", nullptr};
  static const char* const kTouchSensor[] = {"enabled", nullptr};
  static const char* const kTransform[] = {"translation", "rotation", "scale", "scaleOrientation", "center",
                                           nullptr};
  static const char* const kViewpoint[] = {"fieldOfView", "jump", "position", "orientation", "description",
                                           nullptr};
  // Written like ProximitySensor so that a round trip keeps its region.
  static const char* const kVisibilitySensor[] = {"enabled", "center", "size", nullptr};
  static const char* const kWorldInfo[] = {"title", "info", nullptr};
  // A type without a list of its own gets this empty one, so the loop in fields() ends at once and
  // just the braces and children are written.
  static const char* const kNone[] = {nullptr};
  switch (t) {
    case NodeType::Anchor: return kAnchor;
    case NodeType::Appearance: return kAppearance;
    case NodeType::AudioClip: return kAudioClip;
    case NodeType::Background: return kBackground;
    case NodeType::Billboard: return kBillboard;
    case NodeType::Box: return kBox;
    case NodeType::Collision: return kCollision;
    case NodeType::Color: return kColor;
    case NodeType::Cone: return kCone;
    case NodeType::Coordinate: return kCoordinate;
    case NodeType::Cylinder: return kCylinder;
    case NodeType::CylinderSensor: return kCylinderSensor;
    case NodeType::DirectionalLight: return kDirectionalLight;
    case NodeType::ElevationGrid: return kElevationGrid;
    case NodeType::Extrusion: return kExtrusion;
    case NodeType::Fog: return kFog;
    case NodeType::FontStyle: return kFontStyle;
    case NodeType::ImageTexture: return kImageTexture;
    case NodeType::IndexedFaceSet: return kIndexedFaceSet;
    case NodeType::IndexedLineSet: return kIndexedLineSet;
    case NodeType::Inline: return kInline;
    case NodeType::LOD: return kLOD;
    case NodeType::Material: return kMaterial;
    case NodeType::MovieTexture: return kMovieTexture;
    case NodeType::NavigationInfo: return kNavigationInfo;
    case NodeType::Normal: return kNormal;
    case NodeType::ColorInterpolator: case NodeType::CoordinateInterpolator: case NodeType::NormalInterpolator:
    case NodeType::OrientationInterpolator: case NodeType::PositionInterpolator:
    case NodeType::ScalarInterpolator:
      return kInterpolator;
    case NodeType::PixelTexture: return kPixelTexture;
    case NodeType::PlaneSensor: return kPlaneSensor;
    case NodeType::PointLight: return kPointLight;
    case NodeType::PointSet: return kPointSet;
    case NodeType::ProximitySensor: return kProximitySensor;
    case NodeType::Script: return kScript;
    case NodeType::Shape: return kShape;
    case NodeType::Sound: return kSound;
    case NodeType::Sphere: return kSphere;
    case NodeType::SphereSensor: return kSphereSensor;
    case NodeType::SpotLight: return kSpotLight;
    case NodeType::Switch: return kSwitch;
    case NodeType::Text: return kText;
    case NodeType::TextureCoordinate: return kTextureCoordinate;
    case NodeType::TextureTransform: return kTextureTransform;
    case NodeType::TimeSensor: return kTimeSensor;
    case NodeType::TouchSensor: return kTouchSensor;
    case NodeType::Transform: return kTransform;
    case NodeType::Viewpoint: return kViewpoint;
    case NodeType::VisibilitySensor: return kVisibilitySensor;
    case NodeType::WorldInfo: return kWorldInfo;
    default: return kNone;
  }
}

// Which slot a child of this type fills; null when the name is not a slot.
bool childFillsSlot(std::string_view slot, NodeType c) {
  // The match goes by the child's type alone, as the tree keeps one list of children without slot
  // names. A new slot needs a line here and its name in isSlotName(): a name missing there is
  // looked up as a field, and one missing here matches no child.
  if (slot == "appearance") return c == NodeType::Appearance;
  if (slot == "geometry") return isGeometryType(c);
  if (slot == "material") return c == NodeType::Material;
  if (slot == "texture")
    return c == NodeType::ImageTexture || c == NodeType::MovieTexture || c == NodeType::PixelTexture;
  if (slot == "textureTransform") return c == NodeType::TextureTransform;
  if (slot == "coord") return c == NodeType::Coordinate;
  if (slot == "color") return c == NodeType::Color;
  if (slot == "normal") return c == NodeType::Normal;
  if (slot == "texCoord") return c == NodeType::TextureCoordinate;
  if (slot == "fontStyle") return c == NodeType::FontStyle;
  // A MovieTexture fits both "texture" and "source". The two do not clash, because "texture" is
  // listed for Appearance and "source" for Sound.
  if (slot == "source") return c == NodeType::AudioClip || c == NodeType::MovieTexture;
  return false;
}

bool isSlotName(std::string_view n) {
  return n == "appearance" || n == "geometry" || n == "material" || n == "texture" || n == "textureTransform" ||
         n == "coord" || n == "normal" || n == "texCoord" || n == "fontStyle" || n == "source" || n == "color";
}

// Node types that write their children as slots rather than a child list.
bool writesSlots(NodeType t) {
  // For these types body() leaves out the child list, since fields() has written the children
  // already. A type whose list holds slots but which is missing here would have its children
  // written twice.
  switch (t) {
    case NodeType::ElevationGrid: case NodeType::Shape: case NodeType::Sound: case NodeType::PointSet:
    case NodeType::IndexedFaceSet: case NodeType::IndexedLineSet: case NodeType::Text: case NodeType::Appearance:
    case NodeType::Script:  // its children are the nodes given in its fields
      return true;
    default:
      return false;
  }
}

// A negative count is taken as 0; converted to size_t as it is, it would ask for a huge string.
void tabs(std::string& out, int n) { out.append(size_t(n > 0 ? n : 0), '\t'); }

// Follows a USE reference to its target and gives the target's DEF name. The result is a
// reference, so the empty string for an unresolved target is static and outlives the call.
const std::string& refName(const Node& n) {
  static const std::string kEmpty;
  const Node* t = n.resolved();
  return t ? t->defName() : kEmpty;
}

// Turns nodes into text by recursion: node() writes the frame, body() the fields and child list,
// and fields() calls slot() for child nodes that fill a named field. All text is appended to the
// caller's string, which flush() empties into the file when there is one. Failures do not stop the
// recursion; they clear a flag that is never set again, so the caller must ask ok() after the last
// write.
class Writer {
 public:
  explicit Writer(std::string& out, FILE* file = nullptr) : m_out(out), m_file(file) {}

  /// Hands the buffered text to the file once it is large.
  void flush(bool force) {
    // Without a file the text just stays in the string. With one, it waits until 1048576 bytes
    // have gathered, unless force is set, so many small nodes share one fwrite.
    if (!m_file || (!force && m_out.size() < (1u << 20))) return;
    // A short write marks the whole output as failed. The buffer is emptied even then, so memory
    // stays bounded while the rest of the node is still being written.
    if (!m_out.empty() && std::fwrite(m_out.data(), 1, m_out.size(), m_file) != m_out.size()) m_ok = false;
    m_out.clear();
  }
  bool ok() const { return m_ok; }

  void node(const Node& n, int level) {
    // A reference is written by name alone. Writing the target's body again would turn one shared
    // node into two separate ones when the file is read.
    if (n.isReference()) {
      tabs(m_out, level);
      m_out += "USE ";
      m_out += refName(n);
      m_out += '\n';
      return;
    }
    // The caller gives no indentation of its own, so this suits whole lines only; a node that
    // follows a field name on the same line goes through slot().
    tabs(m_out, level);
    if (!n.defName().empty()) {
      m_out += "DEF ";
      m_out += n.defName();
      m_out += ' ';
    }
    m_out += n.typeName();
    m_out += " {\n";
    body(n, level);
    tabs(m_out, level);
    m_out += "}\n";
  }

  // Field lines at level+1, then the child list when the type has one.
  void body(const Node& n, int level) {
    NodeType t = n.type();
    fields(n, level + 1);
    // Without children no list is written, not even an empty one.
    if (n.firstChild() && !writesSlots(t)) {
      tabs(m_out, level);
      // The tab inside each word adds to the tabs before it, so the list stands at level + 1 and
      // its nodes at level + 2. For a node at level 0, "children [" has one tab and each child
      // two.
      m_out += t == NodeType::LOD ? "\tlevel [\n" : t == NodeType::Switch ? "\tchoice [\n" : "\tchildren [\n";
      for (const Node* c = n.firstChild(); c; c = c->nextSibling()) node(*c, level + 2);
      tabs(m_out, level);
      m_out += "\t]\n";
    }
  }

  void fields(const Node& n, int indent) {
    NodeType t = n.type();
    // The list sets the order of the output, whatever the order of the fields or children in the
    // node.
    for (const char* const* name = fieldOrder(t); *name; ++name) {
      std::string_view fname = *name;
      // "color" is a slot in the geometry nodes and a value everywhere else.
      if (isSlotName(fname) && (fname != "color" || isGeometryType(t))) {
        // Every child that fits the slot is written, in tree order. A slot without a fitting child
        // leaves no line, so the reader finds the field absent rather than NULL.
        for (const Node* c = n.firstChild(); c; c = c->nextSibling())
          if (childFillsSlot(fname, c->type())) slot(fname, *c, indent);
        continue;
      }
      // The table does not say which kind a field is, so both are tried, exposedField first. A
      // listed name the node does not have is skipped.
      const Field* f = n.findField(FieldKind::ExposedField, fname);
      if (!f) f = n.findField(FieldKind::Field, fname);
      if (f) field(*f, indent);
    }
    if (t == NodeType::Script) scriptInterface(n, indent);
    // The field order of the lights has no "on"; a light that is switched off
    // would come back on after a save, so that one case is written.
    if (nodeGroup(t) == NodeGroup::Light && !n.getBool("on")) {
      tabs(m_out, indent);
      m_out += "on FALSE\n";
    }
  }

  // Like node(), but the first line starts with the field name: a Material in an Appearance begins
  // "material Material {", or "material DEF M Material {" when it is named M.
  void slot(std::string_view word, const Node& c, int indent) {
    tabs(m_out, indent);
    m_out += word;
    if (c.isReference()) {
      m_out += " USE ";
      m_out += refName(c);
      m_out += '\n';
      return;
    }
    m_out += ' ';
    if (!c.defName().empty()) {
      m_out += "DEF ";
      m_out += c.defName();
      m_out += ' ';
    }
    m_out += c.typeName();
    m_out += " {\n";
    // Goes straight to fields(), which calls slot() again for nested slots: a Shape writes its
    // Appearance, and that writes its Material one tab deeper. No child list is written on this
    // path.
    fields(c, indent + 1);
    tabs(m_out, indent);
    m_out += "}\n";
  }

  void field(const Field& f, int indent) {
    // Comes before any text, but only sets the flag; the line is written all the same and the
    // whole output is dropped at the end.
    checkFinite(f);
    if (!isMultiValued(f.type())) {
      tabs(m_out, indent);
      m_out += f.name();
      m_out += ' ';
      appendValue(m_out, f);
      m_out += '\n';
      return;
    }
    size_t count = f.size();
    // An empty list is left out altogether, so the reader uses the field's default.
    if (count == 0) return;
    tabs(m_out, indent);
    m_out += f.name();
    m_out += " [\n";
    for (size_t i = 0; i < count; ++i) {
      tabs(m_out, indent + 1);
      appendElement(m_out, f, i);
      if (i + 1 < count) m_out += ',';
      m_out += '\n';
      // Bit test for every 4096th element, at i = 4095, 8191 and so on. A single field can hold
      // millions of values, and the check between top-level nodes alone would let all of its text
      // pile up in memory.
      if ((i & 4095) == 4095) flush(false);
    }
    tabs(m_out, indent);
    m_out += "]\n";
  }

  // Writes the declarations of a Script. Nodes given in place are stored as children of the
  // Script, while the field holds only a marker for each, so children and markers are paired by
  // order: fields must be visited in declaration order and each marker must use up one child.
  void scriptInterface(const Node& n, int indent) {
    const Node* inlineNode = n.firstChild();  // the next child an in-place value stands for
    for (const Field* fp : n.declaredFields()) {
      const Field& f = *fp;
      // An exposedField is left out here, as fields() looks up the fixed ones by name; private
      // fields are not part of the text.
      if (f.kind() == FieldKind::Private || f.kind() == FieldKind::ExposedField) continue;
      tabs(m_out, indent);
      // Events carry no value, so their line ends after the name.
      if (f.kind() == FieldKind::EventIn || f.kind() == FieldKind::EventOut) {
        m_out += f.kind() == FieldKind::EventIn ? "eventIn " : "eventOut ";
        m_out += fieldTypeName(f.type());
        m_out += ' ';
        m_out += f.name();
        m_out += '\n';
        continue;
      }
      checkFinite(f);
      m_out += "field ";
      m_out += fieldTypeName(f.type());
      m_out += ' ';
      m_out += f.name();
      // One marker among the values is enough to send the whole field to nodeValues(), which
      // handles names as well.
      if ((f.type() == FieldType::SFNode || f.type() == FieldType::MFNode) && holdsInlineNode(f)) {
        nodeValues(f, inlineNode, indent);
        continue;
      }
      if (f.type() == FieldType::SFNode) {
        // The name is looked at here to put NULL or USE on the same line as the declaration.
        if (f.getString().empty()) {
          m_out += " NULL";
        } else {
          m_out += " USE ";
          m_out += f.getString();
        }
      } else {
        m_out += ' ';
        appendValue(m_out, f);
      }
      m_out += '\n';
    }
  }

  // True when at least one value is the marker for a node given in place rather than a name.
  static bool holdsInlineNode(const Field& f) {
    for (const std::string& s : f.strings())
      if (s == kInlineNode) return true;
    return false;
  }

  // Node values of a Script field with nodes given in place: one per line,
  // in brackets for MFNode.
  void nodeValues(const Field& f, const Node*& inlineNode, int indent) {
    // The child pointer is taken by reference, so the next field goes on where this one stopped.
    // For the values marker, "A", marker, this writes the first child, "USE A" and the second
    // child, and leaves the pointer at the third.
    const bool list = f.type() == FieldType::MFNode;
    m_out += list ? " [\n" : "\n";
    size_t written = 0;
    for (const std::string& s : f.strings()) {
      // The pointer is tested as well, so a field with more markers than children left does not
      // read past the last child.
      if (s == kInlineNode && inlineNode) {
        node(*inlineNode, indent + 1);
        inlineNode = inlineNode->nextSibling();
      } else if (s.empty() || s == kInlineNode) {
        // Skips the count below, so that an SFNode whose only value is empty still gets its NULL.
        continue;  // no node (an MFNode list holds no NULL)
      } else {
        tabs(m_out, indent + 1);
        m_out += "USE ";
        m_out += s;
        m_out += '\n';
      }
      ++written;
    }
    if (list) {
      tabs(m_out, indent);
      // An SFNode declaration must have a value after its name, so NULL fills in when nothing was
      // written. An MFNode has its brackets and may be empty.
      m_out += "]\n";
    } else if (written == 0) {
      tabs(m_out, indent + 1);
      m_out += "NULL\n";
    }
  }

 private:
  // "inf" and "nan" are not VRML numbers: a file holding them could not be
  // read back by any reader, so such a scene is not written at all.
  void checkFinite(const Field& f) {
    // Covers both the single-precision values and the doubles used for times. It looks at every
    // value of the field, and one bad value is enough to fail the save.
    for (float v : f.floats())
      if (!std::isfinite(v)) m_ok = false;
    for (double v : f.doubles())
      if (!std::isfinite(v)) m_ok = false;
  }

  // Held by reference: the string must outlive the writer, and the caller may append to it between
  // calls, as the save functions do with the header and the routes.
  std::string& m_out;
  // Null when the text is to stay in memory. The writer neither opens nor closes it.
  FILE* m_file;
  bool m_ok = true;
};

// Appended after all nodes, because a ROUTE line names nodes that must have been defined by then.
void writeRoutes(const Scene& scene, std::string& out) {
  for (const Route& r : scene.routes()) {
    // A route is kept by node and event name, so its fields may be gone by now. One with a missing
    // end is left out rather than failing the save.
    if (!r.fromNode || !r.toNode || !r.fromField() || !r.toField()) continue;
    // A ROUTE can name its ends only by DEF name, so a route to or from an unnamed node has no
    // text form.
    if (r.fromNode->defName().empty() || r.toNode->defName().empty()) continue;
    out += "ROUTE ";
    out += r.fromNode->defName();
    out += '.';
    out += r.fromEvent;
    out += " TO ";
    out += r.toNode->defName();
    out += '.';
    out += r.toEvent;
    out += '\n';
  }
}

}  // namespace

// The text is added to whatever the string already holds, and level sets the number of tabs before
// the first line.
void writeNode(const Node& node, std::string& out, int level) { Writer(out).node(node, level); }

// Writes the nodes directly below the root; the root itself has no text. An empty string means
// failure, since even an empty scene gives the header line.
std::string saveToString(Scene& scene) {
  try {
    std::string out = "#VRML V2.0 utf8\n";
    Writer w(out);
    for (const Node* n = scene.firstNode(); n; n = n->nextSibling()) w.node(*n, 0);
    writeRoutes(scene, out);
    // Asked only after everything is written, since any field may have cleared the flag.
    return w.ok() ? out : std::string();
  } catch (const std::exception&) {
    return std::string();  // out of memory
  }
}

namespace {
bool saveFile(Scene& scene, const std::string& path, ProgressCallback progress, void* userValue);
}

// Turns exceptions into a plain false, including one derived from std::exception that the progress
// callback throws.
bool save(Scene& scene, const std::string& path, ProgressCallback progress, void* userValue) {
  try {
    return saveFile(scene, path, progress, userValue);
  } catch (const std::exception&) {
    return false;  // the scratch file removes itself
  }
}

namespace {
bool saveFile(Scene& scene, const std::string& path, ProgressCallback progress, void* userValue) {
  // Write to a uniquely named file beside the target and rename it when
  // complete: an interrupted or failed save leaves the old file as it was,
  // and no other file of the user is ever touched.
  safeio::ScratchFile scratch(path);
  // Nothing has been written or changed at this point, so there is nothing to undo.
  if (!scratch.ok()) return false;
  FILE* f = scratch.file();
  std::string buf;
  // Room for the size at which flush() starts writing, so the buffer seldom has to grow and is
  // used again after each flush.
  buf.reserve(1 << 20);
  buf = "#VRML V2.0 utf8\n";
  int32_t count = 0;
  Writer w(buf, f);
  // Stops at the first top-level node that fails, as the file will not be kept anyway.
  for (const Node* n = scene.firstNode(); n && w.ok(); n = n->nextSibling()) {
    w.node(*n, 0);
    w.flush(false);
    ++count;
    // Called after each top-level node with the number written so far, starting at 1. Nested nodes
    // are not counted.
    if (progress) progress(count, userValue);
  }
  // The routes go into the same buffer behind the last nodes, so they must be added before the
  // forced flush below.
  writeRoutes(scene, buf);
  w.flush(true);
  // The flag is read after the last flush, which can still fail, for example on a full disk. The
  // order of the two tests keeps an incomplete file from replacing the old one.
  bool ok = w.ok() && scratch.commit();
  if (!ok) scratch.discard();
  // Runs after a failed save as well, so the nodes are initialized again and the scene box is
  // recomputed in either case. saveToString() does not do this.
  scene.initializeAll();
  return ok;
}
}  // namespace

}  // namespace vrml

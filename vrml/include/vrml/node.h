#pragma once
/// @file node.h
/// Scene graph nodes: the 54 VRML 2.0 node types, their field lists, tree links
/// and USE references.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vrml/field.h"

namespace vrml {

class Scene;

/// The 54 node types (plus the invisible scene root).
enum class NodeType : uint8_t {
  Anchor, Appearance, AudioClip, Background, Billboard, Box, Collision, Color, ColorInterpolator, Cone,
  Coordinate, CoordinateInterpolator, Cylinder, CylinderSensor, DirectionalLight, ElevationGrid, Extrusion,
  Fog, FontStyle, Group, ImageTexture, IndexedFaceSet, IndexedLineSet, Inline, LOD, Material, MovieTexture,
  NavigationInfo, Normal, NormalInterpolator, OrientationInterpolator, PixelTexture, PlaneSensor, PointLight,
  PointSet, PositionInterpolator, ProximitySensor, ScalarInterpolator, Script, Shape, Sound, Sphere,
  SphereSensor, SpotLight, Switch, Text, TextureCoordinate, TextureTransform, TimeSensor, TouchSensor,
  Transform, Viewpoint, VisibilitySensor, WorldInfo,
  Root  ///< the scene's root; never written, never a child
};

/// Number of real node types.
inline constexpr int kNodeTypeCount = 54;

/// Families of node types that share fields.
enum class NodeGroup : uint8_t { None, Grouping, Geometry, Light, Interpolator, Sensor, Bindable, Texture };

/// Type name ("IndexedFaceSet"); "" for Root.
const char* nodeTypeName(NodeType type);
/// Looks a type name up (case-sensitive); false when unknown.
bool nodeTypeFromName(std::string_view name, NodeType& type);
/// Family of a type.
NodeGroup nodeGroup(NodeType type);
/// Box, Cone, Cylinder, ElevationGrid, Extrusion, IndexedFaceSet, IndexedLineSet, PointSet, Sphere, Text.
bool isGeometryType(NodeType type);
/// Types allowed in "children" lists and at the top level of a file.
bool isChildType(NodeType type);

/// 4×4 matrix, column vectors, element (row r, column c) at m[c * 4 + r].
struct Matrix4 {
  std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Matrix4 operator*(const Matrix4& o) const;
  Vec3f transformPoint(Vec3f p) const;
  static Matrix4 translation(double x, double y, double z);
  static Matrix4 scaling(double x, double y, double z);
  /// Rotation by angle (radians) about the axis (normalised here; a zero axis gives identity).
  static Matrix4 rotation(double x, double y, double z, double angle);
};

/// Axis-aligned box as centre and size; size -1 -1 -1 means empty.
struct BoundingBox {
  Vec3f center{0, 0, 0};
  Vec3f size{-1, -1, -1};
  bool empty() const { return size.x < 0 || size.y < 0 || size.z < 0; }
};

/// Viewer state handed to the per-frame update step.
struct UpdateContext {
  Vec3f viewerPosition{0, 0, 0};  ///< in world coordinates
  double time = 0;                ///< seconds
};

/// One scene graph node. Nodes own their children; a USE reference owns
/// nothing but the link to the node it names, and every field access on it
/// goes to that node.
class Node {
 public:
  /// A new node of the type with the defaults of its field table.
  static std::unique_ptr<Node> create(NodeType type);
  /// Same by type name; null when the name is unknown.
  static std::unique_ptr<Node> create(std::string_view typeName);
  /// A USE reference to target (which must outlive it or clear it on deletion; handled by the tree).
  static std::unique_ptr<Node> createReference(Node& target);

  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  /// @name Identity
  ///@{
  /// Type of the node; a reference reports the type of the node it refers to.
  NodeType type() const;
  const char* typeName() const { return nodeTypeName(type()); }
  bool isType(std::string_view typeName) const { return typeName == this->typeName(); }
  const std::string& defName() const { return m_defName; }
  void setDefName(std::string name) { m_defName = std::move(name); }
  bool isReference() const { return m_isReference; }
  /// The node a reference finally refers to (itself for an ordinary node;
  /// null for a reference whose target was deleted).
  Node* resolved();
  const Node* resolved() const;
  Scene* scene() const { return m_scene; }
  void* userValue() const { return m_userValue; }
  void setUserValue(void* v) { m_userValue = v; }
  ///@}

  /// @name Tree
  ///@{
  /// Parent node; null for a top-level node or a detached node.
  Node* parent() const;
  /// Parent including the scene root (null only for a detached node or the root).
  Node* parentOrRoot() const { return m_parent; }
  Node* firstChild() const { return m_firstChild; }
  Node* lastChild() const { return m_lastChild; }
  Node* nextSibling() const { return m_next; }
  Node* previousSibling() const { return m_prev; }
  size_t childCount() const { return m_childCount; }
  /// Next node in depth-first order: first child, else next sibling, else the
  /// next sibling of the nearest ancestor that has one; null at the end.
  Node* nextInTree() const;
  /// Appends as last child and returns it.
  Node* appendChild(std::unique_ptr<Node> child);
  /// Unlinks a child and hands it back (null when it is not a child of this node).
  std::unique_ptr<Node> removeChild(Node* child);
  /// First child whose type name is typeName (references count by their target's type).
  Node* firstChildOfType(std::string_view typeName) const;
  Node* firstChildOfType(NodeType type) const;
  /// First child of a geometry type.
  Node* firstGeometryChild() const;
  /// True when this node is ancestor or the node itself.
  bool isInside(const Node& ancestor) const;
  ///@}

  /// @name Fields (on a reference these go to the referred node)
  ///@{
  size_t fieldCount(FieldKind kind) const;
  Field* field(FieldKind kind, size_t index);
  const Field* field(FieldKind kind, size_t index) const;
  Field* findField(FieldKind kind, std::string_view name);
  const Field* findField(FieldKind kind, std::string_view name) const;
  /// First field of that name, looked for in exposedField, field, eventOut, eventIn, private.
  Field* findField(std::string_view name);
  const Field* findField(std::string_view name) const;
  /// eventIn by its name, or "set_x" → eventIn or exposedField x.
  Field* findEventIn(std::string_view name);
  /// eventOut by its name, or "x_changed" → eventOut or exposedField x.
  Field* findEventOut(std::string_view name);
  /// All fields in registration order (each list kept in order).
  std::vector<Field>& allFields();
  const std::vector<Field>& allFields() const;
  /// Fields added by addField (Script declarations), in the order they were added.
  std::vector<const Field*> declaredFields() const;
  /// Adds a field at the end of its kind's list (Script declarations) and
  /// returns it. Field pointers taken before stay valid only until the next addField.
  Field* addField(std::string name, FieldType type, FieldKind kind);
  ///@}

  /// @name Typed accessors by field name; a missing field reads as neutral and ignores writes
  ///@{
  bool getBool(std::string_view name) const;
  void setBool(std::string_view name, bool v);
  int32_t getInt32(std::string_view name) const;
  void setInt32(std::string_view name, int32_t v);
  float getFloat(std::string_view name) const;
  void setFloat(std::string_view name, float v);
  double getTime(std::string_view name) const;
  void setTime(std::string_view name, double v);
  Vec2f getVec2f(std::string_view name) const;
  void setVec2f(std::string_view name, Vec2f v);
  Vec3f getVec3f(std::string_view name) const;
  void setVec3f(std::string_view name, Vec3f v);
  Rotation getRotation(std::string_view name) const;
  void setRotation(std::string_view name, Rotation v);
  std::string getString(std::string_view name) const;
  void setString(std::string_view name, std::string v);
  ///@}

  /// @name Shortcuts used by mesh code
  ///@{
  /// Coordinate: number of points, point i (neutral outside), set point i (no-op outside).
  size_t pointCount() const;
  Vec3f point(size_t i) const;
  void setPoint(size_t i, Vec3f p);
  /// IndexedFaceSet/IndexedLineSet: length of coordIndex and entry i (0 outside).
  size_t coordIndexCount() const;
  int32_t coordIndex(size_t i) const;
  ///@}

  /// @name Node operations
  ///@{
  /// Whether a node of that type may be added as child (slots and child lists).
  bool acceptsChild(NodeType childType) const;
  /// Per-frame update (Switch selects its active child; LOD by distance;
  /// TimeSensor, ProximitySensor, AudioClip and interpolators compute their outputs).
  void update(const UpdateContext& context);
  /// Bounding box and rendering list; grouping nodes from their children.
  void initialize();
  /// Second event step (LOD, Switch, Inline, Script, AudioClip, ProximitySensor, TimeSensor).
  void processEvent();
  /// Bounding box in the node's own coordinates (computed by initialize()).
  BoundingBox boundingBox() const;
  /// Rebuild the rendering list through the scene's renderer hooks.
  void rebuildRenderList();
  /// Draw the rendering list through the scene's renderer hooks (geometry only).
  void draw();
  /// Whether a Switch/LOD has made this child inactive.
  bool isActive() const { return m_active; }
  /// Local-to-world matrix: every Transform (and Billboard) from this node up to the root.
  Matrix4 transformation() const;
  /// Matrix of this node alone (identity for other types than Transform and Billboard).
  Matrix4 localMatrix() const;
  ///@}

 private:
  friend class Scene;
  explicit Node(NodeType type);
  void setSceneRecursive(Scene* scene);
  void detachFromScene();
  const Node* target() const;
  Node* target();
  void generateNormals();
  void generateTexCoords();

  NodeType m_type;
  bool m_isReference = false;
  bool m_active = true;
  bool m_initializedOnce = false;
  std::string m_defName;
  std::vector<Field> m_fields;  // kept sorted by kind; registration order within a kind
  std::array<uint16_t, kFieldKindCount + 1> m_kindStart{};
  Node* m_refTarget = nullptr;
  std::vector<Node*> m_referrers;
  std::vector<std::pair<FieldKind, std::string>> m_declared;
  Node* m_parent = nullptr;
  Node* m_firstChild = nullptr;
  Node* m_lastChild = nullptr;
  Node* m_prev = nullptr;
  Node* m_next = nullptr;
  size_t m_childCount = 0;
  Scene* m_scene = nullptr;
  void* m_userValue = nullptr;
  BoundingBox m_bbox;
};

}  // namespace vrml

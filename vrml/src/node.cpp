/*
 * Implements the scene tree: nodes that own their children through sibling links and hold their
 * fields in one vector sorted by kind. Node::create() copies a prototype built once per type, and
 * m_kindStart marks where each kind begins, which the lookups depend on and addField() keeps up to
 * date. A reference node forwards type, field and box queries to its target, but its parent and
 * scene links are its own. Bounding boxes are built upward, so initialize() must run on children
 * before their parents. update() works the other way, from a node down to its children, with the
 * time and viewer position it is given.
 */
#include "vrml/node.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "node_table.h"
#include "vrml/scene.h"

namespace vrml {

using detail::FieldSpec;
using detail::kNodeTypes;

namespace {

// Multi-valued, image and node fields are returned as constructed, without reading their default
// text. A string default is stored as it stands, while the remaining types parse theirs with
// fromString().
Field makeDefault(const FieldSpec& spec) {
  Field f(spec.name, spec.type, spec.kind);
  std::string_view d = spec.defaultText ? spec.defaultText : "";
  if (isMultiValued(spec.type) || spec.type == FieldType::SFImage || spec.type == FieldType::SFNode) return f;
  if (spec.type == FieldType::SFString) {
    f.setString(std::string(d));
    return f;
  }
  if (!d.empty()) f.fromString(d);
  return f;
}

// The fields of kind k occupy the indexes from kindStart[k] up to, but not including, kindStart[k
// + 1]. The extra last entry holds the total, so the last kind needs no special case.
struct Prototype {
  std::vector<Field> fields;
  std::array<uint16_t, kFieldKindCount + 1> kindStart{};
};

// Builds the prototypes of all types on the first call. The table has one entry beyond the real
// types, which stays empty.
const Prototype& prototypeOf(NodeType type) {
  static std::vector<Prototype> table = [] {
    std::vector<Prototype> t(kNodeTypeCount + 1);
    for (int i = 0; i < kNodeTypeCount; ++i) {
      const auto& info = kNodeTypes[i];
      std::vector<Field> all;
      int gc = 0;
      const FieldSpec* g = detail::groupFields(info.group, gc);
      for (int k = 0; k < gc; ++k) all.push_back(makeDefault(g[k]));
      for (int k = 0; k < info.ownCount; ++k) all.push_back(makeDefault(info.own[k]));
      // The sort has to be stable: within a kind, group fields stay ahead of the type's own and
      // both keep their table order.
      std::stable_sort(all.begin(), all.end(),
                       [](const Field& a, const Field& b) { return int(a.kind()) < int(b.kind()); });
      Prototype& p = t[size_t(i)];
      p.fields = std::move(all);
      size_t pos = 0;
      // A kind without fields gets the same start as the next one. Counts of 2, 0 and 3 give
      // starts 0, 2, 2 and then 5.
      for (int k = 0; k < kFieldKindCount; ++k) {
        p.kindStart[size_t(k)] = uint16_t(pos);
        while (pos < p.fields.size() && int(p.fields[pos].kind()) == k) ++pos;
      }
      p.kindStart[kFieldKindCount] = uint16_t(pos);
    }
    return t;
  }();
  return table[size_t(type)];
}

bool startsWith(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// The first point sets both corners. Without the flag, the zeros that lo and hi start with would
// pull the origin into every box: a single point at x = 5 would give 0 to 5.
void unionPoint(Vec3f& lo, Vec3f& hi, bool& any, Vec3f p) {
  if (!any) {
    lo = hi = p;
    any = true;
    return;
  }
  lo.x = std::min(lo.x, p.x);
  lo.y = std::min(lo.y, p.y);
  lo.z = std::min(lo.z, p.z);
  hi.x = std::max(hi.x, p.x);
  hi.y = std::max(hi.y, p.y);
  hi.z = std::max(hi.z, p.z);
}

BoundingBox boxOf(bool any, Vec3f lo, Vec3f hi) {
  BoundingBox b;
  if (!any) return b;
  b.center = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  b.size = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
  return b;
}

// Transforms all eight corners, because after a rotation any of them may be the outermost. The
// bits of c choose the signs: c = 5 is binary 101, so +x, -y, +z. An empty box is skipped so that
// it does not add its center as a point.
void unionBox(Vec3f& lo, Vec3f& hi, bool& any, const BoundingBox& b, const Matrix4& m) {
  if (b.empty()) return;
  for (int c = 0; c < 8; ++c) {
    Vec3f p{b.center.x + ((c & 1) ? 0.5f : -0.5f) * b.size.x, b.center.y + ((c & 2) ? 0.5f : -0.5f) * b.size.y,
            b.center.z + ((c & 4) ? 0.5f : -0.5f) * b.size.z};
    unionPoint(lo, hi, any, m.transformPoint(p));
  }
}

}  // namespace

// --- type table ---------------------------------------------------------------

const char* nodeTypeName(NodeType type) {
  // Types beyond the table, such as one used only inside the program, give an empty name, not
  // null.
  int i = int(type);
  return i < kNodeTypeCount ? kNodeTypes[i].name : "";
}

bool nodeTypeFromName(std::string_view name, NodeType& type) {
  // Binary search: the table is in alphabetical (ASCII) order.
  int lo = 0, hi = kNodeTypeCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = name.compare(kNodeTypes[mid].name);
    if (c == 0) {
      // The table index is used directly as the enum value, so the table and NodeType must be kept
      // in the same order. When nothing matches, type is left untouched.
      type = NodeType(mid);
      return true;
    }
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return false;
}

NodeGroup nodeGroup(NodeType type) {
  int i = int(type);
  return i < kNodeTypeCount ? kNodeTypes[i].group : NodeGroup::None;
}

bool isGeometryType(NodeType type) { return nodeGroup(type) == NodeGroup::Geometry; }

bool isChildType(NodeType t) {
  switch (t) {
    case NodeType::Anchor: case NodeType::AudioClip: case NodeType::Background: case NodeType::Billboard:
    case NodeType::Collision: case NodeType::ColorInterpolator: case NodeType::CoordinateInterpolator:
    case NodeType::CylinderSensor: case NodeType::DirectionalLight: case NodeType::Fog: case NodeType::FontStyle:
    case NodeType::Group: case NodeType::Inline: case NodeType::LOD: case NodeType::NavigationInfo:
    case NodeType::NormalInterpolator: case NodeType::OrientationInterpolator: case NodeType::PlaneSensor:
    case NodeType::PointLight: case NodeType::PositionInterpolator: case NodeType::ProximitySensor:
    case NodeType::ScalarInterpolator: case NodeType::Script: case NodeType::Shape: case NodeType::Sound:
    case NodeType::SphereSensor: case NodeType::SpotLight: case NodeType::Switch: case NodeType::TimeSensor:
    case NodeType::TouchSensor: case NodeType::Transform: case NodeType::Viewpoint:
    case NodeType::VisibilitySensor: case NodeType::WorldInfo:
      return true;
    default:
      return false;
  }
}

// --- matrices -----------------------------------------------------------------

Matrix4 Matrix4::operator*(const Matrix4& o) const {
  // Matrices are stored by column: element (row, c) is m[c * 4 + row]. In a * b, b is applied to a
  // point first and a second.
  Matrix4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += m[size_t(k * 4 + row)] * o.m[size_t(c * 4 + k)];
      r.m[size_t(c * 4 + row)] = s;
    }
  return r;
}

// The bottom row is not used, so this suits affine matrices only, which is what the functions
// below build.
Vec3f Matrix4::transformPoint(Vec3f p) const {
  double x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
  double y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
  double z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
  return {float(x), float(y), float(z)};
}

Matrix4 Matrix4::translation(double x, double y, double z) {
  // Only three elements are set, here and in scaling(); the rest rely on a new Matrix4 being the
  // identity.
  Matrix4 r;
  r.m[12] = x;
  r.m[13] = y;
  r.m[14] = z;
  return r;
}

Matrix4 Matrix4::scaling(double x, double y, double z) {
  Matrix4 r;
  r.m[0] = x;
  r.m[5] = y;
  r.m[10] = z;
  return r;
}

Matrix4 Matrix4::rotation(double x, double y, double z, double angle) {
  Matrix4 r;
  double len = std::sqrt(x * x + y * y + z * z);
  // An axis without a usable length gives no rotation, which also avoids dividing by zero just
  // below.
  if (len == 0 || !std::isfinite(len)) return r;
  x /= len;
  y /= len;
  z /= len;
  double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  // Axis-angle formula, with positive angles turning counterclockwise when looking down the axis
  // towards the origin. For the z axis and 90 degrees, m[0] is 0 and m[1] is 1, so (1, 0, 0) goes
  // to (0, 1, 0).
  r.m[0] = t * x * x + c;
  r.m[1] = t * x * y + s * z;
  r.m[2] = t * x * z - s * y;
  r.m[4] = t * x * y - s * z;
  r.m[5] = t * y * y + c;
  r.m[6] = t * y * z + s * x;
  r.m[8] = t * x * z + s * y;
  r.m[9] = t * y * z - s * x;
  r.m[10] = t * z * z + c;
  return r;
}

// --- construction -------------------------------------------------------------

Node::Node(NodeType type) : m_type(type) {}

std::unique_ptr<Node> Node::create(NodeType type) {
  std::unique_ptr<Node> n(new Node(type));
  if (int(type) < kNodeTypeCount) {
    const Prototype& p = prototypeOf(type);
    // Each node gets its own copy of the fields, so changing one does not affect the prototype or
    // other nodes.
    n->m_fields = p.fields;
    n->m_kindStart = p.kindStart;
  }
  return n;
}

std::unique_ptr<Node> Node::create(std::string_view typeName) {
  NodeType t;
  if (!nodeTypeFromName(typeName, t)) return nullptr;
  return create(t);
}

// The new node points at the final target, not at another reference, and takes over its type. It
// is also entered in the target's m_referrers, so that either node can undo the link when it is
// destroyed.
std::unique_ptr<Node> Node::createReference(Node& target) {
  Node* final = target.resolved();
  if (!final) final = &target;
  std::unique_ptr<Node> n(new Node(final->m_type));
  n->m_isReference = true;
  n->m_refTarget = final;
  final->m_referrers.push_back(n.get());
  return n;
}

Node::~Node() {
  // Still linked (deleted by hand rather than through removeChild): unlink first.
  if (m_parent) {
    Node* p = m_parent;
    if (m_prev) m_prev->m_next = m_next; else p->m_firstChild = m_next;
    if (m_next) m_next->m_prev = m_prev; else p->m_lastChild = m_prev;
    --p->m_childCount;
    m_parent = nullptr;
  }
  // Done while the children and fields still exist, since the scene and its render hooks are
  // handed this node.
  detachFromScene();
  // Children first; unlink each before deleting so no one sees a dangling sibling.
  while (m_firstChild) {
    Node* c = m_firstChild;
    m_firstChild = c->m_next;
    if (m_firstChild) m_firstChild->m_prev = nullptr;
    // With the parent cleared, the child's destructor skips its own unlinking, which would
    // otherwise change this half-destroyed node.
    c->m_parent = nullptr;
    c->m_next = c->m_prev = nullptr;
    delete c;
  }
  m_lastChild = nullptr;
  // The surviving references stay references but lose their target. target() then returns null for
  // them, and type() falls back on the type copied when they were created.
  for (Node* r : m_referrers) r->m_refTarget = nullptr;
  if (m_isReference && m_refTarget) {
    auto& v = m_refTarget->m_referrers;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
}

template <typename F>
void forEachInSubtree(Node* root, F f) {
  // Visits a node before its children, without recursion, so a deep tree cannot exhaust the stack.
  // The climb stops at root, so root's own siblings are not visited. f may change a node but must
  // not change its links.
  Node* n = root;
  while (n) {
    f(n);
    if (n->firstChild()) {
      n = n->firstChild();
      continue;
    }
    while (n != root && !n->nextSibling()) n = n->parentOrRoot();
    if (!n || n == root) break;
    n = n->nextSibling();
  }
}

void Node::setSceneRecursive(Scene* scene) {
  forEachInSubtree(this, [scene](Node* n) { n->m_scene = scene; });
}

void Node::detachFromScene() {
  // A second call does nothing, because m_scene is cleared at the end. removeChild() followed by
  // the destructor therefore tells the scene only once.
  if (!m_scene) return;
  Scene* s = m_scene;
  // Rendering lists belong to the scene's drawing context.
  if (s->renderHooks() && !m_isReference) s->renderHooks()->release(*this);
  s->forgetNode(this);
  m_scene = nullptr;
}

// --- identity ---------------------------------------------------------------------

NodeType Node::type() const {
  const Node* t = target();
  return t ? t->m_type : m_type;
}

const Node* Node::target() const {
  // A reference whose target has been destroyed ends here as null, so callers have to check the
  // result.
  const Node* n = this;
  // References are created pointing at a final (non-reference) node, so one step suffices;
  // the loop guards against chains built by hand.
  for (int guard = 0; n && n->m_isReference && guard < 64; ++guard) n = n->m_refTarget;
  return (n && n->m_isReference) ? nullptr : n;
}
Node* Node::target() { return const_cast<Node*>(static_cast<const Node*>(this)->target()); }
Node* Node::resolved() { return target(); }
const Node* Node::resolved() const { return target(); }

// --- tree -----------------------------------------------------------------------

Node* Node::parent() const { return (m_parent && m_parent->m_type != NodeType::Root) ? m_parent : nullptr; }

// Pre-order walk over the whole tree, not just this node's subtree. With children B and C under A,
// followed by D, the order is A, B, C, D and then null. References are visited but their targets
// are not entered.
Node* Node::nextInTree() const {
  if (m_firstChild) return m_firstChild;
  for (const Node* n = this; n; n = n->m_parent) {
    if (n->m_next) return n->m_next;
  }
  return nullptr;
}

Node* Node::appendChild(std::unique_ptr<Node> child) {
  if (!child) return nullptr;
  // From here on the tree owns the node through raw links; removeChild() hands ownership back, and
  // otherwise a destructor deletes it.
  Node* c = child.release();
  c->m_parent = this;
  c->m_prev = m_lastChild;
  c->m_next = nullptr;
  if (m_lastChild)
    m_lastChild->m_next = c;
  else
    m_firstChild = c;
  m_lastChild = c;
  ++m_childCount;
  // The whole subtree is given the scene, as it may have been built before it was attached. If
  // this node has no scene yet, that happens when one of its ancestors is attached.
  if (m_scene) c->setSceneRecursive(m_scene);
  return c;
}

std::unique_ptr<Node> Node::removeChild(Node* child) {
  if (!child || child->m_parent != this) return nullptr;
  if (child->m_prev)
    child->m_prev->m_next = child->m_next;
  else
    m_firstChild = child->m_next;
  if (child->m_next)
    child->m_next->m_prev = child->m_prev;
  else
    m_lastChild = child->m_prev;
  child->m_parent = nullptr;
  child->m_prev = child->m_next = nullptr;
  --m_childCount;
  // The links are already cut, so the walk stays inside the removed subtree. Each node is detached
  // here because the caller may keep the subtree alive long after this.
  forEachInSubtree(child, [](Node* n) { n->detachFromScene(); });
  return std::unique_ptr<Node>(child);
}

Node* Node::firstChildOfType(NodeType type) const {
  for (Node* c = m_firstChild; c; c = c->m_next)
    if (c->type() == type) return c;
  return nullptr;
}

Node* Node::firstChildOfType(std::string_view typeName) const {
  NodeType t;
  if (!nodeTypeFromName(typeName, t)) return nullptr;
  return firstChildOfType(t);
}

Node* Node::firstGeometryChild() const {
  for (Node* c = m_firstChild; c; c = c->m_next)
    if (isGeometryType(c->type())) return c;
  return nullptr;
}

// A node counts as being inside itself. The climb follows m_parent, so the root counts as an
// ancestor too.
bool Node::isInside(const Node& ancestor) const {
  for (const Node* n = this; n; n = n->m_parent)
    if (n == &ancestor) return true;
  return false;
}

// --- fields ---------------------------------------------------------------------------

std::vector<Field>& Node::allFields() {
  // Do not insert or erase through the returned vector: m_kindStart would no longer match.
  // addField() keeps the two in step.
  Node* t = target();
  return t ? t->m_fields : m_fields;
}
const std::vector<Field>& Node::allFields() const {
  const Node* t = target();
  return t ? t->m_fields : m_fields;
}

size_t Node::fieldCount(FieldKind kind) const {
  const Node* t = target();
  if (!t) return 0;
  return size_t(t->m_kindStart[size_t(kind) + 1] - t->m_kindStart[size_t(kind)]);
}

// The index counts within one kind. fieldCount() checks it first, so a bad index gives null and
// not a field of the next kind.
Field* Node::field(FieldKind kind, size_t index) {
  Node* t = target();
  if (!t || index >= fieldCount(kind)) return nullptr;
  return &t->m_fields[t->m_kindStart[size_t(kind)] + index];
}
const Field* Node::field(FieldKind kind, size_t index) const {
  return const_cast<Node*>(this)->field(kind, index);
}

// Searches one kind's range in order, so for a repeated name the first field is returned.
Field* Node::findField(FieldKind kind, std::string_view name) {
  Node* t = target();
  if (!t) return nullptr;
  for (size_t i = t->m_kindStart[size_t(kind)]; i < t->m_kindStart[size_t(kind) + 1]; ++i)
    if (t->m_fields[i].name() == name) return &t->m_fields[i];
  return nullptr;
}
const Field* Node::findField(FieldKind kind, std::string_view name) const {
  return const_cast<Node*>(this)->findField(kind, name);
}

Field* Node::findField(std::string_view name) {
  // Lists that hold values first: ElevationGrid and Extrusion have an eventIn
  // and a field of the same name, and the accessors mean the field.
  for (FieldKind k : {FieldKind::ExposedField, FieldKind::Field, FieldKind::EventOut, FieldKind::EventIn,
                      FieldKind::Private})
    if (Field* f = findField(k, name)) return f;
  return nullptr;
}
const Field* Node::findField(std::string_view name) const { return const_cast<Node*>(this)->findField(name); }

Field* Node::findEventIn(std::string_view name) {
  if (Field* f = findField(FieldKind::EventIn, name)) return f;
  // An exposed field can be set through its event name: "set_translation" leads to the field
  // "translation". An eventIn spelled out in full has already won above.
  if (startsWith(name, "set_")) {
    std::string_view rest = name.substr(4);
    if (Field* f = findField(FieldKind::ExposedField, rest)) return f;
    // Event fields named without their "set_" prefix (fraction, height, ...)
    // are what "set_fraction" means in a file.
    if (Field* f = findField(FieldKind::EventIn, rest)) return f;
  }
  return nullptr;
}

Field* Node::findEventOut(std::string_view name) {
  if (Field* f = findField(FieldKind::EventOut, name)) return f;
  if (endsWith(name, "_changed")) {
    // 8 is the length of "_changed", so "translation_changed" is looked up as "translation".
    std::string_view rest = name.substr(0, name.size() - 8);
    if (Field* f = findField(FieldKind::ExposedField, rest)) return f;
    if (Field* f = findField(FieldKind::EventOut, rest)) return f;
  }
  return nullptr;
}

Field* Node::addField(std::string name, FieldType type, FieldKind kind) {
  Node* t = target();
  if (!t) return nullptr;
  // The new field goes at the end of its kind's range, and the starts of all later kinds move up
  // by one. With starts 0, 2, 2, 5, adding to kind 1 inserts at index 2 and gives 0, 2, 3, 6.
  size_t pos = t->m_kindStart[size_t(kind) + 1];
  t->m_fields.insert(t->m_fields.begin() + long(pos), Field(std::move(name), type, kind));
  for (size_t k = size_t(kind) + 1; k <= kFieldKindCount; ++k) ++t->m_kindStart[k];
  // Kind and name are recorded, not a pointer or index, because later insertions shift the fields.
  // For the same reason, pointers to this node's fields must be fetched again after this call. The
  // name is read from the stored field, since the argument has been moved from.
  t->m_declared.emplace_back(kind, t->m_fields[pos].name());
  return &t->m_fields[pos];
}

std::vector<const Field*> Node::declaredFields() const {
  std::vector<const Field*> out;
  const Node* t = target();
  if (!t) return out;
  // A name declared twice under one kind maps to its first field each time; count them apart.
  std::vector<std::pair<FieldKind, std::string>> seen;
  for (const auto& [kind, name] : t->m_declared) {
    size_t skip = 0;
    for (const auto& s : seen)
      if (s.first == kind && s.second == name) ++skip;
    seen.emplace_back(kind, name);
    // skip is tested only when the name matches. For the second of two fields named "a", skip
    // starts at 1: the first match lowers it to 0 and the second is taken.
    for (size_t i = t->m_kindStart[size_t(kind)]; i < t->m_kindStart[size_t(kind) + 1]; ++i)
      if (t->m_fields[i].name() == name && skip-- == 0) {
        out.push_back(&t->m_fields[i]);
        break;
      }
  }
  return out;
}

// --- typed accessors ---------------------------------------------------------------------

#define VRML_ACCESSOR(Type, Get, Set, Neutral)                              \
  Type Node::Get(std::string_view name) const {                             \
    const Field* f = findField(name);                                       \
    return f ? f->Get() : Neutral;                                          \
  }                                                                         \
  void Node::Set(std::string_view name, Type v) {                           \
    if (Field* f = findField(name)) f->Set(v);                              \
  }
// Each getter returns the neutral value when the name is not found, and each setter then does
// nothing, without an error. That also covers a reference whose target is gone.
VRML_ACCESSOR(bool, getBool, setBool, false)
VRML_ACCESSOR(int32_t, getInt32, setInt32, 0)
VRML_ACCESSOR(float, getFloat, setFloat, 0.f)
VRML_ACCESSOR(double, getTime, setTime, 0.0)
VRML_ACCESSOR(Vec2f, getVec2f, setVec2f, Vec2f{})
VRML_ACCESSOR(Vec3f, getVec3f, setVec3f, Vec3f{})
VRML_ACCESSOR(Rotation, getRotation, setRotation, Rotation{})
#undef VRML_ACCESSOR

std::string Node::getString(std::string_view name) const {
  const Field* f = findField(name);
  return f ? f->getString() : std::string();
}
void Node::setString(std::string_view name, std::string v) {
  if (Field* f = findField(name)) f->setString(std::move(v));
}

size_t Node::pointCount() const {
  const Field* f = findField(FieldKind::ExposedField, "point");
  return f ? f->size() : 0;
}
Vec3f Node::point(size_t i) const {
  const Field* f = findField(FieldKind::ExposedField, "point");
  return f ? f->vec3fAt(i) : Vec3f{};
}
void Node::setPoint(size_t i, Vec3f p) {
  if (Field* f = findField(FieldKind::ExposedField, "point")) f->setVec3fAt(i, p);
}
size_t Node::coordIndexCount() const {
  const Field* f = findField(FieldKind::Field, "coordIndex");
  return f ? f->size() : 0;
}
int32_t Node::coordIndex(size_t i) const {
  const Field* f = findField(FieldKind::Field, "coordIndex");
  return f ? f->int32At(i) : 0;
}

// --- operations --------------------------------------------------------------------------

bool Node::acceptsChild(NodeType c) const {
  switch (type()) {
    case NodeType::Anchor: case NodeType::Billboard: case NodeType::Collision: case NodeType::Group:
    case NodeType::Transform: case NodeType::Switch: case NodeType::LOD: case NodeType::Root:
      return isChildType(c);
    case NodeType::Shape:
      return c == NodeType::Appearance || isGeometryType(c);
    case NodeType::Appearance:
      return c == NodeType::Material || c == NodeType::ImageTexture || c == NodeType::MovieTexture ||
             c == NodeType::PixelTexture || c == NodeType::TextureTransform;
    case NodeType::Text:
      return c == NodeType::FontStyle;
    case NodeType::Sound:
      return c == NodeType::AudioClip || c == NodeType::MovieTexture;
    default:
      // type() is that of the target, so a reference is judged like the node it stands for.
      if (isGeometryType(type()))
        return c == NodeType::Coordinate || c == NodeType::Color || c == NodeType::Normal ||
               c == NodeType::TextureCoordinate;
      return false;
  }
}

Matrix4 Node::localMatrix() const {
  NodeType t = type();
  if (t == NodeType::Transform) {
    Vec3f tr = getVec3f("translation"), c = getVec3f("center"), s = getVec3f("scale");
    Rotation r = getRotation("rotation"), so = getRotation("scaleOrientation");
    // Read from right to left: move the center to the origin, scale along the axes of
    // scaleOrientation, rotate, move the center back, then translate. With center (1, 0, 0) and
    // scale 2, the point x = 1 stays in place and x = 2 goes to 3.
    return Matrix4::translation(tr.x, tr.y, tr.z) * Matrix4::translation(c.x, c.y, c.z) *
           Matrix4::rotation(r.x, r.y, r.z, r.angle) * Matrix4::rotation(so.x, so.y, so.z, so.angle) *
           Matrix4::scaling(s.x, s.y, s.z) * Matrix4::rotation(so.x, so.y, so.z, -so.angle) *
           Matrix4::translation(-c.x, -c.y, -c.z);
  }
  if (t == NodeType::Billboard && m_scene) {
    // Turn the local z axis towards the viewer about axisOfRotation.
    Vec3f axis = getVec3f("axisOfRotation");
    double al = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
    if (al == 0) return Matrix4();
    // The fields come from the target, but m_parent is this node's own, so a reference turns
    // according to its own place in the tree.
    Matrix4 parentM = m_parent ? m_parent->transformation() : Matrix4();
    Vec3f origin = parentM.transformPoint({0, 0, 0});
    Vec3f eye = m_scene->boundNode(NodeType::Viewpoint).getVec3f("position");
    double vx = eye.x - origin.x, vy = eye.y - origin.y, vz = eye.z - origin.z;
    double ax = axis.x / al, ay = axis.y / al, az = axis.z / al;
    // Removes the part of the viewer direction that lies along the axis. What is left is
    // perpendicular to the axis, where turning about it has an effect.
    double d = vx * ax + vy * ay + vz * az;
    vx -= d * ax;
    vy -= d * ay;
    vz -= d * az;
    // Angle between the projected z axis and the projected viewer direction.
    double zx = -az * ax, zy = -az * ay, zz = 1 - az * az;
    // cross and dot carry the same length factor, so atan2 needs no normalizing, and the sign of
    // cross gives the turning direction. With axis y and the viewer at (5, 0, 0) from the origin,
    // cross is 5 and dot is 0: a 90 degree turn that takes z to x.
    double cross = ax * (zy * vz - zz * vy) + ay * (zz * vx - zx * vz) + az * (zx * vy - zy * vx);
    double dot = zx * vx + zy * vy + zz * vz;
    // Happens when the viewer is on the axis or the axis is z itself; neither leaves a direction
    // to turn to.
    if (cross == 0 && dot == 0) return Matrix4();
    return Matrix4::rotation(ax, ay, az, std::atan2(cross, dot));
  }
  return Matrix4();
}

Matrix4 Node::transformation() const {
  Matrix4 result;
  // Climbs from this node, its own matrix included, and multiplies each ancestor on the left, so
  // the outermost one is applied last. The result maps this node's local points to world space.
  for (const Node* n = this; n && n->m_type != NodeType::Root; n = n->m_parent) {
    NodeType t = n->type();
    if (t == NodeType::Transform || t == NodeType::Billboard) result = n->localMatrix() * result;
  }
  return result;
}

// Returns the box as last computed by initialize(); later field changes do not show until that
// runs again.
BoundingBox Node::boundingBox() const {
  const Node* t = target();
  return t ? t->m_bbox : BoundingBox{};
}

void Node::rebuildRenderList() {
  if (m_scene && m_scene->renderHooks()) m_scene->renderHooks()->rebuild(*this);
}

void Node::draw() {
  Node* t = target();
  if (t && t->m_scene && t->m_scene->renderHooks() && isGeometryType(t->m_type)) t->m_scene->renderHooks()->draw(*t);
}

// Adds one flat normal per face. Nothing happens if there are no coordinates or a Normal node is
// already present.
void Node::generateNormals() {
  Node* coord = firstChildOfType(NodeType::Coordinate);
  if (!coord || firstChildOfType(NodeType::Normal)) return;
  const Field* idx = findField(FieldKind::Field, "coordIndex");
  if (!idx) return;
  auto normal = Node::create(NodeType::Normal);
  Field* vec = normal->findField(FieldKind::ExposedField, "vector");
  const auto& ci = idx->ints();
  size_t start = 0;
  // The loop goes one step past the end, so a last face without a closing -1 is handled too. For 0
  // 1 2 -1 2 3 0, faces end at k = 3 and k = 7, giving two normals.
  for (size_t k = 0; k <= ci.size(); ++k) {
    if (k < ci.size() && ci[k] != -1) continue;
    if (k > start) {
      // Stands for faces with fewer than three corners or with no area. They still need an entry,
      // or the normals of later faces would move up by one.
      Vec3f n{0, 0, 1};
      if (k - start >= 3) {
        Vec3f p0 = coord->point(size_t(ci[start])), p1 = coord->point(size_t(ci[start + 1])),
              p2 = coord->point(size_t(ci[start + 2]));
        double ux = p1.x - p0.x, uy = p1.y - p0.y, uz = p1.z - p0.z;
        double wx = p2.x - p1.x, wy = p2.y - p1.y, wz = p2.z - p1.z;
        // Cross product of the first two edges; further corners are not looked at. For (0,0,0),
        // (1,0,0), (1,1,0) it gives (0, 0, 1), so the normal points to the side from which the
        // corners run counterclockwise.
        double cx = uy * wz - uz * wy, cy = uz * wx - ux * wz, cz = ux * wy - uy * wx;
        double len = std::sqrt(cx * cx + cy * cy + cz * cz);
        if (len > 0) n = {float(cx / len), float(cy / len), float(cz / len)};
      }
      vec->appendVec3f(n);
    }
    start = k + 1;
  }
  appendChild(std::move(normal));
  // The normals were made per face, so the node must say so, or they would be matched with
  // corners.
  setBool("normalPerVertex", false);
}

void Node::generateTexCoords() {
  Node* coord = firstChildOfType(NodeType::Coordinate);
  if (!coord || firstChildOfType(NodeType::TextureCoordinate)) return;
  // Needs to be attached below a Shape whose Appearance already has a texture; otherwise no
  // coordinates are made.
  Node* shape = m_parent;
  if (!shape || shape->type() != NodeType::Shape) return;
  Node* app = shape->firstChildOfType(NodeType::Appearance);
  if (!app || !(app->firstChildOfType(NodeType::ImageTexture) || app->firstChildOfType(NodeType::PixelTexture) ||
                app->firstChildOfType(NodeType::MovieTexture)))
    return;
  // Planar projection onto the two largest extents of the point box.
  Vec3f lo{}, hi{};
  bool any = false;
  size_t n = coord->pointCount();
  for (size_t i = 0; i < n; ++i) unionPoint(lo, hi, any, coord->point(i));
  if (!any) return;
  float ext[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
  // s becomes the longest axis and t the second longest. Extents 2, 5, 3 give s = 1; t starts at 0
  // and moves to 2, because 3 > 2. On a tie the lower axis stays.
  int s = 0;
  for (int a = 1; a < 3; ++a)
    if (ext[a] > ext[s]) s = a;
  int t = (s == 0) ? 1 : 0;
  for (int a = 0; a < 3; ++a)
    if (a != s && ext[a] > ext[t]) t = a;
  auto tc = Node::create(NodeType::TextureCoordinate);
  Field* pts = tc->findField(FieldKind::ExposedField, "point");
  float los[3] = {lo.x, lo.y, lo.z};
  for (size_t i = 0; i < n; ++i) {
    Vec3f p = coord->point(i);
    float v[3] = {p.x, p.y, p.z};
    // Maps each point to the range 0 to 1 along both axes. A flat extent gives 0 and avoids a
    // division by zero. There is one entry per point in the same order, so coordIndex fits these
    // as well.
    pts->appendVec2f({ext[s] > 0 ? (v[s] - los[s]) / ext[s] : 0.f, ext[t] > 0 ? (v[t] - los[t]) / ext[t] : 0.f});
  }
  appendChild(std::move(tc));
}

// Computes the box and refreshes the rendering list where the type has one. References are
// skipped, since they read the box of their target.
void Node::initialize() {
  if (m_isReference) return;
  NodeType t = m_type;
  Vec3f lo{}, hi{};
  bool any = false;
  if (isGeometryType(t)) {
    // Generation comes first because the rendering list built at the end must include it. The flag
    // limits it to the first call, so a Normal removed later does not come back.
    if (t == NodeType::IndexedFaceSet && !m_initializedOnce) {
      if (m_scene && m_scene->options().generateNormals) generateNormals();
      if (m_scene && m_scene->options().generateTexCoords) generateTexCoords();
    }
    m_initializedOnce = true;
    switch (t) {
      case NodeType::IndexedFaceSet: case NodeType::IndexedLineSet: case NodeType::PointSet: {
        if (Node* c = firstChildOfType(NodeType::Coordinate)) {
          const auto& f = c->findField(FieldKind::ExposedField, "point")->floats();
          // The box covers all points of the Coordinate node, whether or not an index uses them.
          // An incomplete triple at the end is ignored.
          for (size_t i = 0; i + 2 < f.size(); i += 3) unionPoint(lo, hi, any, {f[i], f[i + 1], f[i + 2]});
        }
        break;
      }
      case NodeType::Box: {
        Vec3f s = getVec3f("size");
        unionPoint(lo, hi, any, {-s.x / 2, -s.y / 2, -s.z / 2});
        unionPoint(lo, hi, any, {s.x / 2, s.y / 2, s.z / 2});
        break;
      }
      case NodeType::Sphere: {
        float r = getFloat("radius");
        unionPoint(lo, hi, any, {-r, -r, -r});
        unionPoint(lo, hi, any, {r, r, r});
        break;
      }
      case NodeType::Cone: case NodeType::Cylinder: {
        float r = getFloat(t == NodeType::Cone ? "bottomRadius" : "radius"), h = getFloat("height");
        unionPoint(lo, hi, any, {-r, -h / 2, -r});
        unionPoint(lo, hi, any, {r, h / 2, r});
        break;
      }
      case NodeType::ElevationGrid: {
        int32_t xd = getInt32("xDimension"), zd = getInt32("zDimension");
        const Field* h = findField(FieldKind::Field, "height");
        if (xd > 0 && zd > 0 && h) {
          float ymin = 0, ymax = 0;
          for (size_t i = 0; i < h->size(); ++i) {
            ymin = std::min(ymin, h->floatAt(i));
            ymax = std::max(ymax, h->floatAt(i));
          }
          unionPoint(lo, hi, any, {0, ymin, 0});
          // A grid has one interval fewer than it has points: 3 points at spacing 2 span 4 units.
          // It starts at the local origin and extends along positive x and z.
          unionPoint(lo, hi, any, {float(xd - 1) * getFloat("xSpacing"), ymax, float(zd - 1) * getFloat("zSpacing")});
        }
        break;
      }
      case NodeType::Extrusion: {
        const Field* sp = findField(FieldKind::Field, "spine");
        const Field* cs = findField(FieldKind::Field, "crossSection");
        float rad = 0;
        // The cross-section is not oriented along the spine here. Its farthest point gives a
        // radius, and a cube of that half-width is put around each spine point. A farthest point
        // of (3, 4) gives a radius of 5.
        for (size_t i = 0; cs && i < cs->size(); ++i) {
          Vec2f p = cs->vec2fAt(i);
          rad = std::max(rad, std::sqrt(p.x * p.x + p.y * p.y));
        }
        for (size_t i = 0; sp && i < sp->size(); ++i) {
          Vec3f p = sp->vec3fAt(i);
          unionPoint(lo, hi, any, {p.x - rad, p.y - rad, p.z - rad});
          unionPoint(lo, hi, any, {p.x + rad, p.y + rad, p.z + rad});
        }
        break;
      }
      default:
        break;
    }
    m_bbox = boxOf(any, lo, hi);
    // Goes through the accessor by name, so a type without these fields is simply left alone.
    setVec3f("bboxCenter", m_bbox.center);
    setVec3f("bboxSize", m_bbox.size);
    rebuildRenderList();
    return;
  }
  if (nodeGroup(t) == NodeGroup::Texture) {
    rebuildRenderList();
    return;
  }
  // Grouping-like nodes: union of the children's boxes in this node's frame.
  if (t == NodeType::Shape) {
    if (Node* g = firstGeometryChild()) m_bbox = g->boundingBox();
    return;
  }
  // Asking whether a Transform would be accepted picks out the grouping nodes without a second
  // list of types.
  if (firstChild() && acceptsChild(NodeType::Transform)) {
    // Each child's box is in the child's own frame, so its local matrix is applied first. A child
    // box of size 2 moved by (10, 0, 0) covers x from 9 to 11 here. This node's own matrix is left
    // for its parent to apply.
    for (Node* c = m_firstChild; c; c = c->m_next) unionBox(lo, hi, any, c->boundingBox(), c->localMatrix());
    m_bbox = boxOf(any, lo, hi);
  }
}

void Node::update(const UpdateContext& ctx) {
  Node* self = target();
  // A shared node is thus updated once, at its own place in the tree, and not again for each
  // reference to it.
  if (!self || self != this) return;  // references are updated through their target
  switch (m_type) {
    case NodeType::Switch: {
      int32_t which = getInt32("whichChoice");
      int32_t i = 0;
      // A choice that matches no child, such as -1, leaves all of them inactive.
      for (Node* c = m_firstChild; c; c = c->m_next, ++i) c->m_active = (i == which);
      break;
    }
    case NodeType::LOD: {
      Vec3f c = transformation().transformPoint(getVec3f("center"));
      double dx = ctx.viewerPosition.x - c.x, dy = ctx.viewerPosition.y - c.y, dz = ctx.viewerPosition.z - c.z;
      double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
      const Field* range = findField(FieldKind::Field, "range");
      size_t level = 0;
      while (range && level < range->size() && dist >= range->floatAt(level)) ++level;
      // The level is the number of ranges the viewer has reached. With ranges 10 and 50, distance
      // 30 gives level 1 and distance 60 gives level 2. If there are only two children, level 2 is
      // brought back to 1, the last child.
      if (level >= m_childCount && m_childCount > 0) level = m_childCount - 1;
      size_t i = 0;
      for (Node* ch = m_firstChild; ch; ch = ch->m_next, ++i) ch->m_active = (i == level);
      break;
    }
    case NodeType::TimeSensor: {
      double start = getTime("startTime"), stop = getTime("stopTime"), cycle = getTime("cycleInterval");
      // A stop time at or before the start time is ignored, and the sensor then runs without an
      // end.
      bool on = getBool("enabled") && ctx.time >= start && (stop <= start || ctx.time < stop);
      if (on && cycle > 0) {
        double elapsed = ctx.time - start;
        // With start 10 and cycle 4, time 13 gives 0.75. At time 19, a looping sensor gives 0.25
        // and one that does not loop stays at 1.
        double frac = getBool("loop") ? std::fmod(elapsed, cycle) / cycle : std::min(1.0, elapsed / cycle);
        if (!getBool("loop") && elapsed >= cycle) on = false;
        setFloat("fraction", float(frac));
        setTime("time", ctx.time);
      }
      if (Field* f = findField(FieldKind::EventOut, "isActive")) f->setBool(on);
      break;
    }
    case NodeType::ProximitySensor: {
      Vec3f c = transformation().transformPoint(getVec3f("center")), s = getVec3f("size");
      bool in = getBool("enabled") && std::fabs(ctx.viewerPosition.x - c.x) <= s.x / 2 &&
                std::fabs(ctx.viewerPosition.y - c.y) <= s.y / 2 && std::fabs(ctx.viewerPosition.z - c.z) <= s.z / 2;
      // The old state must be read before it is overwritten below. Comparing the two is what
      // limits enterTime and exitTime to the moment of crossing.
      bool was = getBool("inRegion");
      if (in && !was) setTime("enterTime", ctx.time);
      if (!in && was) setTime("exitTime", ctx.time);
      setBool("inRegion", in);
      if (Field* f = findField(FieldKind::EventOut, "isActive")) f->setBool(in);
      if (in) setVec3f("position", ctx.viewerPosition);
      break;
    }
    case NodeType::AudioClip: {
      double start = getTime("startTime"), stop = getTime("stopTime");
      bool on = ctx.time >= start && (stop <= start || ctx.time < stop);
      if (Field* f = findField(FieldKind::EventOut, "isActive")) f->setBool(on);
      break;
    }
    case NodeType::ColorInterpolator: case NodeType::CoordinateInterpolator: case NodeType::NormalInterpolator:
    case NodeType::OrientationInterpolator: case NodeType::PositionInterpolator:
    case NodeType::ScalarInterpolator: {
      // Piecewise-linear value of keyValue at the current fraction.
      const Field* key = findField(FieldKind::ExposedField, "key");
      const Field* kv = findField(FieldKind::ExposedField, "keyValue");
      Field* out = findField(FieldKind::EventOut, "value");
      if (!key || !kv || !out || key->size() == 0) break;
      int comps = floatComponents(kv->type());
      // Number of values that belong to one key: 12 points for 3 keys make 4 points per key. Too
      // few values give 0, and the output is then left as it was.
      size_t perKey = kv->size() / key->size();
      if (perKey == 0 || comps == 0) break;
      float fr = getFloat("fraction");
      // Finds the segment that holds the fraction. Keys 0, 0.5, 1 and fraction 0.75 give k = 1 and
      // t = 0.5. Past the last key, k stays on it with t = 0, so the last value is held.
      size_t k = 0;
      while (k + 1 < key->size() && fr > key->floatAt(k + 1)) ++k;
      float t = 0;
      if (k + 1 < key->size() && fr > key->floatAt(k)) {
        // Two equal keys make a span of 0; testing for it avoids the division.
        float span = key->floatAt(k + 1) - key->floatAt(k);
        t = span > 0 ? (fr - key->floatAt(k)) / span : 0;
      }
      size_t k2 = std::min(k + 1, key->size() - 1);
      if (fr <= key->floatAt(0)) k2 = k;
      // A multi-valued output receives the whole group of values for a key, a single-valued one
      // just the first.
      size_t outComps = std::min<size_t>(size_t(comps) * (isMultiValued(out->type()) ? perKey : 1),
                                         size_t(comps) * perKey);
      auto& o = out->floats();
      o.resize(outComps);
      for (size_t i = 0; i < outComps; ++i) {
        // k * perKey * comps is where the key's floats begin. With 4 points of 3 floats per key,
        // key 1 starts at float 12.
        float a = kv->floats()[k * perKey * size_t(comps) + i];
        float b = kv->floats()[k2 * perKey * size_t(comps) + i];
        o[i] = a + (b - a) * t;
      }
      break;
    }
    default:
      break;
  }
  // Children come after their parent and are visited even when the step above made them inactive,
  // so sensors in a hidden branch keep running.
  for (Node* c = m_firstChild; c; c = c->m_next) c->update(ctx);
}

void Node::processEvent() {
  // The event step of LOD, Switch, Inline, Script, AudioClip, ProximitySensor and
  // TimeSensor has nothing to do without an event cascade; the update step
  // already refreshes their outputs.
}

}  // namespace vrml

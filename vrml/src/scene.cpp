/*
 * Owns a tree of nodes under a root, together with the tables that point into it: routes between
 * node events, a stack of bound nodes for each bindable type, and the PROTO definitions. Routes
 * and stacks hold plain node pointers, so forgetNode() and clear() take nodes out of them.
 * initializeAll() finishes the nodes from the leaves up and leaves the box around the whole scene
 * in m_bbox. resetView() places the viewpoint from that box, so it needs initializeAll() to have
 * run first.
 */
#include "vrml/scene.h"

#include <algorithm>
#include <cmath>

namespace vrml {

namespace {
// The position in this list is also the index into m_defaults and m_bound. Index 3, Viewpoint, is
// the fallback of boundNode() and defaultNode() for types that are not bindable, so a new order
// would change that too.
constexpr NodeType kBindable[4] = {NodeType::Background, NodeType::Fog, NodeType::NavigationInfo,
                                   NodeType::Viewpoint};

// All eight corners are transformed, because a rotation can make any of them the outermost. Bits
// 0, 1 and 2 of c pick the side in x, y and z: c = 5 is +x, -y, +z. The first corner sets both lo
// and hi, so the origin does not slip into the box.
void unionBox(Vec3f& lo, Vec3f& hi, bool& any, const BoundingBox& b, const Matrix4& m) {
  if (b.empty()) return;
  for (int c = 0; c < 8; ++c) {
    Vec3f p{b.center.x + ((c & 1) ? 0.5f : -0.5f) * b.size.x, b.center.y + ((c & 2) ? 0.5f : -0.5f) * b.size.y,
            b.center.z + ((c & 4) ? 0.5f : -0.5f) * b.size.z};
    p = m.transformPoint(p);
    if (!any) {
      lo = hi = p;
      any = true;
      continue;
    }
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
}
}  // namespace

// An eventOut of that name wins over an exposedField. The route keeps names, not field pointers,
// so the lookup runs anew on each call.
Field* Route::fromField() const { return fromNode ? fromNode->findEventOut(fromEvent) ? fromNode->findEventOut(fromEvent) : fromNode->findField(FieldKind::ExposedField, fromEvent) : nullptr; }
Field* Route::toField() const { return toNode ? toNode->findEventIn(toEvent) ? toNode->findEventIn(toEvent) : toNode->findField(FieldKind::ExposedField, toEvent) : nullptr; }

Scene::Scene() : m_root(Node::create(NodeType::Root)) {
  m_root->m_scene = this;
  for (int i = 0; i < 4; ++i) m_defaults[i] = Node::create(kBindable[i]);
}

Scene::~Scene() { clear(); }

int Scene::bindableIndex(NodeType type) {
  for (int i = 0; i < 4; ++i)
    if (kBindable[i] == type) return i;
  return -1;
}

Node* Scene::addNode(std::unique_ptr<Node> node) { return m_root->appendChild(std::move(node)); }

Node* Scene::findNode(std::string_view defName) const {
  if (defName.empty()) return nullptr;
  for (Node* n = m_root->firstChild(); n; n = n->nextInTree())
    if (!n->isReference() && n->defName() == defName) return n;
  return nullptr;
}

Node* Scene::findFirstOfType(NodeType type) const {
  for (Node* n = m_root->firstChild(); n; n = n->nextInTree())
    if (!n->isReference() && n->type() == type) return n;
  return nullptr;
}

Node* Scene::findFirstOfType(std::string_view typeName) const {
  NodeType t;
  return nodeTypeFromName(typeName, t) ? findFirstOfType(t) : nullptr;
}

void Scene::deleteNode(Node* node) {
  // Null, the root, nodes of another scene and nodes without a parent are left alone.
  if (!node || node == m_root.get() || node->m_scene != this || !node->m_parent) return;
  node->m_parent->removeChild(node);  // the returned owner deletes it
}

bool Scene::addRoute(std::string_view fromName, std::string_view fromEvent, std::string_view toName,
                     std::string_view toEvent) {
  return addRoute(findNode(fromName), fromEvent, findNode(toName), toEvent);
}

bool Scene::addRoute(Node* from, std::string_view fromEvent, Node* to, std::string_view toEvent) {
  if (!from || !to) return false;
  // Routes join the nodes behind USE references, and both fields must exist before anything is
  // stored.
  from = from->resolved();
  to = to->resolved();
  if (!from || !to) return false;
  Field* src = from->findEventOut(fromEvent);
  if (!src) src = from->findField(FieldKind::ExposedField, fromEvent);
  Field* dst = to->findEventIn(toEvent);
  if (!dst) dst = to->findField(FieldKind::ExposedField, toEvent);
  if (!src || !dst) return false;
  m_routes.push_back(Route{from, std::string(fromEvent), to, std::string(toEvent)});
  return true;
}

void Scene::registerProto(ProtoDefinition proto) {
  for (auto& p : m_protos)
    if (p.name == proto.name) {
      // A later definition of the same name takes the place of the earlier one.
      p = std::move(proto);
      return;
    }
  m_protos.push_back(std::move(proto));
}

const ProtoDefinition* Scene::findProto(std::string_view name) const {
  for (const auto& p : m_protos)
    if (p.name == name) return &p;
  return nullptr;
}

Node& Scene::boundNode(NodeType type) {
  int i = bindableIndex(type);
  if (i < 0) return *m_defaults[3];
  // The last node pushed is the bound one; with an empty stack the default node stands in.
  return m_bound[i].empty() ? *m_defaults[i] : *m_bound[i].back();
}

void Scene::bind(Node* node) {
  if (!node) return;
  int i = bindableIndex(node->type());
  if (i >= 0) m_bound[i].push_back(node->resolved() ? node->resolved() : node);
}

void Scene::unbind(NodeType type) {
  int i = bindableIndex(type);
  if (i >= 0 && !m_bound[i].empty()) m_bound[i].pop_back();
}

Node& Scene::defaultNode(NodeType type) {
  int i = bindableIndex(type);
  return *m_defaults[i < 0 ? 3 : i];
}

void Scene::bindFirstNodes() {
  for (int i = 0; i < 4; ++i) {
    m_bound[i].clear();
    if (Node* n = findFirstOfType(kBindable[i])) m_bound[i].push_back(n);
  }
}

void Scene::forgetNode(Node* node) {
  // bind() can push the same node twice, so every entry of it goes, not just the top one.
  for (auto& stack : m_bound) stack.erase(std::remove(stack.begin(), stack.end(), node), stack.end());
  if (!m_routes.empty())
    m_routes.erase(std::remove_if(m_routes.begin(), m_routes.end(),
                                  [node](const Route& r) { return r.fromNode == node || r.toNode == node; }),
                   m_routes.end());
}

void Scene::clear() {
  // Routes and stacks go first, since they point to nodes the loop below deletes.
  m_routes.clear();
  for (auto& s : m_bound) s.clear();
  while (Node* c = m_root->firstChild()) m_root->removeChild(c);  // owner deletes it
  m_protos.clear();
  m_bbox = BoundingBox{};
  m_error = ErrorRecord{};
}

void Scene::initializeAll() {
  // Children before their parents so that grouping boxes see finished children.
  Node* n = m_root->firstChild();
  // Starts at the deepest first child. After each node comes the deepest first child of its next
  // sibling, or the parent when there is no sibling: for A holding B and C the order is B, C, A.
  if (n) {
    while (n->firstChild()) n = n->firstChild();
    while (n && n != m_root.get()) {
      n->initialize();
      if (Node* s = n->nextSibling()) {
        n = s;
        while (n->firstChild()) n = n->firstChild();
      } else {
        n = n->parentOrRoot();
      }
    }
  }
  Vec3f lo{}, hi{};
  bool any = false;
  for (Node* c = m_root->firstChild(); c; c = c->nextSibling()) unionBox(lo, hi, any, c->boundingBox(), c->localMatrix());
  m_bbox = BoundingBox{};
  if (any) {
    m_bbox.center = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    m_bbox.size = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
  }
}

void Scene::update(const UpdateContext& context) {
  for (Node* c = m_root->firstChild(); c; c = c->nextSibling()) c->update(context);
}

void Scene::resetView() {
  Node& vp = boundNode(NodeType::Viewpoint);
  float fov = vp.getFloat("fieldOfView");
  double t = std::tan(double(fov));
  // For a box 2 wide and a tangent of 1 the view stands 5 * 2 / 1 = 10 from the centre along z. A
  // zero or non-finite tangent gives distance 0.
  double dz = (t != 0 && std::isfinite(t)) ? 5.0 * m_bbox.size.x / t : 0.0;
  vp.setVec3f("position", {m_bbox.center.x, m_bbox.center.y, float(m_bbox.center.z + dz)});
  vp.setRotation("orientation", {0, 0, 1, 0});
}

}  // namespace vrml

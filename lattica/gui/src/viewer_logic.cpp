/*
 * Turns held keys into viewpoint movement and formats model statistics as text. Key events only
 * set flags and reset counters; advanceFrame, called once per frame, reads the flags, edits the
 * bound Viewpoint and updates the scene if something changed. Rotations are stored as axis and
 * angle, and pass through quaternions whenever two are combined or a vector is turned.
 */
#include "lattica/gui/viewer_logic.h"

#include <cmath>

namespace lattica::gui {
namespace {

// The defaults are the identity, so an empty initialiser means no rotation.
struct Quaternion {
  float w = 1, x = 0, y = 0, z = 0;
};

Quaternion fromRotation(const vrml::Rotation& r) {
  const float length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
  // Written as a negation so that a NaN length also gives the identity, as a zero axis does.
  if (!(length > 0)) return {};
  // Dividing by the axis length here lets callers pass an axis that is not normalised.
  const float s = std::sin(r.angle / 2) / length;
  return {std::cos(r.angle / 2), r.x * s, r.y * s, r.z * s};
}

vrml::Rotation toRotation(Quaternion q) {
  const float norm = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  if (norm > 0) q = {q.w / norm, q.x / norm, q.y / norm, q.z / norm};
  // atan2 keeps small angles exact where acos of a cosine near 1 would not.
  const float s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  // Almost no rotation leaves the axis undefined, so a fixed z axis with angle 0 avoids a division
  // by zero.
  if (s < 1e-12f) return {0, 0, 1, 0};
  return {q.x / s, q.y / s, q.z / s, 2 * std::atan2(s, q.w)};
}

// Hamilton product; swapping the operands changes the result.
Quaternion multiply(const Quaternion& a, const Quaternion& b) {
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

}  // namespace

// The result applies b first and then a, both seen from outside.
vrml::Rotation compose(const vrml::Rotation& a, const vrml::Rotation& b) {
  return toRotation(multiply(fromRotation(a), fromRotation(b)));
}

// Computes q p q*, where the conjugate equals the inverse only because fromRotation returns unit
// quaternions.
vrml::Vec3f rotate(const vrml::Rotation& r, const vrml::Vec3f& v) {
  const Quaternion q = fromRotation(r);
  const Quaternion p{0, v.x, v.y, v.z};
  const Quaternion c{q.w, -q.x, -q.y, -q.z};
  const Quaternion out = multiply(multiply(q, p), c);
  return {out.x, out.y, out.z};
}

void Navigator::keyDown(int key) {
  if (key >= 0 && key < 256) m_keys[size_t(key)] = true;
}

// The counters are reset for every key code, even one outside the table; other held keys keep
// their flags.
void Navigator::keyUp(int key) {
  if (key >= 0 && key < 256) m_keys[size_t(key)] = false;
  m_step = 0;
  m_accumulators = {0, 0, 0};
}

bool Navigator::held(int key) const { return key >= 0 && key < 256 && m_keys[size_t(key)]; }

bool Navigator::anyHeld() const {
  for (bool k : m_keys)
    if (k) return true;
  return false;
}

bool Navigator::advanceFrame(vrml::Scene& scene, const bridge::SavedView& loaded) {
  vrml::Node& viewpoint = scene.boundNode(vrml::NodeType::Viewpoint);
  const float speed = scene.boundNode(vrml::NodeType::NavigationInfo).getFloat("speed");
  bool changed = false;
  auto move = [&] {
    // A counter at or below 0 moves forward (down the viewpoint's -z).
    const float along = m_step <= 0 ? -speed : speed;
    // The step is made along the local z axis, then turned by the orientation into the direction
    // the viewer faces.
    const vrml::Vec3f d = rotate(viewpoint.getRotation("orientation"), {0, 0, along});
    const vrml::Vec3f p = viewpoint.getVec3f("position");
    viewpoint.setVec3f("position", {p.x + d.x, p.y + d.y, p.z + d.z});
    changed = true;
  };
  auto turn = [&](int axis, float delta) {
    // The counter grows each frame, so turning speeds up while a key is held: three frames turn by
    // 1, 2 and 3 steps, 6 in all.
    m_accumulators[size_t(axis)] += delta;
    vrml::Rotation local{axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f,
                         kRotationStep * m_accumulators[size_t(axis)]};
    // With the local turn on the right, it happens about the viewpoint's own axis, not the
    // world's.
    viewpoint.setRotation("orientation", compose(viewpoint.getRotation("orientation"), local));
    changed = true;
  };
  if (held(KeyW)) {
    --m_step;
    move();
  }
  if (held(KeyS)) {
    ++m_step;
    move();
  }
  if (held(KeyA)) turn(0, 1);
  if (held(KeyD)) turn(0, -1);
  if (held(KeyX)) turn(1, 1);
  if (held(KeyZ)) turn(1, -1);
  if (held(KeyQ)) turn(2, 1);
  if (held(KeyE)) turn(2, -1);
  // Handled last, so the reset overrides movement made earlier in the same frame.
  if (held(KeyR)) {
    viewpoint.setVec3f("position", loaded.position);
    viewpoint.setRotation("orientation", loaded.orientation);
    changed = true;
  }
  if (changed) {
    vrml::UpdateContext context;
    context.viewerPosition = viewpoint.getVec3f("position");
    scene.update(context);
  }
  return changed;
}

// An index past the end of a per-set list leaves that text at its initial value; the totals are
// filled in regardless.
PropertyLines propertyLines(const bridge::ModelStatistics& stats, int32_t modelNumber, size_t faceSet) {
  PropertyLines lines;
  lines.modelNumber = std::to_string(modelNumber);
  lines.fileName = stats.fileName;
  lines.totalVertices = std::to_string(stats.totalPoints);
  lines.totalPolygons = std::to_string(stats.totalPolygons);
  lines.totalTriangles = std::to_string(stats.totalTriangles);
  for (uint32_t i = 0; i < stats.faceSetCount; ++i) lines.faceSets.push_back(std::to_string(i));
  if (faceSet < stats.points.size()) lines.vertices = std::to_string(stats.points[faceSet]);
  if (faceSet < stats.polygons.size()) lines.polygons = std::to_string(stats.polygons[faceSet]);
  if (faceSet < stats.triangles.size()) lines.triangles = std::to_string(stats.triangles[faceSet]);
  return lines;
}

}  // namespace lattica::gui

#pragma once
/// @file viewer_logic.h
/// The keyboard fly-through of the viewer and the texts of the model
/// dialogs, without any window or OpenGL: the window feeds key events in and
/// calls advanceFrame() once per drawn frame.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lattica/app/operations.h"
#include "lattica/bridge/scene_bridge.h"
#include "vrml/vrml.h"

namespace lattica::gui {

/// Radians per accumulator unit of the rotation keys.
inline constexpr float kRotationStep = 0.00039305555f;

/// Virtual key codes of the keys the viewer knows (the letters' codes).
enum Key : int { KeyA = 'A', KeyD = 'D', KeyE = 'E', KeyO = 'O', KeyQ = 'Q', KeyR = 'R', KeyS = 'S', KeyW = 'W',
                 KeyX = 'X', KeyZ = 'Z' };

/// `a` followed by `b` in `a`'s own frame (the rotation of a local turn).
vrml::Rotation compose(const vrml::Rotation& a, const vrml::Rotation& b);
/// `v` rotated by `r`.
vrml::Vec3f rotate(const vrml::Rotation& r, const vrml::Vec3f& v);

/// Key flags and the counters that make held keys speed up.
class Navigator {
 public:
  /// Key codes outside 0..255 are ignored.
  void keyDown(int key);
  /// Clears the key and resets the step counter and all three accumulators.
  void keyUp(int key);
  bool held(int key) const;
  bool anyHeld() const;
  int32_t stepCounter() const { return m_step; }
  float accumulator(int axis) const { return m_accumulators[size_t(axis)]; }

  /// One frame: every held key acts once on the scene's bound (else default)
  /// viewpoint; R puts back `loaded`. Every top-level node is updated after
  /// a change. @returns whether the view changed.
  bool advanceFrame(vrml::Scene& scene, const bridge::SavedView& loaded);

 private:
  std::array<bool, 256> m_keys{};
  int32_t m_step = 0;
  std::array<float, 3> m_accumulators{};
};

/// Lines of the Model Properties dialog for face set `faceSet`.
struct PropertyLines {
  std::string modelNumber, fileName, totalVertices, totalPolygons, totalTriangles;
  std::vector<std::string> faceSets;  ///< "0", "1", ...
  std::string vertices, polygons, triangles;
};
PropertyLines propertyLines(const bridge::ModelStatistics& stats, int32_t modelNumber, size_t faceSet);

}  // namespace lattica::gui

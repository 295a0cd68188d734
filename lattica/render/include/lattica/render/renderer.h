#pragma once
/// @file renderer.h
/// Draws VRML scenes with OpenGL 1.1 and GLU on whatever context is current:
/// one display list per geometry node, texture objects for image textures,
/// outline glyph lists for text, and the per-frame traversal that sets the
/// viewpoint, background, lights and materials.
///
/// Every call expects the context that owns the lists to be current, and
/// the same context for the whole life of a scene attached here.
#include <cstdint>
#include <map>
#include <string>

#include "vrml/vrml.h"

namespace lattica::render {

/// What a frame looks like besides the scene itself.
struct FrameOptions {
  int width = 1;
  int height = 1;
  bool wireframe = false;
};

/// Column-major 4×4 matrix that maps world coordinates into the eye frame
/// of a viewpoint (the inverse of its placement: its parents' transforms,
/// then its position, then its orientation).
vrml::Matrix4 viewMatrix(const vrml::Node& viewpoint);
/// Vertical field of view in degrees as the viewer computes it from a
/// viewpoint's fieldOfView in radians (× 1/3.14 × 180).
double fieldOfViewDegrees(float fieldOfView);

class SceneRenderer : public vrml::RenderHooks {
 public:
  SceneRenderer() = default;
  /// GL objects are not deleted here: the context may already be gone.
  /// Call releaseAll() while it is current when that matters.
  ~SceneRenderer() override = default;
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  /// Makes this renderer the scene's hooks and initialises every node, so
  /// every geometry gets its list. Relative texture URLs are looked up in
  /// `folder`.
  void attach(vrml::Scene& scene, const std::string& folder = {});
  /// Forgets a scene (its lists are released when its nodes are deleted).
  void detach(vrml::Scene& scene);

  /// @name vrml::RenderHooks
  ///@{
  void rebuild(vrml::Node& node) override;
  void draw(vrml::Node& node) override;
  void release(vrml::Node& node) override;
  ///@}

  /// One frame: projection, background, viewpoint, headlight, lights and
  /// shapes of the scene. Does not swap.
  void drawFrame(vrml::Scene& scene, const FrameOptions& options);

  /// First list of the 256 outline glyph lists of a font family ("Comic
  /// Sans MS", "Times New Roman", "Helvetica", "Courier"), built on first
  /// use with the given extrusion depth; 0 when lists cannot be made.
  uint32_t glyphLists(const std::string& family, bool bold, float depth);
  /// Deletes the glyph lists (context current).
  void releaseAll();

 private:
  void compileGeometry(vrml::Node& node);
  void buildTexture(vrml::Node& node);
  void drawNodeList(vrml::Node* first, int& lightCounter, int maxLights);
  void drawShape(vrml::Node& shape);
  std::string textureFolder(const vrml::Node& node) const;

  std::map<const vrml::Scene*, std::string> m_folders;
  struct FontKey {
    std::string family;
    bool bold;
    float depth;
    bool operator<(const FontKey& o) const {
      if (family != o.family) return family < o.family;
      if (bold != o.bold) return bold < o.bold;
      return depth < o.depth;
    }
  };
  std::map<FontKey, uint32_t> m_fonts;
};

}  // namespace lattica::render

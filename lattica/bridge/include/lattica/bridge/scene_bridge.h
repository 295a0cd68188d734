#pragma once
// Joins the mesh watermark engine to a loaded VRML scene: face set counts,
// triangle extraction, write-back of moved vertices, and whole-scene
// embedding and detection.
//
// Face sets are the IndexedFaceSet nodes in depth-first order from the first
// top-level node (a USE of a face set counts again and reads its target). A
// face set's points are those of the first Coordinate child of the face set.
#include <cstdint>
#include <string>
#include <vector>

#include "lattica/engine/mesh_calibration.h"
#include "lattica/engine/mesh_watermark.h"
#include "vrml/vrml.h"

namespace lattica::bridge {

/// Face counts of one model.
struct ModelStatistics {
  std::vector<uint32_t> triangles;  ///< per face set: three-index faces closed by -1
  std::vector<uint32_t> polygons;   ///< per face set: -1 entries of coordIndex
  std::vector<uint32_t> points;     ///< per face set: entries of the Coordinate point array
  uint64_t totalPoints = 0;
  uint64_t totalPolygons = 0;
  uint64_t totalTriangles = 0;
  uint32_t faceSetCount = 0;
  /// Face set with the most triangles (the first on ties; 0 without triangles).
  uint32_t selectedFaceSet = 0;
  std::string fileName;
};

/// The face sets of a scene in numbering order.
std::vector<vrml::Node*> faceSets(vrml::Scene& scene);

/// The Coordinate node of a face set, or null.
vrml::Node* coordinateOf(vrml::Node& faceSet);

/// Counts every face set of the scene.
ModelStatistics computeStatistics(vrml::Scene& scene, const std::string& fileName = {});

/// Three-index faces of a face set as triangles (corners widened to double,
/// ids = point indices), in face order. A face is emitted only when a -1
/// closes it; faces of other sizes are skipped, and so are faces that refer
/// to an index outside the point array.
std::vector<engine::MeshTriangle> extractTriangles(vrml::Node& faceSet);

/// The same triangles as 9 doubles each, the detector's input.
std::vector<double> extractCoordinates(vrml::Node& faceSet);

/// The same triangles as three point indices each (the compact form the
/// engine reads straight from the Coordinate node's point array).
std::vector<int32_t> extractCornerIndices(vrml::Node& faceSet);

/// Writes moved vertices (narrowed to single precision) into the face set's
/// Coordinate node, each also at every coincident index. Indices outside the
/// point array are left alone.
void writeBack(vrml::Node& faceSet, const std::vector<engine::MeshPoint>& moved,
               const engine::CoincidentTable& coincident);

/// Position and orientation of a viewpoint, remembered at load time.
struct SavedView {
  vrml::Vec3f position;
  vrml::Rotation orientation;
};

/// The position and orientation of the scene's bound (else default) viewpoint.
SavedView rememberView(vrml::Scene& scene);

/// What embedScene did besides its status.
struct EmbedDetails {
  uint32_t faceSet = 0;          ///< the watermarked face set
  engine::SweepReport report;    ///< the engine's sweep
  size_t movedVertices = 0;
};

/// Watermarks the face set with the most triangles and, on success, writes the
/// whole scene to `outputPath`. With `restoreView` the bound viewpoint first
/// gets back the remembered view, so viewer navigation does not reach the file.
/// The scene is changed in place either way when the engine succeeds.
/// @returns the engine status of the selected face set, engine::kStatusTooFewVertices
///          for a scene without face sets, or engine::kStatusWriteFailed
int32_t embedScene(vrml::Scene& scene, int32_t key, double fraction, double level, const std::string& outputPath,
                   const SavedView* restoreView = nullptr, EmbedDetails* details = nullptr);

/// Per face set results of a detection.
struct DetectionResults {
  uint32_t faceSetCount = 0;
  std::vector<double> ratios;   ///< 0.0 where the error number is not 0
  std::vector<int32_t> errors;  ///< engine status per face set
};

/// Runs the detector on every face set; the scene is not changed.
DetectionResults detectScene(vrml::Scene& scene, int32_t key, double fraction);

/// The calibrated decision (lattica/engine/mesh_calibration.h) of every face
/// set, in numbering order; the scene is not changed.
std::vector<engine::MeshCalibratedDecision> calibrateScene(vrml::Scene& scene, int32_t key, double fraction);

}  // namespace lattica::bridge

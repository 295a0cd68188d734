/*
 * Connects VRML scenes to the mesh watermark engine: it finds a scene's face sets, turns their
 * coordIndex and point arrays into triangles, and carries the engine's moved vertices back into
 * the scene. Embedding works on the one face set with the most triangles, while detection and
 * calibration go through the whole list that faceSets returns. The order of that list is the
 * shared numbering, so position 2 means the same face set in the statistics, the detection results
 * and the calibrated decisions. Embedding changes the scene in memory first and saves it
 * afterwards.
 */
#include "lattica/bridge/scene_bridge.h"

#include <limits>
#include <span>

namespace lattica::bridge {
namespace {

// The two lookups differ in node and in field kind: point is an exposedField of the Coordinate
// child, coordIndex a plain field of the face set itself. Both give null when a node or field is
// absent, which the callers treat as an empty mesh.
const vrml::Field* pointField(vrml::Node& faceSet) {
  vrml::Node* coord = coordinateOf(faceSet);
  return coord != nullptr ? coord->findField(vrml::FieldKind::ExposedField, "point") : nullptr;
}

const vrml::Field* indexField(vrml::Node& faceSet) {
  vrml::Node* node = faceSet.resolved();
  return node != nullptr ? node->findField(vrml::FieldKind::Field, "coordIndex") : nullptr;
}

// Calls emit(i1, i2, i3) for every three-index face closed by -1 whose
// indices all lie in the point array.
template <class Emit>
void forEachTriangle(vrml::Node& faceSet, Emit&& emit) {
  const vrml::Field* points = pointField(faceSet);
  const vrml::Field* indices = indexField(faceSet);
  if (points == nullptr || indices == nullptr) return;
  // Integer division drops an incomplete last point: 7 floats give 2 points.
  const size_t pointCount = points->floats().size() / 3;
  const auto& list = indices->ints();
  int32_t face[3] = {0, 0, 0};
  size_t length = 0;
  for (const int32_t entry : list) {
    if (entry != -1) {
      // Counting goes on past three although only three indices are stored, so 0 1 2 3 -1 ends
      // with length 4 and is skipped rather than cut down to a triangle.
      if (length < 3) face[length] = entry;
      ++length;
      continue;
    }
    if (length == 3) {
      bool inside = true;
      // With 5 points, 0 7 1 is dropped because 7 is too large and 0 -5 1 because -5 is negative.
      // The extraction callbacks index the point array without a check of their own and depend on
      // this test.
      for (const int32_t i : face) inside = inside && i >= 0 && static_cast<size_t>(i) < pointCount;
      if (inside) emit(face[0], face[1], face[2]);
    }
    length = 0;
  }
}

}  // namespace

std::vector<vrml::Node*> faceSets(vrml::Scene& scene) {
  std::vector<vrml::Node*> out;
  for (vrml::Node* n = scene.firstNode(); n != nullptr; n = n->nextInTree()) {
    if (n->type() != vrml::NodeType::IndexedFaceSet) continue;
    // Nodes held in a Script's fields are data of the script, not geometry of the world.
    bool inScript = false;
    // Climbs the whole parent chain, since a face set may sit several levels below the Script, for
    // instance inside a Shape.
    for (const vrml::Node* a = n->parent(); a != nullptr && !inScript; a = a->parent())
      inScript = !a->isReference() && a->type() == vrml::NodeType::Script;
    if (!inScript) out.push_back(n);
  }
  return out;
}

vrml::Node* coordinateOf(vrml::Node& faceSet) {
  vrml::Node* node = faceSet.resolved();
  if (node == nullptr) return nullptr;
  vrml::Node* coord = node->firstChildOfType(vrml::NodeType::Coordinate);
  if (coord == nullptr || coord->resolved() == nullptr) return nullptr;
  return coord;
}

// Counts raw coordIndex entries without the range check of forEachTriangle, so the triangle count
// can exceed what extractTriangles returns. Each -1 closes a polygon, even an empty one: 0 1 2 -1
// -1 gives 2 polygons and 1 triangle.
ModelStatistics computeStatistics(vrml::Scene& scene, const std::string& fileName) {
  ModelStatistics stats;
  stats.fileName = fileName;
  uint32_t most = 0;
  for (vrml::Node* faceSet : faceSets(scene)) {
    uint32_t polygons = 0;
    uint32_t triangles = 0;
    if (const vrml::Field* indices = indexField(*faceSet)) {
      size_t length = 0;
      for (const int32_t entry : indices->ints()) {
        if (entry != -1) {
          ++length;
          continue;
        }
        ++polygons;
        if (length == 3) ++triangles;
        length = 0;
      }
    }
    const vrml::Field* points = pointField(*faceSet);
    // Clamped before narrowing, because a larger size_t would wrap around in 32 bits.
    const auto pointCount = static_cast<uint32_t>(
        std::min<size_t>(points != nullptr ? points->floats().size() / 3 : 0, std::numeric_limits<uint32_t>::max()));
    stats.triangles.push_back(triangles);
    stats.polygons.push_back(polygons);
    stats.points.push_back(pointCount);
    stats.totalTriangles += triangles;
    stats.totalPolygons += polygons;
    stats.totalPoints += pointCount;
    // The strict comparison keeps the first of several equally large face sets.
    if (triangles > most) {
      most = triangles;
      stats.selectedFaceSet = stats.faceSetCount;
    }
    ++stats.faceSetCount;
  }
  return stats;
}

std::vector<engine::MeshTriangle> extractTriangles(vrml::Node& faceSet) {
  std::vector<engine::MeshTriangle> out;
  const vrml::Field* points = pointField(faceSet);
  if (points == nullptr) return out;
  const auto& xyz = points->floats();
  size_t count = 0;
  // The first pass only counts, so that the second fills a vector reserved to its exact size.
  forEachTriangle(faceSet, [&](int32_t, int32_t, int32_t) { ++count; });
  out.reserve(count);
  auto corner = [&](int32_t i) {
    // Point i starts at float 3 * i, so index 4 reads floats 12, 13 and 14. The index travels
    // along as the point's id, which writeBack needs to find the point again.
    const size_t k = static_cast<size_t>(i) * 3;
    return engine::MeshPoint{xyz[k], xyz[k + 1], xyz[k + 2], i};
  };
  forEachTriangle(faceSet, [&](int32_t a, int32_t b, int32_t c) {
    out.push_back(engine::MeshTriangle{{corner(a), corner(b), corner(c)}});
  });
  return out;
}

// Yields nine doubles per triangle and no point ids, so results computed from this form cannot be
// traced back to point indices.
std::vector<double> extractCoordinates(vrml::Node& faceSet) {
  std::vector<double> out;
  const vrml::Field* points = pointField(faceSet);
  if (points == nullptr) return out;
  const auto& xyz = points->floats();
  size_t count = 0;
  forEachTriangle(faceSet, [&](int32_t, int32_t, int32_t) { ++count; });
  out.reserve(count * 9);
  forEachTriangle(faceSet, [&](int32_t a, int32_t b, int32_t c) {
    for (const int32_t i : {a, b, c}) {
      const size_t k = static_cast<size_t>(i) * 3;
      out.insert(out.end(), {static_cast<double>(xyz[k]), static_cast<double>(xyz[k + 1]),
                             static_cast<double>(xyz[k + 2])});
    }
  });
  return out;
}

std::vector<int32_t> extractCornerIndices(vrml::Node& faceSet) {
  std::vector<int32_t> out;
  size_t count = 0;
  forEachTriangle(faceSet, [&](int32_t, int32_t, int32_t) { ++count; });
  out.reserve(count * 3);
  forEachTriangle(faceSet, [&](int32_t a, int32_t b, int32_t c) { out.insert(out.end(), {a, b, c}); });
  return out;
}

namespace {

// The face set's triangles as the engine reads them, without copying points.
struct IndexedTriangles {
  std::vector<int32_t> corners;
  // A view of the scene's own point array, valid only while that array is neither resized nor
  // destroyed.
  std::span<const float> points;
  // The source refers to corners and points without owning them, so this struct must outlive it.
  engine::TriangleSource source() const { return engine::TriangleSource(points, corners); }
};

IndexedTriangles indexedTriangles(vrml::Node& faceSet) {
  IndexedTriangles t;
  if (const vrml::Field* points = pointField(faceSet)) {
    t.points = std::span<const float>(points->floats().data(), points->floats().size());
    t.corners = extractCornerIndices(faceSet);
  }
  return t;
}

}  // namespace

// Stores each moved position at the vertex's own index and at the indices that shared its old
// position. Without the second step, surfaces joined through duplicated points would tear open.
void writeBack(vrml::Node& faceSet, const std::vector<engine::MeshPoint>& moved,
               const engine::CoincidentTable& coincident) {
  vrml::Node* coord = coordinateOf(faceSet);
  if (coord == nullptr) return;
  vrml::Field* points = coord->findField(vrml::FieldKind::ExposedField, "point");
  if (points == nullptr) return;
  for (const auto& p : moved) {
    const vrml::Vec3f value{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
    // setVec3fAt ignores indices outside the array.
    if (p.id >= 0) points->setVec3fAt(static_cast<size_t>(p.id), value);
    for (const int32_t other : coincident.coincident(p.id)) {
      if (other >= 0) points->setVec3fAt(static_cast<size_t>(other), value);
    }
  }
}

SavedView rememberView(vrml::Scene& scene) {
  vrml::Node& viewpoint = scene.boundNode(vrml::NodeType::Viewpoint);
  return SavedView{viewpoint.getVec3f("position"), viewpoint.getRotation("orientation")};
}

// Note that fraction comes before level here, while the engine takes level first. On failure the
// returned status is the engine's, or kStatusWriteFailed when saving fails, in which case the
// scene in memory already holds the moved points.
int32_t embedScene(vrml::Scene& scene, int32_t key, double fraction, double level, const std::string& outputPath,
                   const SavedView* restoreView, EmbedDetails* details) {
  const ModelStatistics stats = computeStatistics(scene);
  if (stats.faceSetCount == 0) return engine::kStatusTooFewVertices;
  vrml::Node* target = faceSets(scene)[stats.selectedFaceSet];
  if (details != nullptr) details->faceSet = stats.selectedFaceSet;
  std::vector<engine::MeshPoint> moved;
  engine::CoincidentTable coincident;
  engine::SweepReport report;
  int32_t status = engine::kStatusTooFewVertices;
  {
    // The block ends the view of the point array before writeBack changes that array.
    const IndexedTriangles triangles = indexedTriangles(*target);
    status = engine::embedMeshWatermark(triangles.source(), key, level, fraction, moved, coincident, &report);
  }
  // Filled in before the status check, so a caller also gets the report of a failed embedding.
  if (details != nullptr) {
    details->report = report;
    details->movedVertices = moved.size();
  }
  if (status != engine::kStatusOk) return status;
  writeBack(*target, moved, coincident);
  // Must happen before the save, so that the file holds the remembered view and not the one the
  // user navigated to.
  if (restoreView != nullptr) {
    vrml::Node& viewpoint = scene.boundNode(vrml::NodeType::Viewpoint);
    viewpoint.setVec3f("position", restoreView->position);
    viewpoint.setRotation("orientation", restoreView->orientation);
  }
  return vrml::save(scene, outputPath) ? engine::kStatusOk : engine::kStatusWriteFailed;
}

DetectionResults detectScene(vrml::Scene& scene, int32_t key, double fraction) {
  DetectionResults results;
  for (vrml::Node* faceSet : faceSets(scene)) {
    double ratio = 0.0;
    const IndexedTriangles triangles = indexedTriangles(*faceSet);
    const int32_t status = engine::detectMeshWatermark(triangles.source(), key, fraction, ratio);
    results.errors.push_back(status);
    // Errors and ratios stay parallel: a face set the engine rejects still gets an entry, with
    // ratio 0.
    results.ratios.push_back(status == engine::kStatusOk ? ratio : 0.0);
    ++results.faceSetCount;
  }
  return results;
}

std::vector<engine::MeshCalibratedDecision> calibrateScene(vrml::Scene& scene, int32_t key, double fraction) {
  std::vector<engine::MeshCalibratedDecision> decisions;
  for (vrml::Node* faceSet : faceSets(scene)) {
    const IndexedTriangles triangles = indexedTriangles(*faceSet);
    engine::MeshCalibratedDecision d;
    // The status is not passed on; a mesh with too few vertices shows up as a kTooShort verdict.
    engine::calibrateMeshDetection(triangles.source(), key, fraction, d);
    decisions.push_back(d);
  }
  return decisions;
}

}  // namespace lattica::bridge

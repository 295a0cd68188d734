/*
 * Exercises the scene bridge end to end, from VRML text held in memory or in a scratch directory
 * to saved and reloaded files. A small hand-written world pins down the counting and extraction
 * rules, while generated meshes large enough for the engine cover embedding, detection and view
 * restoring. Most tests load a scene, call one bridge function and compare exact values; the ratio
 * checks use bounds instead. Several expectations depend on the index layout of the generated
 * meshes, so changing a fixture's size means changing the numbers derived from it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lattica/bridge/scene_bridge.h"
#include "lattica/testing/mesh_fixtures.h"
#include "testing/files.h"

namespace {

namespace bridge = lattica::bridge;
namespace engine = lattica::engine;
namespace fixtures = lattica::fixtures;
namespace fs = std::filesystem;

using TempDir = wmtest::ScratchDir;
fs::path operator/(const TempDir& dir, const std::string& name) { return fs::path(dir.path()) / name; }

// An ASSERT inside a helper leaves only the helper, so after a parse error the calling test still
// runs on with whatever the scene then holds.
void loadText(vrml::Scene& scene, const std::string& text) {
  ASSERT_EQ(vrml::loadFromMemory(scene, text), vrml::kLoadOk) << scene.error().message << " line "
                                                               << scene.error().lineNumber;
}

// Large enough for the engine to accept. With 30 rings there are 29 between the poles, each with
// 46 points for 45 segments, because the seam repeats the first point of the ring.
fixtures::IndexedMesh markedFixture() {
  fixtures::EllipsoidOptions o;
  o.a = 6.0;
  o.b = 2.0;
  o.c = 1.2;
  o.bump = 0.6;
  o.rings = 30;
  o.segments = 45;
  o.seam = true;  // repeated points: coincident indices
  return fixtures::bumpyEllipsoid(o);
}

// A 10 x 10 grid has 100 vertices, too few for the engine, so this mesh serves as the face set
// that embedding must leave alone.
fixtures::IndexedMesh smallFixture() { return fixtures::bumpyTerrain(10, 10); }

// Returns a copy, so the values survive later changes to the scene. The face set must have a
// Coordinate with a point field, as neither lookup is checked for null.
std::vector<float> pointsOf(vrml::Node& faceSet) {
  return std::vector<float>(bridge::coordinateOf(faceSet)->findField(vrml::FieldKind::ExposedField, "point")->floats().begin(),
                            bridge::coordinateOf(faceSet)->findField(vrml::FieldKind::ExposedField, "point")->floats().end());
}

// Hand-made face sets: mixed faces, quads only, no Coordinate, a tie.
const char* kCountingWorld = R"(#VRML V2.0 utf8
Transform { children [
  Shape { geometry IndexedFaceSet {
    coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0, 0 0 1 ] }
    coordIndex [ 0 1 2 -1, 0 2 3 -1, 0 1 2 3 -1, -1, 2 3 4 -1, 0 7 1 -1, 0 -5 1 -1, 1 2 4 ]
  } }
  Group { children [
    Shape { geometry IndexedFaceSet {
      coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] }
      coordIndex [ 0 1 2 3 -1, 3 2 1 0 -1 ]
    } }
  ] }
] }
Shape { geometry IndexedFaceSet { coordIndex [ 0 1 2 -1 ] } }
Shape { geometry IndexedFaceSet {
  coord Coordinate { point [ 0 0 0, 2 0 0, 2 2 0, 0 2 0, 5 5 5, 6 6 6 ] }
  coordIndex [ 0 1 2 -1, 0 2 3 -1, 4 1 2 -1, 1 3 5 -1, 0 1 5 -1, 0 3 5 -1 ]
} }
)";

}  // namespace

// The totals are sums over the four face sets, for example 5 + 0 + 1 + 6 = 12 triangles. The last
// set is selected because its 6 triangles beat the 5 of the first, even though two of those 5 use
// indices outside the point array.
TEST(SceneBridge, StatisticsFollowTheCountingRules) {
  vrml::Scene scene;
  loadText(scene, kCountingWorld);
  const auto stats = bridge::computeStatistics(scene, "counting.wrl");
  ASSERT_EQ(stats.faceSetCount, 4u);
  // Face set 0: 7 closing -1 entries (the lone -1 counts), triangles 0 1 2, 0 2 3,
  // 2 3 4, 0 7 1 and 0 -5 1 (indices are not checked when counting); the
  // unclosed last face counts for nothing.
  EXPECT_EQ(stats.polygons, (std::vector<uint32_t>{7, 2, 1, 6}));
  EXPECT_EQ(stats.triangles, (std::vector<uint32_t>{5, 0, 1, 6}));
  // The third face set has no Coordinate, so it counts 0 points while its one triangle still
  // counts.
  EXPECT_EQ(stats.points, (std::vector<uint32_t>{5, 4, 0, 6}));
  EXPECT_EQ(stats.totalPolygons, 16u);
  EXPECT_EQ(stats.totalTriangles, 12u);
  EXPECT_EQ(stats.totalPoints, 15u);
  EXPECT_EQ(stats.selectedFaceSet, 3u);
  EXPECT_EQ(stats.fileName, "counting.wrl");
}

// The soup comes first but has fewer triangles than the two equal terrains, so index 1 shows both
// that the larger set wins and that the earlier one wins a tie.
TEST(SceneBridge, TiesSelectTheFirstFaceSetAndNoTrianglesSelectsZero) {
  vrml::Scene scene;
  const auto small = smallFixture();
  loadText(scene, fixtures::worldText({fixtures::triangleSoup(3), small, small}));
  EXPECT_EQ(bridge::computeStatistics(scene).selectedFaceSet, 1u);
  // A lone quad is a polygon but no triangle, so nothing ever beats the starting maximum of 0.
  loadText(scene, "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coordIndex [ 0 1 2 3 -1 ] } }\n");
  EXPECT_EQ(bridge::computeStatistics(scene).selectedFaceSet, 0u);
  loadText(scene, "#VRML V2.0 utf8\nGroup {}\n");
  const auto none = bridge::computeStatistics(scene);
  // Selection 0 is also reported for a scene without face sets, so faceSetCount has to be checked
  // before the selection is used as an index.
  EXPECT_EQ(none.faceSetCount, 0u);
  EXPECT_EQ(none.selectedFaceSet, 0u);
}

TEST(SceneBridge, ExtractionKeepsClosedThreeIndexFacesInsideThePointArray) {
  vrml::Scene scene;
  loadText(scene, kCountingWorld);
  const auto sets = bridge::faceSets(scene);
  const auto tris = bridge::extractTriangles(*sets[0]);
  ASSERT_EQ(tris.size(), 3u);  // 0 1 2, 0 2 3, 2 3 4; 0 7 1 and 0 -5 1 point outside
  const int32_t expected[3][3] = {{0, 1, 2}, {0, 2, 3}, {2, 3, 4}};
  for (size_t t = 0; t < 3; ++t) {
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(tris[t].corners[c].id, expected[t][c]);
  }
  // Corner 2 of the last triangle is point 4, which is 0 0 1.
  EXPECT_EQ(tris[2].corners[2].z, 1.0);
  const auto coords = bridge::extractCoordinates(*sets[0]);
  // 3 triangles of 9 doubles make 27, and entry 26 = 2 * 9 + 2 * 3 + 2 is the z of that same last
  // corner.
  ASSERT_EQ(coords.size(), 27u);
  EXPECT_EQ(coords[26], 1.0);
  EXPECT_TRUE(bridge::extractTriangles(*sets[1]).empty());  // quads only
  EXPECT_TRUE(bridge::extractTriangles(*sets[2]).empty());  // no Coordinate
}

TEST(SceneBridge, EmbedWritesOnlyMovedPointsAndDetectionFindsTheKey) {
  TempDir dir;
  const auto mesh = markedFixture();
  const std::string input = (dir / "in.wrl").string();
  ASSERT_TRUE(wmtest::writeFile(input, fixtures::worldText({smallFixture(), mesh})));
  vrml::Scene scene;
  ASSERT_EQ(vrml::load(scene, input), vrml::kLoadOk);
  // The writer keeps six significant digits, so compare with the unmarked
  // scene after the same save.
  const std::string baselinePath = (dir / "baseline.wrl").string();
  // Has to run before embedScene, which moves points in this very scene; a later save would
  // already hold the mark.
  ASSERT_TRUE(vrml::save(scene, baselinePath));
  vrml::Scene baseline;
  ASSERT_EQ(vrml::load(baseline, baselinePath), vrml::kLoadOk);
  const std::vector<float> before = pointsOf(*bridge::faceSets(baseline)[1]);
  const std::string output = (dir / "out.wrl").string();
  bridge::EmbedDetails details;
  ASSERT_EQ(bridge::embedScene(scene, 123456, 0.06, 0.003, output, nullptr, &details), engine::kStatusOk);
  // The ellipsoid is second in the file but has more triangles than the small terrain, so
  // embedding must pick index 1.
  EXPECT_EQ(details.faceSet, 1u);
  EXPECT_EQ(details.movedVertices, static_cast<size_t>(details.report.target));

  vrml::Scene marked;
  ASSERT_EQ(vrml::load(marked, output), vrml::kLoadOk);
  const auto sets = bridge::faceSets(marked);
  ASSERT_EQ(sets.size(), 2u);
  const std::vector<float> after = pointsOf(*sets[1]);
  ASSERT_EQ(after.size(), before.size());
  size_t changed = 0;
  for (size_t i = 0; i < before.size() / 3; ++i) {
    // Exact comparison works because both sides went through the same save and load, so points
    // that were not moved are rounded alike.
    if (before[3 * i] != after[3 * i] || before[3 * i + 1] != after[3 * i + 1] || before[3 * i + 2] != after[3 * i + 2])
      ++changed;
  }
  // Each vertex the engine moved must still differ after rounding to the file's precision,
  // otherwise part of the mark would be lost in saving.
  EXPECT_GE(changed, details.movedVertices);
  // Each of the 29 inner rings has one seam copy, so at most 29 further points can change.
  EXPECT_LE(changed, details.movedVertices + 29);  // at most the seam copies on top
  // Seam copies (same position, another index) moved along with their vertex.
  const int cols = 46;
  for (int ring = 1; ring < 30; ++ring) {
    // Index 0 is skipped as the first pole. Ring 1 then starts at 1 with its copy at 46, and ring
    // 2 at 47 with its copy at 92.
    const size_t first = static_cast<size_t>(1 + (ring - 1) * cols), copy = first + 45;
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(after[3 * first + k], after[3 * copy + k]) << ring;
  }
  // The small face set was not touched.
  EXPECT_EQ(pointsOf(*sets[0]), pointsOf(*bridge::faceSets(baseline)[0]));

  const auto own = bridge::detectScene(marked, 123456, 0.06);
  ASSERT_EQ(own.faceSetCount, 2u);
  // The small terrain is still reported, as an error with ratio 0, which keeps the marked mesh at
  // index 1.
  EXPECT_EQ(own.errors, (std::vector<int32_t>{engine::kStatusTooFewVertices, engine::kStatusOk}));
  EXPECT_EQ(own.ratios[0], 0.0);
  // The gap between the bounds is what counts: the right key must exceed 0.8, while a wrong key on
  // the marked mesh and the right key on the unmarked one must stay below 0.6.
  EXPECT_GT(own.ratios[1], 0.8);
  const auto other = bridge::detectScene(marked, 654321, 0.06);
  EXPECT_LT(other.ratios[1], 0.6);
  vrml::Scene original;
  ASSERT_EQ(vrml::load(original, input), vrml::kLoadOk);
  EXPECT_LT(bridge::detectScene(original, 123456, 0.06).ratios[1], 0.6);
  std::printf("  ratios: own key %.3f, other key %.3f\n", own.ratios[1], other.ratios[1]);
}

// The cases stop at different points. Without a face set, embedScene returns before it calls the
// engine; quads and out-of-range indices leave no triangles to hand over; the 40 x 25 terrain and
// the soup do reach the engine with triangles and are turned down there.
TEST(SceneBridge, FailedEmbeddingsWriteNothing) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string world;
    int32_t status;
  } cases[] = {
      {"no face set", "#VRML V2.0 utf8\nGroup { children [ Shape { geometry Box {} } ] }\n", engine::kStatusTooFewVertices},
      {"quads only", "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] } coordIndex [ 0 1 2 3 -1 ] } }\n",
       engine::kStatusTooFewVertices},
      {"1000 vertices", fixtures::worldText({fixtures::bumpyTerrain(40, 25)}), engine::kStatusTooFewVertices},
      {"soup without shared edges",
       fixtures::worldText({fixtures::triangleSoup(100)}), engine::kStatusTooFewVertices},
      {"huge and negative indices",
       "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0 ] } coordIndex [ 0 1 2147483647 -1, -2147483648 1 2 -1, 0 -7 2 -1 ] } }\n",
       engine::kStatusTooFewVertices},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vrml::Scene scene;
    loadText(scene, c.world);
    const auto out = dir / "never.wrl";
    EXPECT_EQ(bridge::embedScene(scene, 7, 0.06, 0.003, out.string()), c.status);
    // The save comes after the status check, so a rejected embedding must not even create an empty
    // file.
    EXPECT_FALSE(fs::exists(out));
  }
}

// The mesh itself is accepted; only the save fails, since the directory "missing" is never
// created. This separates kStatusWriteFailed from the engine's own errors.
TEST(SceneBridge, UnwritableOutputIsReported) {
  TempDir dir;
  vrml::Scene scene;
  loadText(scene, fixtures::worldText({markedFixture()}));
  EXPECT_EQ(bridge::embedScene(scene, 7, 0.06, 0.003, (dir / "missing" / "out.wrl").string()),
            engine::kStatusWriteFailed);
}

TEST(SceneBridge, RememberedViewIsWrittenBack) {
  TempDir dir;
  vrml::Scene scene;
  loadText(scene, "#VRML V2.0 utf8\nViewpoint { position 1 2 30 orientation 0 1 0 0.5 }\n" +
                      fixtures::shapeText(markedFixture()));
  // Taken before the viewpoint is changed below, as it would otherwise remember the moved view.
  const auto view = bridge::rememberView(scene);
  EXPECT_EQ(view.position.z, 30.0f);
  vrml::Node& viewpoint = scene.boundNode(vrml::NodeType::Viewpoint);
  viewpoint.setVec3f("position", {9, 9, 9});  // as if the viewer had moved
  viewpoint.setRotation("orientation", {1, 0, 0, 1.5f});
  const auto out = dir / "view.wrl";
  ASSERT_EQ(bridge::embedScene(scene, 7, 0.06, 0.003, out.string(), &view), engine::kStatusOk);
  vrml::Scene written;
  ASSERT_EQ(vrml::load(written, out.string()), vrml::kLoadOk);
  const vrml::Node& saved = written.boundNode(vrml::NodeType::Viewpoint);
  EXPECT_EQ(saved.getVec3f("position").x, 1.0f);
  EXPECT_EQ(saved.getVec3f("position").z, 30.0f);
  EXPECT_EQ(saved.getRotation("orientation").y, 1.0f);
  // Exact equality is fine here, because 0.5, 1 and 30 are represented exactly in a float and are
  // short enough to survive being written as text.
  EXPECT_EQ(saved.getRotation("orientation").angle, 0.5f);
}

TEST(SceneBridge, WriteBackIgnoresIndicesOutsideThePointArray) {
  vrml::Scene scene;
  loadText(scene, "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0 ] } coordIndex [ 0 1 0 -1 ] } }\n");
  vrml::Node* faceSet = bridge::faceSets(scene)[0];
  engine::CoincidentTable table;
  // Vertex 1 shares its position with 5, -3 and 0, of which only 0 exists in the two-point array.
  // Writing 7 8 9 for vertex 1 must therefore reach points 1 and 0, while the entries moved under
  // ids 5 and -3 must change nothing.
  table.assign({1, 5, -3}, {{1, 5}, {1, -3}, {1, 0}});
  bridge::writeBack(*faceSet, {{7, 8, 9, 1}, {4, 4, 4, 5}, {3, 3, 3, -3}}, table);
  const auto points = pointsOf(*faceSet);
  EXPECT_EQ(points, (std::vector<float>{7, 8, 9, 7, 8, 9}));
}

// The USE is listed as a face set of its own, and its counts come from the node it refers to.
// Shared geometry therefore adds to the totals once per use.
TEST(SceneBridge, UseOfAFaceSetCountsAgainAndReadsItsTarget) {
  vrml::Scene scene;
  loadText(scene, "#VRML V2.0 utf8\nShape { geometry DEF F IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0 ] } coordIndex [ 0 1 2 -1 ] } }\nShape { geometry USE F }\n");
  const auto stats = bridge::computeStatistics(scene);
  ASSERT_EQ(stats.faceSetCount, 2u);
  EXPECT_EQ(stats.triangles, (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(stats.points, (std::vector<uint32_t>{3, 3}));
  EXPECT_EQ(bridge::extractTriangles(*bridge::faceSets(scene)[1]).size(), 1u);
}

// Runs the engine on the same mesh as triangle records and as point indices into floats. Results
// must agree exactly, not just closely, since widening a float to double loses nothing.
TEST(SceneBridge, CompactTriangleFormGivesTheSameResults) {
  vrml::Scene scene;
  loadText(scene, fixtures::worldText({markedFixture()}));
  vrml::Node* faceSet = bridge::faceSets(scene)[0];
  const auto records = bridge::extractTriangles(*faceSet);
  const auto corners = bridge::extractCornerIndices(*faceSet);
  const auto& xyz = bridge::coordinateOf(*faceSet)->findField(vrml::FieldKind::ExposedField, "point")->floats();
  // Refers to xyz and corners without copying them, so both have to stay alive and unchanged until
  // the last engine call.
  const engine::TriangleSource compact(std::span<const float>(xyz.data(), xyz.size()), corners);
  std::vector<engine::MeshPoint> a, b;
  engine::CoincidentTable ta, tb;
  ASSERT_EQ(engine::embedMeshWatermark(records, 99, 0.004, 0.06, a, ta), engine::kStatusOk);
  ASSERT_EQ(engine::embedMeshWatermark(compact, 99, 0.004, 0.06, b, tb), engine::kStatusOk);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].id, b[i].id);
    EXPECT_EQ(a[i].x, b[i].x);
    EXPECT_EQ(a[i].y, b[i].y);
    EXPECT_EQ(a[i].z, b[i].z);
  }
  EXPECT_EQ(ta.ids(), tb.ids());
  for (int32_t id : ta.ids()) {
    const auto la = ta.coincident(id), lb = tb.coincident(id);
    // Order matters as well as content: the lists must hold the same indices in the same sequence.
    EXPECT_TRUE(std::equal(la.begin(), la.end(), lb.begin(), lb.end())) << id;
  }
  const auto nine = bridge::extractCoordinates(*faceSet);
  // Different starting values, so two ratios that were never written could not pass as equal.
  double r1 = -1, r2 = -2;
  ASSERT_EQ(engine::detectMeshWatermark(nine, 99, 0.06, r1), engine::kStatusOk);
  ASSERT_EQ(engine::detectMeshWatermark(compact, 99, 0.06, r2), engine::kStatusOk);
  EXPECT_EQ(r1, r2);
}

// The Script's mesh has two valid triangles, so it is left out because of where it sits and not
// because it is empty.
TEST(SceneBridge, FaceSetsHeldByAScriptAreNotGeometry) {
  vrml::Scene scene;
  loadText(scene, "#VRML V2.0 utf8\n"
                  "Script { field SFNode mesh IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }"
                  " coordIndex [ 0 1 2 -1 0 2 1 -1 ] } url \"s.js\" }\n" +
                      fixtures::shapeText(fixtures::bumpyTerrain(10, 10)));
  const auto sets = bridge::faceSets(scene);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]->parent()->type(), vrml::NodeType::Shape);
  EXPECT_EQ(bridge::computeStatistics(scene).faceSetCount, 1u);
}

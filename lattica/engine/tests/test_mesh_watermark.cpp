/*
 * Marks synthetic meshes with a key, detects the mark again, and checks the ratios, the geometry
 * of the moved points, the status codes and how the sweep ends. embed() passes the triangle form
 * to the embedder and applies the returned moves to a copy of the mesh, so the marked copy keeps
 * the source's point numbering; detect() then reads such a mesh as plain coordinates. The
 * parameterised tests pick one of three meshes by index, while the others choose or build their
 * own input. Embedding and detection run beside a process-wide generator, whose state one test
 * disturbs on purpose between two runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "mesh_watermarker.h"
#include "lattica/testing/mesh_fixtures.h"

namespace {

namespace engine = lattica::engine;
namespace fixtures = lattica::fixtures;

// The name labels failures and is also the suffix of the parameterised test names, so it must be
// unique and hold only letters, digits and underscores.
struct Fixture {
  std::string name;
  fixtures::IndexedMesh mesh;
};

// The order is part of the contract: tests index this list directly, and testing::Values(0, 1, 2)
// below lists its positions. A mesh appended here runs in the parameterised tests only once its
// index is added there.
std::vector<Fixture> asymmetricMeshes() {
  fixtures::EllipsoidOptions ellipsoid;
  ellipsoid.a = 6.0;
  ellipsoid.b = 2.0;
  ellipsoid.c = 1.2;
  ellipsoid.bump = 0.6;
  ellipsoid.rings = 30;
  ellipsoid.segments = 45;
  // Same shape as the first mesh, but with doubled points. CoincidentPointsMoveTogether expects
  // exactly 29 doubled ids on it, so recheck that number after changing the dimensions above.
  fixtures::EllipsoidOptions seam = ellipsoid;
  seam.seam = true;
  return {{"ellipsoid", fixtures::bumpyEllipsoid(ellipsoid)},
          {"terrain", fixtures::bumpyTerrain(60, 50)},
          {"seam", fixtures::bumpyEllipsoid(seam)}};
}

struct Embedded {
  int32_t status = -1;
  std::vector<engine::MeshPoint> moved;
  engine::CoincidentTable table;
  engine::SweepReport report;
  fixtures::IndexedMesh marked;
};

// Does not check the status itself, so a test that needs a mark asserts on e.status. When no
// vertex was moved, marked is a plain copy of the input.
Embedded embed(const fixtures::IndexedMesh& mesh, int32_t key, double level = 0.003) {
  Embedded e;
  e.status = engine::embedMeshWatermark(fixtures::toTriangles(mesh), key, level, engine::kDefaultFraction, e.moved,
                                        e.table, &e.report);
  e.marked = mesh;
  // A moved entry names one id per position. The table supplies the other ids at that position,
  // which have to follow or the surface would tear open there.
  fixtures::applyMoves(e.marked, e.moved, e.table);
  return e;
}

// Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. After a
// failed status the caller may therefore still get -1, which lies outside the valid 0 to 1 range.
double detect(const fixtures::IndexedMesh& mesh, int32_t key, engine::SweepReport* report = nullptr) {
  double ratio = -1.0;
  const int32_t status =
      engine::detectMeshWatermark(fixtures::toCoordinates(mesh), key, engine::kDefaultFraction, ratio, report);
  EXPECT_EQ(status, engine::kStatusOk);
  return ratio;
}

double distance(const std::array<double, 3>& p, const engine::Vec3& c) {
  return std::sqrt((p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) + (p[2] - c[2]) * (p[2] - c[2]));
}

class AsymmetricMesh : public testing::TestWithParam<int> {
protected:
  Fixture fixture() const { return asymmetricMeshes()[static_cast<size_t>(GetParam())]; }
};

// DetectsItsOwnKeyOnly also probes key + 1, which limits the choice: the largest int32_t would
// overflow, and 0 would fail because 0 and 1 select the same vertices.
const int32_t kKeys[] = {123456, 2024, 987654321};

}  // namespace

TEST_P(AsymmetricMesh, DetectsItsOwnKeyOnly) {
  const auto f = fixture();
  for (const int32_t key : kKeys) {
    SCOPED_TRACE(testing::Message() << f.name << " key " << key);
    const auto e = embed(f.mesh, key);
    ASSERT_EQ(e.status, engine::kStatusOk);
    // Ensures that the sweep reached its planned number of vertices, so the ratios below do not
    // rest on a run that was cut short.
    EXPECT_EQ(e.report.processed, e.report.target);
    const double own = detect(e.marked, key);
    const double other = detect(e.marked, key + 1);
    const double unmarked = detect(f.mesh, key);
    std::printf("  %-9s key %-10d V=%zu n=%d  own %.3f  other key %.3f  unmarked %.3f\n", f.name.c_str(), key,
                e.report.vertexCount, e.report.target, own, other, unmarked);
    // The bounds leave a gap on purpose: a ratio of 0.7 fails here whether it comes from the right
    // key, the wrong key or the unmarked mesh.
    EXPECT_GE(own, 0.8);
    EXPECT_LT(other, 0.6);
    EXPECT_LT(unmarked, 0.6);
  }
}

TEST_P(AsymmetricMesh, MovedVerticesKeepDirectionAndObeyTheLevel) {
  const auto f = fixture();
  for (const double level : {0.002, 0.006}) {
    SCOPED_TRACE(testing::Message() << f.name << " level " << level);
    const auto e = embed(f.mesh, 5150, level);
    ASSERT_EQ(e.status, engine::kStatusOk);
    // Rebuild the unmarked mesh to know centroid, vertices and neighbours.
    engine::WatermarkMesh mesh;
    mesh.build(fixtures::toTriangles(f.mesh));
    engine::MeshWatermarker normaliser(mesh);
    // Moved points carry point ids, while neighbours() takes vertex indices. The two differ
    // because vertices are numbered by point order, not by their position in the input.
    std::map<int32_t, int32_t> vertexOfId;
    for (size_t v = 0; v < mesh.vertexCount(); ++v) vertexOfId[mesh.vertices()[v].id] = static_cast<int32_t>(v);
    // Must be copied before normalise(), which leaves the mesh in spherical form, where vertices()
    // is no longer meaningful.
    std::vector<std::array<double, 3>> original(mesh.vertexCount());
    for (size_t v = 0; v < mesh.vertexCount(); ++v) original[v] = {mesh.vertices()[v].x, mesh.vertices()[v].y, mesh.vertices()[v].z};
    normaliser.normalise();
    // The centroid is in the coordinates of the original mesh, so it can be used with both the
    // saved positions and the moved points.
    const engine::Vec3 c = normaliser.centroid();
    std::set<int32_t> movedVertices;
    for (const auto& p : e.moved) {
      ASSERT_TRUE(vertexOfId.count(p.id)) << p.id;
      const int32_t v = vertexOfId[p.id];
      EXPECT_TRUE(movedVertices.insert(v).second) << "moved twice: " << v;
      // The span may become invalid once another vertex is requested for the first time, so it is
      // used up within this iteration.
      const auto neighbours = mesh.neighbours(v);
      // Stops before the averaging below, which needs at least one neighbour to divide by; a
      // vertex with fewer than two should not have been moved.
      ASSERT_GE(neighbours.size(), 2u);
      const auto& before = original[static_cast<size_t>(v)];
      const double r = distance(before, c);
      double m = 0;
      // Mean distance of the neighbours from the centroid, taken on the unmarked mesh. It also
      // holds for the marked mesh because no neighbour of a moved vertex moves, which is checked
      // further down.
      for (int32_t w : neighbours) m += distance(original[static_cast<size_t>(w)], c);
      m /= static_cast<double>(neighbours.size());
      // Only vertices already close to their neighbours' mean may be moved: with level 0.002 and r
      // = 5, the difference must stay below 0.1.
      EXPECT_LT(std::fabs(r - m), 10 * level * r);
      const double rNew = distance({p.x, p.y, p.z}, c);
      const double factor = rNew / m;
      // The new radius derives from the neighbour mean, not from the old radius. With m = 5 and
      // level 0.002 it must be 5.01 or 4.99, and nothing in between.
      EXPECT_TRUE(std::fabs(factor - (1 + level)) < 1e-9 || std::fabs(factor - (1 - level)) < 1e-9) << factor;
      // Same ray from the centroid.
      for (int k = 0; k < 3; ++k) {
        // Dividing each offset by its own length removes the change of radius, so what is compared
        // is the direction alone.
        const double dirBefore = (before[static_cast<size_t>(k)] - c[static_cast<size_t>(k)]) / r;
        const double dirAfter = ((k == 0 ? p.x : k == 1 ? p.y : p.z) - c[static_cast<size_t>(k)]) / rNew;
        EXPECT_NEAR(dirBefore, dirAfter, 1e-9);
      }
    }
    EXPECT_EQ(static_cast<int32_t>(movedVertices.size()), e.report.target);
    // No two moved vertices are neighbours.
    for (int32_t v : movedVertices) {
      // If two neighbours both moved, the mean that one of them was placed against would change
      // afterwards, and detection would measure it against a different value.
      for (int32_t w : mesh.neighbours(v)) EXPECT_FALSE(movedVertices.count(w)) << v << " and " << w;
    }
  }
}

TEST_P(AsymmetricMesh, SurvivesTranslationScalingAndReordering) {
  const auto f = fixture();
  const int32_t key = 123456;
  const auto e = embed(f.mesh, key);
  ASSERT_EQ(e.status, engine::kStatusOk);
  const double base = detect(e.marked, key);

  auto moved = e.marked;
  for (auto& p : moved.points) p = {p[0] + 12.5, p[1] - 3.25, p[2] + 100.0};
  const double translated = detect(moved, key);
  auto scaled = e.marked;
  for (auto& p : scaled.points) p = {p[0] * 2.5, p[1] * 2.5, p[2] * 2.5};
  const double scaledRatio = detect(scaled, key);

  // Points renumbered, faces shuffled and their corners rotated.
  fixtures::IndexedMesh shuffled;
  const size_t count = e.marked.points.size();
  std::vector<int32_t> newIndex(count);
  // This is a permutation only if 7919 and count share no factor; otherwise some new indices would
  // be hit twice and others not at all. The gcd checks below confirm it here and for the face step
  // 104729.
  for (size_t i = 0; i < count; ++i) newIndex[i] = static_cast<int32_t>((i * 7919 + 13) % count);
  shuffled.points.resize(count);
  for (size_t i = 0; i < count; ++i) shuffled.points[static_cast<size_t>(newIndex[i])] = e.marked.points[i];
  for (size_t k = 0; k < e.marked.faces.size(); ++k) {
    const auto& fc = e.marked.faces[(k * 104729 + 7) % e.marked.faces.size()];
    // Rotates the corners without mirroring the face: for r = 1, (a, b, c) becomes (b, c, a).
    const int r = static_cast<int>(k % 3);
    shuffled.faces.push_back({newIndex[static_cast<size_t>(fc[static_cast<size_t>(r)])],
                              newIndex[static_cast<size_t>(fc[static_cast<size_t>((r + 1) % 3)])],
                              newIndex[static_cast<size_t>(fc[static_cast<size_t>((r + 2) % 3)])]});
  }
  ASSERT_EQ(std::gcd(static_cast<size_t>(104729), e.marked.faces.size()), 1u);
  ASSERT_EQ(std::gcd(static_cast<size_t>(7919), count), 1u);
  const double reordered = detect(shuffled, key);

  // A rotation moves the principal axis with the mesh, but not the rounding.
  auto rotated = e.marked;
  const double a = 0.9;
  for (auto& p : rotated.points) p = {std::cos(a) * p[0] - std::sin(a) * p[1], std::sin(a) * p[0] + std::cos(a) * p[1], p[2]};
  const double rotatedRatio = detect(rotated, key);
  std::printf("  %-9s base %.3f translated %.3f scaled %.3f reordered %.3f rotated (not checked) %.3f\n",
              f.name.c_str(), base, translated, scaledRatio, reordered, rotatedRatio);
  // Exact equality is right here: the coordinates are bit for bit the same and vertex numbers
  // follow from positions, not from input order. Translation and scaling change the rounding, so
  // those ratios only have to stay above a bound.
  EXPECT_EQ(reordered, base);
  EXPECT_GE(translated, 0.8);
  EXPECT_GE(scaledRatio, 0.8);
}

INSTANTIATE_TEST_SUITE_P(Meshes, AsymmetricMesh, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int>& paramInfo) {
                           return asymmetricMeshes()[static_cast<size_t>(paramInfo.param)].name;
                         });

TEST(MeshWatermark, RepeatableWhateverRanBefore) {
  const auto mesh = asymmetricMeshes()[0].mesh;
  const auto first = embed(mesh, 777);
  // Disturb the process-wide generator state in between.
  detect(mesh, 31337);
  // Leaves the generator with a foreign seed and one normal draw further on, so a run that relied
  // on leftover state would give other vertices or values.
  engine::seedGenerator(-5);
  auto& g = engine::generatorState();
  g.normal.next(g.uniform, g.seed);
  const auto second = embed(mesh, 777);
  ASSERT_EQ(first.moved.size(), second.moved.size());
  for (size_t i = 0; i < first.moved.size(); ++i) {
    // The comparisons are exact on purpose, as equal input must give equal bits, not just close
    // values.
    EXPECT_EQ(first.moved[i].id, second.moved[i].id);
    EXPECT_EQ(first.moved[i].x, second.moved[i].x);
    EXPECT_EQ(first.moved[i].y, second.moved[i].y);
    EXPECT_EQ(first.moved[i].z, second.moved[i].z);
  }
  EXPECT_EQ(detect(first.marked, 777), detect(first.marked, 777));
}

TEST(MeshWatermark, CoincidentPointsMoveTogether) {
  const auto f = asymmetricMeshes()[2];  // the seam repeats a column of points
  const auto e = embed(f.mesh, 2024);
  ASSERT_EQ(e.status, engine::kStatusOk);
  // Counts the doubled points actually met, so the test cannot pass merely because no moved vertex
  // lay on the seam.
  size_t listed = 0;
  for (const auto& p : e.moved) {
    for (int32_t other : e.table.coincident(p.id)) {
      ++listed;
      EXPECT_EQ(f.mesh.points[static_cast<size_t>(other)], f.mesh.points[static_cast<size_t>(p.id)]);
      EXPECT_EQ(e.marked.points[static_cast<size_t>(other)], e.marked.points[static_cast<size_t>(p.id)]);
    }
  }
  // The seam has 29 rows of doubled points; some of them were moved.
  size_t seamIds = 0;
  // Counts an id only when its list is not empty, so an id without coincident partners does not
  // add to the 29.
  for (int32_t id : e.table.ids()) seamIds += e.table.coincident(id).empty() ? 0 : 1;
  EXPECT_EQ(seamIds, 29u);
  std::printf("  moved vertices carrying a coincident index: %zu\n", listed);
  EXPECT_GT(listed, 0u);
}

TEST(MeshWatermark, VertexCountBoundary) {
  // A 40 x 25 terrain has 1000 distinct vertices; one extra triangle adds one.
  auto mesh = fixtures::bumpyTerrain(40, 25);
  ASSERT_EQ(mesh.points.size(), 1000u);
  std::vector<engine::MeshPoint> moved;
  engine::CoincidentTable table;
  double ratio = -1;
  EXPECT_EQ(engine::embedMeshWatermark(fixtures::toTriangles(mesh), 1, 0.003, 0.06, moved, table),
            engine::kStatusTooFewVertices);
  EXPECT_TRUE(moved.empty());
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(engine::detectMeshWatermark(fixtures::toCoordinates(mesh), 1, 0.06, ratio), engine::kStatusTooFewVertices);
  EXPECT_EQ(ratio, -1);  // untouched

  mesh.points.push_back({2.5, 1.6, 0.4});
  // Joins the new point 1000 to two existing ones, so exactly one vertex is added: 1000 vertices
  // are refused and 1001 accepted.
  mesh.faces.push_back({999, 998, 1000});
  engine::SweepReport report;
  EXPECT_EQ(engine::embedMeshWatermark(fixtures::toTriangles(mesh), 1, 0.003, 0.06, moved, table, &report),
            engine::kStatusOk);
  EXPECT_EQ(report.vertexCount, 1001u);
  // The fraction gives 1001 * 0.06 = 60.06, and the target is the whole number 60.
  EXPECT_EQ(report.target, 60);
  EXPECT_LE(moved.size(), 60u);
  EXPECT_FALSE(moved.empty());
  EXPECT_EQ(engine::detectMeshWatermark(fixtures::toCoordinates(mesh), 1, 0.06, ratio), engine::kStatusOk);
}

TEST(MeshWatermark, StatusCodes) {
  const auto good = fixtures::toTriangles(asymmetricMeshes()[1].mesh);
  const double nan = std::nan("");
  // Every corner at one point, or all coordinates unusable.
  std::vector<engine::MeshTriangle> onePoint(2000);
  for (auto& t : onePoint)
    for (auto& c : t.corners) c = {1.5, 2.5, 3.5, 0};
  // Starts from the mesh that succeeds, so the NaN alone causes the refusal: each triangle has a
  // coordinate that is not finite and is dropped.
  auto nanMesh = good;
  for (auto& t : nanMesh)
    for (auto& c : t.corners) c.y = nan;
  struct Case {
    const char* name;
    std::vector<engine::MeshTriangle> triangles;
    double level, fraction;
    int32_t status;
  } cases[] = {
      {"good", good, 0.003, 0.06, engine::kStatusOk},
      {"empty", {}, 0.003, 0.06, engine::kStatusTooFewVertices},
      {"one point", onePoint, 0.003, 0.06, engine::kStatusTooFewVertices},
      {"NaN coordinates", nanMesh, 0.003, 0.06, engine::kStatusTooFewVertices},
      {"fraction 0", good, 0.003, 0.0, engine::kStatusBadParameter},
      {"fraction NaN", good, 0.003, nan, engine::kStatusBadParameter},
      {"fraction above 1", good, 0.003, 1.5, engine::kStatusBadParameter},
      {"level negative", good, -0.1, 0.06, engine::kStatusBadParameter},
      {"level infinite", good, HUGE_VAL, 0.06, engine::kStatusBadParameter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<engine::MeshPoint> moved;
    engine::CoincidentTable table;
    EXPECT_EQ(engine::embedMeshWatermark(c.triangles, 42, c.level, c.fraction, moved, table), c.status);
    if (c.status != engine::kStatusOk) {
      EXPECT_TRUE(moved.empty());
    }
    double ratio = -1;
    const int32_t detectStatus = engine::detectMeshWatermark(std::span<const engine::MeshTriangle>(c.triangles), 42,
                                                             c.fraction, ratio);
    // Detection takes no level, so the two rows with a bad level but the valid fraction 0.06 must
    // succeed here. A NaN fraction compares unequal to 0.06 and keeps its error.
    EXPECT_EQ(detectStatus, c.status == engine::kStatusBadParameter && c.fraction == 0.06 ? engine::kStatusOk : c.status);
    if (detectStatus == engine::kStatusOk) {
      EXPECT_GE(ratio, 0.0);
      EXPECT_LE(ratio, 1.0);
    }
  }
}

TEST(MeshWatermark, TriangleSoupEndsByThePassBound) {
  // A neighbour must appear in two triangles around a vertex. Here each vertex belongs to one
  // triangle, so none has neighbours and no vertex can carry a mark.
  const auto soup = fixtures::triangleSoup(400);  // 1200 vertices, no shared edge
  std::vector<engine::MeshPoint> moved;
  engine::CoincidentTable table;
  engine::SweepReport report;
  ASSERT_EQ(engine::embedMeshWatermark(fixtures::toTriangles(soup), 9, 0.003, 0.06, moved, table, &report),
            engine::kStatusOk);
  EXPECT_TRUE(moved.empty());
  EXPECT_TRUE(report.passLimitReached);
  // The bound is 100 passes per vertex, which makes 120000 for this mesh.
  EXPECT_EQ(report.passes, 100 * 1200);
  EXPECT_EQ(report.processed, 0);
  engine::SweepReport detectReport;
  // With nothing processed the ratio must be 0, not the NaN that dividing zero by zero would give.
  EXPECT_EQ(detect(soup, 9, &detectReport), 0.0);
  EXPECT_TRUE(detectReport.passLimitReached);
}

TEST(MeshWatermark, KeysBelowOneShareOneStream) {
  const auto mesh = asymmetricMeshes()[1].mesh;
  // Key 1 is the reference: zero and negative keys, down to INT32_MIN, must select the same
  // vertices in the same order.
  const auto reference = embed(mesh, 1);
  for (int32_t key : {0, -1, -123456, INT32_MIN}) {
    SCOPED_TRACE(key);
    const auto e = embed(mesh, key);
    ASSERT_EQ(e.moved.size(), reference.moved.size());
    for (size_t i = 0; i < e.moved.size(); ++i) EXPECT_EQ(e.moved[i].id, reference.moved[i].id);
  }
}

TEST(MeshWatermark, PrincipalAxisAlreadyOnZIsNotRotated) {
  const auto tube = fixtures::squareTube(81);
  engine::WatermarkMesh mesh;
  mesh.build(fixtures::toTriangles(tube));
  ASSERT_GT(mesh.vertexCount(), 1000u);
  // Plain auto makes a copy here, which is needed because normalise() and restore() both work on
  // the mesh itself.
  const auto original = mesh.vertices();
  engine::MeshWatermarker marker(mesh);
  marker.normalise();
  EXPECT_FALSE(marker.rotated());
  const auto axis = marker.principalAxis();
  EXPECT_EQ(axis[0], 0.0);
  EXPECT_EQ(axis[1], 0.0);
  EXPECT_EQ(axis[2], 1.0);
  const auto c = marker.centroid();
  for (size_t v = 0; v < original.size(); ++v) {
    // Repeats the expected steps by hand, subtracting the centroid and then converting. With no
    // rotation in between, the results must match exactly, without a tolerance.
    engine::MeshPoint p = original[v];
    p.x -= c[0];
    p.y -= c[1];
    p.z -= c[2];
    const auto expected = engine::toSpherical(p);
    ASSERT_EQ(mesh.sphericalVertices()[v].r, expected.r);
    ASSERT_EQ(mesh.sphericalVertices()[v].theta, expected.theta);
    ASSERT_EQ(mesh.sphericalVertices()[v].phi, expected.phi);
  }
  // Back-conversion with the identity leaves every point where it was, up to
  // the spherical round trip.
  marker.restore();
  for (size_t v = 0; v < original.size(); ++v) {
    EXPECT_NEAR(mesh.vertices()[v].x, original[v].x, 1e-12);
    EXPECT_NEAR(mesh.vertices()[v].z, original[v].z, 1e-12);
  }
}

TEST(MeshWatermark, RotationTakesTheAxisOntoZAndBack) {
  const engine::Vec3 z{0, 0, 1};
  // Unit vectors covering the awkward cases: opposite to z, where the rotation axis is not unique,
  // almost parallel to z, and equal to z, besides two ordinary directions.
  const engine::Vec3 axes[] = {{0.6, 0.0, 0.8}, {0.0, 0.0, -1.0}, {1e-7, 0.0, std::sqrt(1 - 1e-14)},
                               {-0.48, 0.6, 0.64}, {0, 0, 1}};
  for (const auto& a : axes) {
    SCOPED_TRACE(testing::Message() << a[0] << "," << a[1] << "," << a[2]);
    const auto forward = engine::fromToRotation(a, z);
    const auto back = engine::fromToRotation(z, a);
    const auto onZ = engine::apply(forward, a);
    EXPECT_NEAR(onZ[0], 0, 1e-12);
    EXPECT_NEAR(onZ[1], 0, 1e-12);
    EXPECT_NEAR(onZ[2], 1, 1e-12);
    const engine::Vec3 p{0.3, -1.7, 2.2};
    // Uses a point off the axis: two rotations could each map the axis correctly and still differ
    // by a turn around it, which only such a point reveals.
    const auto round = engine::apply(back, engine::apply(forward, p));
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(round[k], p[k], 1e-12);
  }
  // Equal directions must give the exact identity, so a mesh already on the axis picks up no
  // rounding from the matrix.
  const auto identity = engine::fromToRotation(z, z);
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 3; ++j) EXPECT_EQ(identity[i][j], i == j ? 1.0 : 0.0);
}

TEST(MeshWatermark, SymmetricMeshesRunToTheEndWithoutCrashing) {
  // Polar angles tie on symmetric meshes and the detector then reaches other
  // vertices than the embedder, so no verdict is asserted here (the robustness
  // report measures it): only that both sweeps finish with sane figures.
  fixtures::EllipsoidOptions sphere;
  sphere.a = sphere.b = sphere.c = 1.0;
  sphere.bump = 0.0;
  // Without the tilt the sphere stays in its own frame, which keeps the ties in polar angle that
  // this test is about.
  sphere.tilt = false;
  fixtures::EllipsoidOptions mirrored = sphere;
  mirrored.bump = 1.0;  // bumps of a sphere in its own frame keep mirror planes only partly
  for (const auto& [name, options] : {std::pair{"sphere", sphere}, std::pair{"bumpy sphere", mirrored}}) {
    SCOPED_TRACE(name);
    const auto mesh = fixtures::bumpyEllipsoid(options);
    const auto e = embed(mesh, 123456);
    // The target may be missed on these meshes, but at least one vertex has to be moved.
    EXPECT_GT(e.report.processed, 0);
    EXPECT_LE(e.report.processed, e.report.target);
    const double ratio = detect(e.marked, 123456);
    EXPECT_GE(ratio, 0.0);
    EXPECT_LE(ratio, 1.0);
    std::printf("  %-12s moved %d of %d, ratio with the key %.3f\n", name, e.report.processed, e.report.target,
                ratio);
  }
}

TEST(MeshWatermark, EveryStatusHasItsOwnText) {
  const int32_t codes[] = {engine::kStatusOk, engine::kStatusTooFewVertices, engine::kStatusBadParameter,
                           engine::kStatusOutOfMemory, engine::kStatusWriteFailed};
  std::set<std::string> texts;
  for (const int32_t c : codes) texts.insert(engine::statusText(c));
  // The set merges equal texts, so two codes sharing a text would make it smaller than the array.
  EXPECT_EQ(texts.size(), std::size(codes));
  EXPECT_EQ(engine::kStatusWriteFailed, 4);
  // A code outside the known ones gets a fallback text. EXPECT_STREQ compares the characters,
  // where EXPECT_EQ would compare pointers.
  EXPECT_STREQ(engine::statusText(99), "unknown status");
}

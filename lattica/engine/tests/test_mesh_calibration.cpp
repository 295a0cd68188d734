// The calibrated decision of a mesh detection: the key that marked a mesh is
// found, other keys and unmarked meshes are not, whatever the shape makes of
// the plain ratio, and small meshes are not decided at all.
#include <gtest/gtest.h>

#include <span>

#include "lattica/engine/mesh_calibration.h"
#include "lattica/engine/mesh_watermark.h"
#include "lattica/testing/mesh_fixtures.h"

namespace {

using namespace lattica;
using fixtures::IndexedMesh;

engine::MeshCalibratedDecision decide(const IndexedMesh& m, int32_t key, int32_t expectStatus = engine::kStatusOk) {
  const std::vector<engine::MeshTriangle> triangles = fixtures::toTriangles(m);
  engine::MeshCalibratedDecision d;
  EXPECT_EQ(engine::calibrateMeshDetection(engine::TriangleSource(std::span<const engine::MeshTriangle>(triangles)),
                                           key, engine::kDefaultFraction, d),
            expectStatus);
  return d;
}

IndexedMesh marked(const IndexedMesh& m, int32_t key, double level) {
  std::vector<engine::MeshPoint> moved;
  engine::CoincidentTable table;
  EXPECT_EQ(engine::embedMeshWatermark(fixtures::toTriangles(m), key, level, engine::kDefaultFraction, moved, table),
            engine::kStatusOk);
  IndexedMesh out = m;
  fixtures::applyMoves(out, moved, table);
  return out;
}

TEST(MeshCalibration, FindsTheMarkingKeyOnlyOnEveryShape) {
  // Nearly smooth: convex almost everywhere, with bumps just large enough to
  // break the mirror symmetry the normalisation needs to fix an orientation.
  fixtures::EllipsoidOptions smooth;
  smooth.bump = 0.2;
  struct Case {
    const char* name;
    IndexedMesh mesh;
  } cases[] = {{"bumpy ellipsoid", fixtures::bumpyEllipsoid()},
               {"nearly smooth ellipsoid", fixtures::bumpyEllipsoid(smooth)},
               {"square tube", fixtures::squareTube(300)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IndexedMesh m = marked(c.mesh, 31337, 0.004);
    const engine::MeshCalibratedDecision own = decide(m, 31337);
    EXPECT_EQ(own.verdict, engine::MeshCalibratedVerdict::kFound) << own.ratio << " vs " << own.nullMean;
    EXPECT_LE(own.falseAlarm, engine::kMeshCalibratedThreshold);
    EXPECT_EQ(own.nullKeys, engine::kMeshCalibratedNullKeys);
    double plain = 0.0;
    ASSERT_EQ(engine::detectMeshWatermark(fixtures::toCoordinates(m), 31337, engine::kDefaultFraction, plain),
              engine::kStatusOk);
    EXPECT_DOUBLE_EQ(own.ratio, plain);
    for (int32_t other : {1, 2, 424242, 2147483647}) {
      SCOPED_TRACE(other);
      EXPECT_EQ(decide(m, other).verdict, engine::MeshCalibratedVerdict::kNotFound);
    }
    EXPECT_EQ(decide(c.mesh, 31337).verdict, engine::MeshCalibratedVerdict::kNotFound);
  }
}

TEST(MeshCalibration, SmallMeshesAreTooShortToDecide) {
  const engine::MeshCalibratedDecision d = decide(fixtures::bumpyTerrain(20, 20), 5, engine::kStatusTooFewVertices);
  EXPECT_EQ(d.verdict, engine::MeshCalibratedVerdict::kTooShort);
  EXPECT_EQ(d.falseAlarm, 1.0);
  EXPECT_STREQ(engine::meshCalibratedVerdictText(d.verdict), "too short to decide");
  EXPECT_STREQ(engine::meshCalibratedVerdictText(engine::MeshCalibratedVerdict::kFound), "found");
  EXPECT_STREQ(engine::meshCalibratedVerdictText(engine::MeshCalibratedVerdict::kNotFound), "not found");
  // A soup has enough vertices but no vertex with two neighbours to test.
  EXPECT_EQ(decide(fixtures::triangleSoup(400), 5).verdict, engine::MeshCalibratedVerdict::kTooShort);
}

TEST(MeshCalibration, OneCalibratorForManyKeysDecidesAsSeparateCalls) {
  const IndexedMesh m = marked(fixtures::bumpyEllipsoid(), 31337, 0.004);
  const std::vector<engine::MeshTriangle> triangles = fixtures::toTriangles(m);
  const engine::TriangleSource source{std::span<const engine::MeshTriangle>(triangles)};
  engine::MeshCalibrator calibrator;
  ASSERT_EQ(calibrator.prepare(source, engine::kDefaultFraction), engine::kStatusOk);
  // The marking key, ordinary keys, and keys repeated after the cache filled.
  for (int32_t key : {31337, 1, 424242, 2147483647, 31337, 7}) {
    SCOPED_TRACE(key);
    engine::MeshCalibratedDecision many, single;
    ASSERT_EQ(calibrator.decide(key, many), engine::kStatusOk);
    ASSERT_EQ(engine::calibrateMeshDetection(source, key, engine::kDefaultFraction, single), engine::kStatusOk);
    EXPECT_EQ(many.verdict, single.verdict);
    EXPECT_EQ(many.falseAlarm, single.falseAlarm);
    EXPECT_EQ(many.ratio, single.ratio);
    EXPECT_EQ(many.nullMean, single.nullMean);
    EXPECT_EQ(many.nullSpread, single.nullSpread);
    EXPECT_EQ(many.score, single.score);
    EXPECT_EQ(many.nullKeys, single.nullKeys);
    EXPECT_EQ(many.tested, single.tested);
    EXPECT_EQ(many.method, single.method);
  }
  // What the single call says of a small mesh or a bad fraction, the
  // calibrator says too.
  const std::vector<engine::MeshTriangle> small = fixtures::toTriangles(fixtures::bumpyTerrain(20, 20));
  engine::MeshCalibrator tooSmall;
  EXPECT_EQ(tooSmall.prepare(engine::TriangleSource(std::span<const engine::MeshTriangle>(small)),
                             engine::kDefaultFraction),
            engine::kStatusTooFewVertices);
  engine::MeshCalibratedDecision d;
  EXPECT_EQ(tooSmall.decide(5, d), engine::kStatusTooFewVertices);
  EXPECT_EQ(d.verdict, engine::MeshCalibratedVerdict::kTooShort);
  EXPECT_EQ(calibrator.prepare(source, 0.0), engine::kStatusBadParameter);
  EXPECT_EQ(calibrator.decide(5, d), engine::kStatusBadParameter);
}

}  // namespace

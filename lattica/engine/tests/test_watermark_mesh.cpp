#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "watermark_mesh.h"

namespace {

using lattica::engine::MeshPoint;
using lattica::engine::MeshTriangle;
using lattica::engine::pointKey;
using lattica::engine::pointLess;
using lattica::engine::WatermarkMesh;

MeshPoint P(double x, double y, double z, int32_t id = 0) { return MeshPoint{x, y, z, id}; }
MeshTriangle T(MeshPoint a, MeshPoint b, MeshPoint c) { return MeshTriangle{{a, b, c}}; }

bool sameXyz(const MeshPoint& a, const MeshPoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

TEST(PointOrder, RadiusThenPolarThenAzimuth) {
  struct Case {
    MeshPoint p, q;
    bool less, greater;
  };
  const Case cases[] = {
      {P(1, 0, 0), P(2, 0, 0), true, false},            // smaller r first
      {P(0, 0, 1), P(1, 0, 0), true, false},            // same r: smaller theta first
      {P(1, 0, 0), P(0, 1, 0), true, false},            // same r, theta: smaller phi first
      {P(0, -1, 0), P(1, 0, 0), true, false},           // phi -pi/2 before 0
      {P(1, 2, 3, 7), P(1, 2, 3, 9), false, false},     // equal coordinates, ids ignored
      {P(-1, -0.0, 0), P(-1, 0.0, 0), false, false},    // -0 and +0 are the same point
      {P(-1, 0.0, 0), P(0, 0, -1), true, false},        // phi of (-1, +-0, 0) is pi, theta pi/2 < pi
      {P(0, 0, 0), P(1e-100, 0, 0), true, false},       // origin first
      {P(0, 0, 0), P(1e-300, 0, 0), false, false},      // r underflows to 0: equivalent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << "," << c.p.z << " vs " << c.q.x << "," << c.q.y
                                    << "," << c.q.z);
    EXPECT_EQ(pointLess(c.p, c.q), c.less);
    EXPECT_EQ(pointLess(c.q, c.p), c.greater);
  }
  const auto origin = pointKey(0, 0, 0);
  EXPECT_EQ(origin.theta, 0.0);
  EXPECT_EQ(origin.phi, 0.0);
  EXPECT_EQ(pointKey(-1, -0.0, 0).phi, std::acos(-1.0));
}

TEST(WatermarkMeshBuild, RepeatedRotatedReversedAndDegenerateTrianglesSurviveOnce) {
  const MeshPoint a = P(3, 0, 0, 0), b = P(0, 3, 0, 1), c = P(0, 0, 3, 2);
  const MeshPoint g = P(5, 1, 0, 3), h = P(5, 2, 0, 4), i = P(6, 1, 1, 5);
  const std::vector<MeshTriangle> tris = {
      T(a, b, c), T(b, c, a), T(c, b, a), T(a, b, c), T(a, a, b), T(b, a, b), T(c, b, c), T(g, h, i), T(i, g, h),
  };
  WatermarkMesh mesh;
  mesh.build(tris);
  EXPECT_EQ(mesh.triangleCount(), 2u);
  EXPECT_EQ(mesh.vertexCount(), 6u);
}

TEST(WatermarkMeshBuild, EquivalentCentroidKeepsTheFirstTriangle) {
  // Both centroids are exactly (3, 3, 3) * 0.3333333333333333.
  const std::vector<MeshTriangle> first = {T(P(3, 0, 0, 0), P(0, 3, 0, 1), P(0, 0, 3, 2)),
                                           T(P(2, 0, 1, 3), P(1, 2, 0, 4), P(0, 1, 2, 5))};
  for (int order = 0; order < 2; ++order) {
    SCOPED_TRACE(order);
    auto tris = first;
    if (order == 1) std::swap(tris[0], tris[1]);
    WatermarkMesh mesh;
    mesh.build(tris);
    ASSERT_EQ(mesh.triangleCount(), 1u);
    ASSERT_EQ(mesh.vertexCount(), 3u);
    for (const auto& v : mesh.vertices()) {
      const bool fromFirst = sameXyz(v, tris[0].corners[0]) || sameXyz(v, tris[0].corners[1]) ||
                             sameXyz(v, tris[0].corners[2]);
      EXPECT_TRUE(fromFirst);
    }
  }
}

TEST(WatermarkMeshBuild, TrianglesNumberedByCentroidAndVerticesByPointOrder) {
  // Three separate triangles, given far to near.
  std::vector<MeshTriangle> tris;
  int32_t id = 0;
  for (double d : {30.0, 20.0, 10.0}) {
    tris.push_back(T(P(d, 0, 0, id), P(d, 1, 0, id + 1), P(d, 0, 1, id + 2)));
    id += 3;
  }
  WatermarkMesh mesh;
  mesh.build(tris);
  ASSERT_EQ(mesh.triangleCount(), 3u);
  ASSERT_EQ(mesh.vertexCount(), 9u);
  // Vertex 0 is the one nearest the origin, not the first corner of the input.
  EXPECT_EQ(mesh.vertices()[0].id, 6);
  for (size_t v = 1; v < mesh.vertexCount(); ++v) {
    EXPECT_TRUE(pointLess(mesh.vertices()[v - 1], mesh.vertices()[v])) << v;
  }
  // Triangle 0 is the nearest one and uses vertices 0..2.
  const auto& t0 = mesh.triangles()[0];
  for (int c = 0; c < 3; ++c) EXPECT_LT(t0[static_cast<size_t>(c)], 3);
  EXPECT_GE(mesh.triangles()[2][0], 6);
  // Corner order is kept: corners of triangle 2 are ids 0, 1, 2 in that order.
  for (size_t c = 0; c < 3; ++c) {
    EXPECT_EQ(mesh.vertices()[static_cast<size_t>(mesh.triangles()[2][c])].id, static_cast<int32_t>(c));
  }
}

TEST(WatermarkMeshBuild, CoincidentIndicesAreListedUnderTheCreatingId) {
  // Point index 7 holds the same position as index 0; the triangle nearer the
  // origin is walked first, so 0 creates the vertex. Index 7 appears in two
  // corners, so it is listed twice.
  const MeshPoint p0 = P(1, 0, 0, 0), p1 = P(1, 1, 0, 1), p2 = P(1, 0, 1, 2);
  const MeshPoint p7 = P(1, 0, 0, 7), p8 = P(4, 1, 0, 8), p9 = P(4, 0, 1, 9), p10 = P(4, 2, 2, 10);
  const std::vector<MeshTriangle> tris = {T(p7, p8, p9), T(p8, p7, p10), T(p0, p1, p2)};
  WatermarkMesh mesh;
  mesh.build(tris);
  EXPECT_EQ(mesh.vertexCount(), 6u);
  const auto& table = mesh.coincidentTable();
  const auto list = table.coincident(0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], 7);
  EXPECT_EQ(list[1], 7);
  EXPECT_FALSE(table.contains(7));
  for (int32_t id : {1, 2, 8, 9, 10}) {
    EXPECT_TRUE(table.contains(id)) << id;
    EXPECT_TRUE(table.coincident(id).empty()) << id;
  }
  EXPECT_EQ(mesh.vertices()[0].id, 0);
}

TEST(WatermarkMeshBuild, SameIdAgainAddsNothing) {
  const MeshPoint a = P(1, 0, 0, 0), b = P(1, 1, 0, 1), c = P(1, 0, 1, 2), d = P(2, 2, 2, 3);
  WatermarkMesh mesh;
  mesh.build(std::vector<MeshTriangle>{T(a, b, c), T(a, c, d)});
  for (int32_t id : {0, 1, 2, 3}) EXPECT_TRUE(mesh.coincidentTable().coincident(id).empty());
  EXPECT_EQ(mesh.coincidentTable().size(), 4u);
}

TEST(WatermarkMeshBuild, NonFiniteAndHugeCoordinatesAreDropped) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<MeshTriangle> tris = {
      T(P(nan, 0, 0), P(1, 1, 0), P(1, 0, 1)),  T(P(inf, 0, 0), P(1, 1, 0), P(1, 0, 1)),
      T(P(1e200, 0, 0), P(1, 1, 0), P(1, 0, 1)), T(P(0, -inf, 0), P(1, 1, 0), P(1, 0, 1)),
      T(P(2, 0, 0), P(2, 1, 0), P(2, 0, 1)),
  };
  WatermarkMesh mesh;
  mesh.build(tris);
  EXPECT_EQ(mesh.triangleCount(), 1u);
  EXPECT_EQ(mesh.vertexCount(), 3u);
}

TEST(WatermarkMeshBuild, IncidentListsAndNeighbourRule) {
  // A closed fan of six triangles around vertex `hub`, plus a flap that shares
  // only the corner `spoke0`... and one extra triangle on one fan edge.
  std::vector<MeshTriangle> tris;
  const MeshPoint hub = P(0, 0, 10, 100);
  std::vector<MeshPoint> ring;
  for (int k = 0; k < 6; ++k) {
    const double a = k * std::acos(-1.0) / 3;
    ring.push_back(P(std::cos(a), std::sin(a), 10.5, k));
  }
  for (int k = 0; k < 6; ++k) tris.push_back(T(hub, ring[static_cast<size_t>(k)], ring[static_cast<size_t>((k + 1) % 6)]));
  const MeshPoint flap1 = P(3, 0, 11, 50), flap2 = P(3, 1, 11, 51);
  tris.push_back(T(ring[0], flap1, flap2));
  WatermarkMesh mesh;
  mesh.build(tris);
  ASSERT_EQ(mesh.vertexCount(), 9u);
  auto vertexOf = [&](int32_t id) {
    for (size_t v = 0; v < mesh.vertexCount(); ++v)
      if (mesh.vertices()[v].id == id) return static_cast<int32_t>(v);
    return -1;
  };
  const int32_t h = vertexOf(100);
  EXPECT_EQ(mesh.incidentTriangles(h).size(), 6u);
  const auto around = mesh.neighbours(h);
  EXPECT_EQ(around.size(), 6u);
  EXPECT_TRUE(std::is_sorted(around.begin(), around.end()));
  // ring[0] shares two triangles with the hub and with ring[1] and ring[5]
  // only one each; the flap corners share one triangle.
  const auto r0 = mesh.neighbours(vertexOf(0));
  ASSERT_EQ(r0.size(), 1u);
  EXPECT_EQ(r0[0], h);
  EXPECT_TRUE(mesh.neighbours(vertexOf(50)).empty());
  // Symmetry of the relation over the whole mesh.
  for (int32_t v = 0; v < static_cast<int32_t>(mesh.vertexCount()); ++v) {
    const auto forward = mesh.neighbours(v);
    for (int32_t w : std::vector<int32_t>(forward.begin(), forward.end())) {
      const auto back = mesh.neighbours(w);
      EXPECT_TRUE(std::find(back.begin(), back.end(), v) != back.end()) << v << "-" << w;
    }
  }
  // Incident lists are ascending.
  for (int32_t v = 0; v < static_cast<int32_t>(mesh.vertexCount()); ++v) {
    const auto inc = mesh.incidentTriangles(v);
    EXPECT_TRUE(std::is_sorted(inc.begin(), inc.end()));
  }
}

TEST(WatermarkMeshBuild, PolarIndexKeepsTheHighestIndexOfEqualAngles) {
  std::vector<MeshTriangle> tris = {T(P(1, 0, 0), P(0, 1, 0), P(0, 0, 1)), T(P(2, 0, 0), P(0, 2, 0), P(0, 0, 2))};
  WatermarkMesh mesh;
  mesh.build(tris);
  ASSERT_EQ(mesh.vertexCount(), 6u);
  mesh.makeSpherical();
  const double thetas[6] = {0.5, 0.2, 0.5, 0.9, 0.2, 1.4};
  for (size_t i = 0; i < 6; ++i) mesh.sphericalVertices()[i].theta = thetas[i];
  mesh.buildPolarIndex();
  EXPECT_EQ(mesh.polarIndexSize(), 4u);
  struct Case {
    double t;
    int32_t vertex;
  } cases[] = {{-3.0, 4}, {0.1, 4}, {0.2, 4}, {0.3, 2}, {0.5, 2}, {0.6, 3}, {1.4, 5}, {1.5, 5}, {100.0, 5}};
  for (const auto& c : cases) EXPECT_EQ(mesh.polarCandidate(c.t), c.vertex) << c.t;
  double mean = 0, sq = 0;
  for (double t : thetas) {
    mean += t;
    sq += t * t;
  }
  mean /= 6;
  EXPECT_NEAR(mesh.thetaMean(), mean, 1e-15);
  EXPECT_NEAR(mesh.thetaDeviation(), std::sqrt(sq / 6 - mean * mean), 1e-15);
}

TEST(WatermarkMeshBuild, NineDoubleInputMatchesRecords) {
  const std::vector<double> coords = {1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0, 0, 2, 0, 0, 0, 2, 7};  // trailing value ignored
  WatermarkMesh mesh;
  mesh.build(lattica::engine::TriangleSource(std::span<const double>(coords)));
  EXPECT_EQ(mesh.triangleCount(), 2u);
  EXPECT_EQ(mesh.vertexCount(), 6u);
  EXPECT_EQ(mesh.coincidentTable().size(), 1u);  // every corner has id 0
}

TEST(WatermarkMeshBuild, PolarBucketsAgreeWithAPlainSearchAndTrackRetiredVertices) {
  // Clustered angles (rings of nearly equal theta, repeats, one lone key far
  // off) exercise empty buckets, crowded buckets and the ends of the range.
  std::vector<MeshTriangle> tris;
  for (int i = 0; i < 120; ++i) {
    const double x = 1.0 + i;
    tris.push_back(T(P(x, 0, 0), P(0, x, 0.5), P(0.25, 0, x)));
  }
  WatermarkMesh mesh;
  mesh.build(tris);
  mesh.makeSpherical();
  const size_t n = mesh.vertexCount();
  for (size_t v = 0; v < n; ++v) {
    const double ring = static_cast<double>(v % 7);
    mesh.sphericalVertices()[v].theta = v == 5 ? 3.0 : 0.4 + 0.3 * ring + 1e-9 * static_cast<double>(v % 13);
  }
  mesh.buildPolarIndex();
  // Smallest angle not below t, the highest vertex of equal ones; above all, the largest angle.
  auto plain = [&](double t) {
    double best = std::numeric_limits<double>::infinity(), top = -1.0;
    int32_t found = -1, last = -1;
    for (size_t v = 0; v < n; ++v) {
      const double theta = mesh.sphericalVertices()[v].theta;
      if (theta >= t && theta <= best) best = theta, found = static_cast<int32_t>(v);
      if (theta >= top) top = theta, last = static_cast<int32_t>(v);
    }
    return found < 0 ? last : found;
  };
  std::vector<double> queries = {-1.0, 0.0, 0.4, 3.0, 3.5, std::nan("")};
  for (int k = 0; k <= 3000; ++k) queries.push_back(-0.1 + 3.3 * k / 3000.0);
  for (size_t v = 0; v < n; ++v) {
    const double theta = mesh.sphericalVertices()[v].theta;
    queries.insert(queries.end(), {theta, std::nextafter(theta, 0.0), std::nextafter(theta, 9.0)});
  }
  std::vector<bool> retired(n, false);
  for (size_t round = 0; round <= n; ++round) {
    for (const double t : queries) {
      const size_t b = mesh.polarBucket(t);
      const int32_t v = mesh.polarCandidateIn(b, t);
      ASSERT_EQ(v, mesh.polarCandidate(t));
      if (!std::isnan(t)) {
        ASSERT_EQ(v, plain(t)) << t;
      }
      // A retired bucket reaches no live vertex; a live one may (v is one of its vertices).
      if (!mesh.polarBucketLive(b)) {
        ASSERT_TRUE(retired[static_cast<size_t>(v)]) << t;
      }
    }
    if (round == n) break;
    const auto v = static_cast<int32_t>((round * 37) % n);
    mesh.retirePolarVertex(v);
    mesh.retirePolarVertex(v);  // twice changes nothing
    retired[static_cast<size_t>(v)] = true;
  }
  for (double t : queries) EXPECT_FALSE(mesh.polarBucketLive(mesh.polarBucket(t))) << t;
}

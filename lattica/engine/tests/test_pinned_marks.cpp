// Marks made by earlier builds must stay detectable and identical: the moved
// vertices, the coincident table, the sweep reports and the ratios of fixed
// meshes and keys are pinned here bit for bit, as digests of their bytes.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "lattica/engine/mesh_watermark.h"
#include "lattica/testing/mesh_fixtures.h"

namespace {

namespace engine = lattica::engine;
namespace fixtures = lattica::fixtures;

class Digest {
public:
  void add(uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      m_h ^= (v >> (8 * i)) & 0xff;
      m_h *= 0x100000001b3ULL;
    }
  }
  void add(double v) { add(std::bit_cast<uint64_t>(v)); }
  void add(int64_t v) { add(static_cast<uint64_t>(v)); }
  void add(int32_t v) { add(static_cast<uint64_t>(static_cast<int64_t>(v))); }
  void add(const engine::SweepReport& r) {
    add(static_cast<uint64_t>(r.vertexCount));
    add(r.target);
    add(r.processed);
    add(r.agreeing);
    add(r.passes);
    add(static_cast<uint64_t>(r.passLimitReached) | (static_cast<uint64_t>(r.allUsed) << 1));
  }
  uint64_t value() const { return m_h; }

private:
  uint64_t m_h = 0xcbf29ce484222325ULL;
};

fixtures::IndexedMesh meshNamed(const std::string& name) {
  if (name == "terrain") return fixtures::bumpyTerrain(60, 50);
  if (name == "soup") return fixtures::triangleSoup(1200);
  // Points on rings of one polar angle each: the sweep runs to its pass limit.
  if (name == "rings") return fixtures::ringSphere(24, 48, 1.2, 1.0, 0.9);
  if (name == "spiky rings") {
    // Every fifth point pushed out: embedding refuses those as spikes.
    fixtures::IndexedMesh m = fixtures::ringSphere(24, 48, 1.2, 1.0, 0.9);
    for (size_t i = 0; i < m.points.size(); i += 5)
      for (double& c : m.points[i]) c *= 1.3;
    return m;
  }
  return fixtures::sampleEllipsoid(name == "seam");
}

// Embeds, then detects the embedding key and another key in the marked mesh.
uint64_t markDigest(const std::string& name, int32_t key, double level) {
  const fixtures::IndexedMesh mesh = meshNamed(name);
  Digest d;
  std::vector<engine::MeshPoint> moved;
  engine::CoincidentTable table;
  engine::SweepReport report;
  d.add(engine::embedMeshWatermark(fixtures::toTriangles(mesh), key, level, engine::kDefaultFraction, moved, table,
                                   &report));
  d.add(report);
  for (const auto& p : moved) {
    d.add(p.x);
    d.add(p.y);
    d.add(p.z);
    d.add(p.id);
  }
  for (const int32_t id : table.ids()) {
    d.add(id);
    for (const int32_t other : table.coincident(id)) d.add(other);
  }
  fixtures::IndexedMesh marked = mesh;
  fixtures::applyMoves(marked, moved, table);
  // The other key wraps like the generator's 32-bit arithmetic (pinned so).
  for (const int32_t probe : {key, static_cast<int32_t>(static_cast<uint32_t>(key) + 1u)}) {
    double ratio = -1.0;
    engine::SweepReport detected;
    d.add(engine::detectMeshWatermark(fixtures::toCoordinates(marked), probe, engine::kDefaultFraction, ratio,
                                      &detected));
    d.add(ratio);
    d.add(detected);
  }
  return d.value();
}

struct Pinned {
  const char* mesh;
  int32_t key;
  double level;
  uint64_t digest;
};

}  // namespace

TEST(PinnedMarks, MovedVerticesReportsAndRatiosStayBitIdentical) {
  const Pinned cases[] = {
      {"ellipsoid", 123456, 0.003, 1724278104374031319ULL},
      {"ellipsoid", 2147483647, 0.006, 6202461762353324941ULL},
      {"terrain", 2024, 0.002, 4831572342613898503ULL},
      {"seam", 987654321, 0.004, 9176550646561123376ULL},
      {"soup", 31337, 0.003, 1049495503535625697ULL},
      {"rings", 4242, 0.003, 17276504436798543461ULL},
      {"spiky rings", 99, 0.002, 2639580306253132107ULL},
  };
  for (const Pinned& c : cases) {
    EXPECT_EQ(markDigest(c.mesh, c.key, c.level), c.digest) << c.mesh << " key " << c.key << " level " << c.level;
  }
}

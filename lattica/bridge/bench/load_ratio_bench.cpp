// Embedding and detection of whole worlds against loading the same world, on
// a terrain and on a sphere-like mesh whose points lie on latitude/longitude
// rings (the case where most of the sweep's draws land on vertices already
// used), at about 10^5, 3 * 10^5 and 10^6 points. Each run times the load,
// the embedding on the loaded scene (triangle extraction, engine, write-back)
// and the detection in process CPU time, and prints embed/load and
// detect/load; growth from 10^5 to 10^6 points is read off the rows.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "lattica/bridge/scene_bridge.h"
#include "lattica/testing/mesh_fixtures.h"
#include "testing/files.h"

namespace {

namespace bridge = lattica::bridge;
namespace engine = lattica::engine;
namespace fixtures = lattica::fixtures;

enum Kind : int { kTerrain = 0, kRings = 1 };

fixtures::IndexedMesh meshOf(Kind kind, int points) {
  if (kind == kTerrain) {
    const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(points))));
    return fixtures::bumpyTerrain(side, side);
  }
  // Twice as many longitudes as latitude rings, slightly flattened.
  const int rings = static_cast<int>(std::lround(std::sqrt(points / 2.0)));
  return fixtures::ringSphere(rings, 2 * rings, 1.2, 1.0, 0.9);
}

class Worlds {
public:
  const std::string& path(Kind kind, int points) {
    const auto id = std::make_pair(static_cast<int>(kind), points);
    auto it = m_paths.find(id);
    if (it != m_paths.end()) return it->second;
    const std::string file = m_dir.file("world_" + std::to_string(kind) + "_" + std::to_string(points) + ".wrl");
    wmtest::writeFile(file, fixtures::worldText({meshOf(kind, points)}));
    return m_paths[id] = file;
  }

private:
  wmtest::ScratchDir m_dir{"lattica_load_ratio_bench"};
  std::map<std::pair<int, int>, std::string> m_paths;
};

Worlds& worlds() {
  static Worlds w;
  return w;
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void BM_EmbedDetectAgainstLoad(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const auto points = static_cast<int>(state.range(1));
  const std::string& path = worlds().path(kind, points);
  double load = 0.0, embed = 0.0, detect = 0.0;
  size_t vertices = 0;
  for (auto _ : state) {
    vrml::Scene scene;
    double t0 = cpuSeconds();
    if (vrml::load(scene, path) != vrml::kLoadOk) {
      state.SkipWithError("load failed");
      return;
    }
    double t1 = cpuSeconds();
    load += t1 - t0;

    vrml::Node* faceSet = bridge::faceSets(scene)[0];
    std::vector<engine::MeshPoint> moved;
    engine::CoincidentTable table;
    engine::SweepReport report;
    t0 = cpuSeconds();
    {
      const auto corners = bridge::extractCornerIndices(*faceSet);
      const auto& xyz = bridge::coordinateOf(*faceSet)->findField(vrml::FieldKind::ExposedField, "point")->floats();
      const engine::TriangleSource triangles(std::span<const float>(xyz.data(), xyz.size()), corners);
      if (engine::embedMeshWatermark(triangles, 123456, 0.003, 0.06, moved, table, &report) != engine::kStatusOk)
        state.SkipWithError("embedding failed");
    }
    bridge::writeBack(*faceSet, moved, table);
    t1 = cpuSeconds();
    embed += t1 - t0;
    vertices = report.vertexCount;

    t0 = cpuSeconds();
    const auto results = bridge::detectScene(scene, 123456, 0.06);
    t1 = cpuSeconds();
    if (results.errors.empty() || results.errors[0] != 0) state.SkipWithError("detection failed");
    detect += t1 - t0;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["load_s"] = load / n;
  state.counters["embed_s"] = embed / n;
  state.counters["detect_s"] = detect / n;
  state.counters["embed/load"] = embed / load;
  state.counters["detect/load"] = detect / load;
}

}  // namespace

// Arguments: kind (0 terrain, 1 rings), points.
BENCHMARK(BM_EmbedDetectAgainstLoad)
    ->ArgNames({"rings", "points"})
    ->Args({kTerrain, 100000})
    ->Args({kTerrain, 300000})
    ->Args({kTerrain, 1000000})
    ->Args({kRings, 100000})
    ->Args({kRings, 300000})
    ->Args({kRings, 1000000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_MAIN();

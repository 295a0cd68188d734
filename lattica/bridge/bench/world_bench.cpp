// Whole worlds of 10^4, 10^5 and 10^6 vertices: loading with the VRML loader,
// then watermark embedding (triangle extraction, engine, write-back) and
// detection on the loaded scene, so the three can be compared in one run.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "lattica/bridge/scene_bridge.h"
#include "lattica/testing/mesh_fixtures.h"
#include "testing/files.h"

namespace {

namespace bridge = lattica::bridge;
namespace engine = lattica::engine;
namespace fixtures = lattica::fixtures;

// Generates each terrain once per side length and hands out its path, so the three benchmarks read
// the same files.
class Worlds {
public:
  const std::string& path(int side) {
    auto it = m_paths.find(side);
    if (it != m_paths.end()) return it->second;
    const std::string file = m_dir.file("world_" + std::to_string(side) + ".wrl");
    wmtest::writeFile(file, fixtures::worldText({fixtures::bumpyTerrain(side, side)}));
    // The reference stays valid while further sides are added, because std::map does not move its
    // elements on insertion.
    return m_paths[side] = file;
  }

private:
  wmtest::ScratchDir m_dir{"lattica_bench"};
  std::map<int, std::string> m_paths;
};

Worlds& worlds() {
  // Built on first use and kept until the program ends, so the files outlast any single benchmark.
  static Worlds w;
  return w;
}

void BM_LoadWorld(benchmark::State& state) {
  // Fetched before the loop, so generating and writing the world is not timed.
  const auto& path = worlds().path(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A new scene for each pass; its destruction at the end of the pass falls within the measured
    // time.
    vrml::Scene scene;
    if (vrml::load(scene, path) != vrml::kLoadOk) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(scene.firstNode());
  }
  state.counters["vertices"] = static_cast<double>(state.range(0) * state.range(0));
}

void BM_EmbedWorld(benchmark::State& state) {
  vrml::Scene scene;
  if (vrml::load(scene, worlds().path(static_cast<int>(state.range(0)))) != vrml::kLoadOk) {
    state.SkipWithError("load failed");
    return;
  }
  vrml::Node* faceSet = bridge::faceSets(scene)[0];
  size_t moved = 0;
  // The scene is loaded once and changed by every pass, so passes after the first start from
  // points already moved.
  for (auto _ : state) {
    std::vector<engine::MeshPoint> points;
    engine::CoincidentTable table;
    const auto corners = bridge::extractCornerIndices(*faceSet);
    const auto& xyz = bridge::coordinateOf(*faceSet)->findField(vrml::FieldKind::ExposedField, "point")->floats();
    // The span views the Coordinate node's own array, so the write-back has to wait until the
    // engine has returned.
    const engine::TriangleSource triangles(std::span<const float>(xyz.data(), xyz.size()), corners);
    if (engine::embedMeshWatermark(triangles, 123456, 0.003, 0.06, points, table) != engine::kStatusOk) {
      state.SkipWithError("embedding failed");
    }
    bridge::writeBack(*faceSet, points, table);
    moved = points.size();
  }
  state.counters["vertices"] = static_cast<double>(state.range(0) * state.range(0));
  state.counters["moved"] = static_cast<double>(moved);
}

void BM_DetectWorld(benchmark::State& state) {
  vrml::Scene scene;
  if (vrml::load(scene, worlds().path(static_cast<int>(state.range(0)))) != vrml::kLoadOk) {
    state.SkipWithError("load failed");
    return;
  }
  // Detection leaves the scene unchanged, so one load serves all passes.
  for (auto _ : state) {
    const auto results = bridge::detectScene(scene, 123456, 0.06);
    if (results.errors.empty() || results.errors[0] != 0) state.SkipWithError("detection failed");
    benchmark::DoNotOptimize(results.ratios.data());
  }
  state.counters["vertices"] = static_cast<double>(state.range(0) * state.range(0));
}

}  // namespace

// The arguments are side lengths, and the vertex count is their square: 316 gives 99856.
BENCHMARK(BM_LoadWorld)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmbedWorld)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectWorld)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

// Embedding and detection on generated terrains of growing size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "lattica/engine/mesh_watermark.h"
#include "lattica/testing/mesh_fixtures.h"

namespace {

namespace engine = lattica::engine;
namespace fixtures = lattica::fixtures;

// Builds each size once and reuses it for both benchmarks. A new size may move the vector's
// elements, so a returned reference holds only until the next call with a new side; the callers
// convert the mesh at once.
const fixtures::IndexedMesh& terrain(int side) {
  static std::vector<std::pair<int, fixtures::IndexedMesh>> cache;
  for (const auto& [s, m] : cache)
    if (s == side) return m;
  cache.emplace_back(side, fixtures::bumpyTerrain(side, side));
  return cache.back().second;
}

void BM_Embed(benchmark::State& state) {
  const auto side = static_cast<int>(state.range(0));
  // Converted outside the timed loop, so only the engine call is measured.
  const auto triangles = fixtures::toTriangles(terrain(side));
  std::vector<engine::MeshPoint> moved;
  engine::CoincidentTable table;
  for (auto _ : state) {
    const int32_t status = engine::embedMeshWatermark(triangles, 123456, 0.003, 0.06, moved, table);
    if (status != engine::kStatusOk) state.SkipWithError("embedding failed");
    // Keeps the optimiser from discarding a result that nothing else in the loop reads.
    benchmark::DoNotOptimize(moved.data());
  }
  // Side 316 gives 99,856 vertices, close to 10^5.
  state.counters["vertices"] = static_cast<double>(side) * side;
  state.counters["moved"] = static_cast<double>(moved.size());
}

void BM_Detect(benchmark::State& state) {
  const auto side = static_cast<int>(state.range(0));
  // Detection gets bare coordinates without point ids, unlike the records used for embedding, so
  // the two timings also differ in input form.
  const auto coordinates = fixtures::toCoordinates(terrain(side));
  double ratio = 0;
  for (auto _ : state) {
    const int32_t status = engine::detectMeshWatermark(coordinates, 123456, 0.06, ratio);
    if (status != engine::kStatusOk) state.SkipWithError("detection failed");
    benchmark::DoNotOptimize(ratio);
  }
  state.counters["vertices"] = static_cast<double>(side) * side;
}

}  // namespace

// 100 x 100, 316 x 316 and 1000 x 1000 grids: 10^4, 10^5 and 10^6 vertices.
BENCHMARK(BM_Embed)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Detect)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

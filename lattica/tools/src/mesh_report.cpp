// Measures the mesh mark for the robustness report: survival of the attack
// grid and false alarms of the ratio test and of the calibrated decision, on
// generated asymmetric, symmetric and CAD-like models. Prints tab-separated
// rows; scripts/report.d/mesh turns them into tables and plots.
//
//   mesh_report grid [--quick]
//   mesh_report false-alarms --keys N [--quick]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lattica/engine/mesh_calibration.h"
#include "lattica/engine/mesh_watermark.h"
#include "lattica/testing/mesh_fixtures.h"

using namespace lattica;
using fixtures::IndexedMesh;

namespace {

// mark() embeds this key and grid() looks for it. falseAlarms() leaves it out of its draw, so a
// hit there is never the embedded key.
constexpr int32_t kMarkKey = 7654321;
// Bound of the plain ratio test, compared strictly: a ratio of exactly 0.7 is not a detection. The
// calibrated verdict does not use it.
constexpr double kThreshold = 0.7;

// A closed cylinder with flat caps, every face subdivided: round, symmetric
// about its axis, with large flat regions like a machined part.
IndexedMesh cylinderPart(int segments, int rows, int capRings) {
  // The wall comes first, so its ring r starts at index r * segments, which the caps rely on. With
  // 40 segments, 20 rows and 5 cap rings the wall has 21 * 40 = 840 points and each cap adds 4 *
  // 40 + 1, giving 1162.
  IndexedMesh m;
  const double pi = std::acos(-1.0), radius = 1.0, height = 3.0;
  for (int r = 0; r <= rows; ++r)
    for (int s = 0; s < segments; ++s)
      m.points.push_back({radius * std::cos(2 * pi * s / segments), radius * std::sin(2 * pi * s / segments),
                          height * r / rows - height / 2});
  for (int r = 0; r < rows; ++r)
    for (int s = 0; s < segments; ++s) {
      // The modulo joins the last column to the first, so the seam has no repeated points: with 40
      // segments, column 39 connects to column 0. The corner order turns the wall normals outward.
      const int32_t a = r * segments + s, b = r * segments + (s + 1) % segments, c = a + segments, d = b + segments;
      m.faces.push_back({a, b, d});
      m.faces.push_back({a, d, c});
    }
  // Caps: rings shrinking to a centre point, sharing the rim with the wall.
  for (int cap = 0; cap < 2; ++cap) {
    const double z = cap == 0 ? -height / 2 : height / 2;
    // The rim is the wall's first or last ring, reused by index so that cap and wall stay
    // connected.
    int32_t outer = cap == 0 ? 0 : rows * segments;
    // k = 0 would repeat the rim and k = capRings would collapse to radius 0, which the centre
    // point covers. With capRings = 1 the loop is skipped and the centre fan attaches straight to
    // the rim.
    for (int k = 1; k < capRings; ++k) {
      const double rr = radius * (capRings - k) / capRings;
      const int32_t first = static_cast<int32_t>(m.points.size());
      for (int s = 0; s < segments; ++s)
        m.points.push_back({rr * std::cos(2 * pi * s / segments), rr * std::sin(2 * pi * s / segments), z});
      for (int s = 0; s < segments; ++s) {
        const int32_t a = outer + s, b = outer + (s + 1) % segments, c = first + s, d = first + (s + 1) % segments;
        // The two caps face opposite ways, so the corner order is reversed between them to keep
        // both normals pointing out of the solid.
        if (cap == 0) {
          m.faces.push_back({a, d, b});
          m.faces.push_back({a, c, d});
        } else {
          m.faces.push_back({a, b, d});
          m.faces.push_back({a, d, c});
        }
      }
      outer = first;
    }
    const int32_t centre = static_cast<int32_t>(m.points.size());
    m.points.push_back({0.0, 0.0, z});
    for (int s = 0; s < segments; ++s) {
      const int32_t a = outer + s, b = outer + (s + 1) % segments;
      if (cap == 0)
        m.faces.push_back({a, centre, b});
      else
        m.faces.push_back({a, b, centre});
    }
  }
  return m;
}

// A box whose six faces are n x n grids (a CAD block), corners shared.
IndexedMesh gridBox(int n, double sx, double sy, double sz) {
  IndexedMesh m;
  // Neighbouring cells and box faces ask for the same corner again; this lookup returns the
  // existing index, so the surface is connected. For n = 16 that leaves 6 * 16 * 16 + 2 = 1538
  // points.
  std::map<std::array<long, 3>, int32_t> index;
  const auto point = [&](double x, double y, double z) {
    // Coordinates are compared in rounded millionths, so rounding differences between faces do not
    // split a corner. Grid steps must stay well above 1e-6, or distinct corners would merge.
    const std::array<long, 3> k{std::lround(x * 1e6), std::lround(y * 1e6), std::lround(z * 1e6)};
    auto it = index.find(k);
    if (it != index.end()) return it->second;
    const int32_t id = static_cast<int32_t>(m.points.size());
    m.points.push_back({x, y, z});
    index[k] = id;
    return id;
  };
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          int32_t q[4];
          const int di[4] = {0, 1, 1, 0}, dj[4] = {0, 0, 1, 1};
          for (int c = 0; c < 4; ++c) {
            // u and v run over the face from -1 to 1, and w picks one of the two opposite faces.
            // With n = 16, cell 0 spans -1 to -0.875.
            const double u = -1.0 + 2.0 * (i + di[c]) / n, v = -1.0 + 2.0 * (j + dj[c]) / n, w = side ? 1.0 : -1.0;
            double p[3];
            // The other two axes follow cyclically: for axis 2, u goes to x and v to y. One loop
            // body thus serves all three directions.
            p[axis] = w;
            p[(axis + 1) % 3] = u;
            p[(axis + 2) % 3] = v;
            q[c] = point(p[0] * sx, p[1] * sy, p[2] * sz);
          }
          m.faces.push_back({q[0], q[1], q[2]});
          m.faces.push_back({q[0], q[2], q[3]});
        }
  return m;
}

// The name and kind are only labels for the output columns; no measurement branches on them.
struct Model {
  std::string name;
  std::string kind;
  IndexedMesh mesh;
};

std::vector<Model> models(bool quick) {
  std::vector<Model> out;
  if (quick) {
    // The quick grid (the report's regression gate): one model of each kind
    // that matters for the bounds, small enough that the false-alarm run
    // stays well under a minute, and still above the calibrated decision's
    // 30 tested vertices (6 % of about 1300) and the engine's 1000-vertex
    // minimum.
    fixtures::EllipsoidOptions bumpy;
    // A grid has rings - 1 full rings plus two poles, so this one has 29 * 44 + 2 = 1278 points.
    // Lowering either number brings it close to the 1000-vertex minimum.
    bumpy.rings = 30;
    bumpy.segments = 44;
    out.push_back({"bumpy ellipsoid 30x44", "asymmetric", fixtures::bumpyEllipsoid(bumpy)});
    out.push_back({"cylinder part 40x20", "CAD", cylinderPart(40, 20, 5)});
    return out;
  }
  fixtures::EllipsoidOptions bumpy;
  out.push_back({"bumpy ellipsoid 40x60", "asymmetric", fixtures::bumpyEllipsoid(bumpy)});
  fixtures::EllipsoidOptions big;
  big.rings = 90;
  big.segments = 120;
  out.push_back({"bumpy ellipsoid 90x120", "asymmetric", fixtures::bumpyEllipsoid(big)});
  out.push_back({"terrain 60x50", "asymmetric", fixtures::bumpyTerrain(60, 50)});
  fixtures::EllipsoidOptions smooth;
  // Zero bump and no tilt leave a plain ellipsoid with its poles on the z axis, the symmetric
  // counterpart of the first model.
  smooth.bump = 0.0;
  smooth.tilt = false;
  out.push_back({"smooth ellipsoid 40x60", "symmetric", fixtures::bumpyEllipsoid(smooth)});
  out.push_back({"square tube 300", "symmetric", fixtures::squareTube(300)});
  out.push_back({"cylinder part 64x30", "CAD", cylinderPart(64, 30, 6)});
  out.push_back({"grid box 16", "CAD", gridBox(16, 2.0, 1.0, 0.6)});
  return out;
}

// Length of the bounding box diagonal, which makes the noise level relative to model size. The
// mesh needs at least one point, as the start limits are otherwise never replaced.
double diagonal(const IndexedMesh& m) {
  std::array<double, 3> lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  for (const auto& p : m.points)
    for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], p[c]), hi[c] = std::max(hi[c], p[c]);
  return std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) + (hi[2] - lo[2]) * (hi[2] - lo[2]));
}

// Entry v lists the points sharing a face edge with point v. The sets drop the repeats that arise
// because an inner edge belongs to two faces; a point in no face gets an empty list.
std::vector<std::vector<int32_t>> neighbours(const IndexedMesh& m) {
  std::vector<std::set<int32_t>> sets(m.points.size());
  for (const auto& f : m.faces)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        if (a != b) sets[static_cast<size_t>(f[a])].insert(f[b]);
  std::vector<std::vector<int32_t>> out;
  for (const auto& s : sets) out.emplace_back(s.begin(), s.end());
  return out;
}

// apply takes the mesh as const and returns a changed copy, so one marked mesh can serve every
// attack in turn.
struct Attack {
  std::string family;
  std::string parameter;
  std::function<IndexedMesh(const IndexedMesh&)> apply;
};

std::vector<Attack> attacks(bool quick) {
  std::vector<Attack> out;
  // The unchanged mesh gives the baseline row against which the other attacks are read.
  out.push_back({"none", "-", [](const IndexedMesh& m) { return m; }});
  const std::vector<double> noises = quick ? std::vector<double>{0.05} : std::vector<double>{0.05, 0.1, 0.2, 0.5};
  for (double pct : noises) {
    char p[32];
    std::snprintf(p, sizeof p, "%.2f %% of diagonal", pct);
    out.push_back({"noise", p, [pct](const IndexedMesh& m) {
                     IndexedMesh r = m;
                     // The generator is created inside the call with a fixed seed, so each mesh
                     // gets the same random sequence and the rows do not depend on the order of
                     // attacks.
                     std::mt19937 rng(99);
                     // Dividing by sqrt(3) spreads the level over three axes, so the root mean
                     // square displacement of a point equals the stated percentage. For 0.5 % of a
                     // diagonal of 10 that is 0.05, or about 0.029 per axis.
                     std::normal_distribution<double> g(0.0, pct / 100.0 * diagonal(m) / std::sqrt(3.0));
                     for (auto& q : r.points)
                       for (double& c : q) c += g(rng);
                     return r;
                   }});
  }
  // The quick grid keeps one noise level, the similarity transform and a
  // vertex reordering; smoothing, quantization and face reordering are
  // measured by the full grid only.
  const std::vector<int> steps = quick ? std::vector<int>{} : std::vector<int>{1, 3, 10, 50};
  for (int n : steps) {
    out.push_back({"smoothing", std::to_string(n) + " steps", [n](const IndexedMesh& m) {
                     // Laplacian smoothing, lambda 0.1 per step.
                     IndexedMesh r = m;
                     // Smoothing moves points but leaves the faces alone, so the neighbour lists
                     // are built once for all steps.
                     const auto nb = neighbours(m);
                     for (int s = 0; s < n; ++s) {
                       // New positions go to a copy while the means read the old ones; updating in
                       // place would make the result depend on vertex order.
                       auto next = r.points;
                       for (size_t v = 0; v < r.points.size(); ++v) {
                         // Without neighbours the mean would stay at zero and pull the point
                         // towards the origin.
                         if (nb[v].empty()) continue;
                         std::array<double, 3> mean{0, 0, 0};
                         for (int32_t w : nb[v])
                           for (int c = 0; c < 3; ++c) mean[c] += r.points[static_cast<size_t>(w)][c] / static_cast<double>(nb[v].size());
                         // Each step covers a tenth of the way to the mean: a coordinate of 1.0
                         // with neighbour mean 2.0 becomes 1.1.
                         for (int c = 0; c < 3; ++c) next[v][c] = r.points[v][c] + 0.1 * (mean[c] - r.points[v][c]);
                       }
                       r.points = next;
                     }
                     return r;
                   }});
  }
  const std::vector<int> bits = quick ? std::vector<int>{} : std::vector<int>{7, 8, 9, 10, 11};
  for (int b : bits) {
    out.push_back({"quantization", std::to_string(b) + " bits", [b](const IndexedMesh& m) {
                     IndexedMesh r = m;
                     std::array<double, 3> lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
                     for (const auto& p : m.points)
                       for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], p[c]), hi[c] = std::max(hi[c], p[c]);
                     // b bits give 2^b values and one fewer intervals: 7 bits make 128 values, 127
                     // steps apart.
                     const double levels = std::ldexp(1.0, b) - 1;
                     for (auto& p : r.points)
                       for (int c = 0; c < 3; ++c) {
                         // A model flat along an axis has zero extent there; the substitute 1.0
                         // avoids 0 / 0 and leaves the coordinate at lo.
                         const double span = hi[c] > lo[c] ? hi[c] - lo[c] : 1.0;
                         // Each axis snaps to its own grid. With lo 0, span 1 and 7 bits, 0.5
                         // becomes 63.5, rounds to 64 and returns as 64 / 127, about 0.5039.
                         p[c] = lo[c] + std::round((p[c] - lo[c]) / span * levels) / levels * span;
                       }
                     return r;
                   }});
  }
  out.push_back({"similarity", "turn, scale 2.5, shift", [](const IndexedMesh& m) {
                   IndexedMesh r = m;
                   const double t = 0.9, c = std::cos(t), s = std::sin(t);
                   for (auto& p : r.points) {
                     // Both rotated values are computed before p is overwritten, since each needs
                     // the old x and y. The turn is about z and the scale is equal on all axes, so
                     // the shape is preserved.
                     const double x = c * p[0] - s * p[1], y = s * p[0] + c * p[1];
                     p = {2.5 * x + 10.0, 2.5 * y - 4.0, 2.5 * p[2] + 1.0};
                   }
                   return r;
                 }});
  out.push_back({"reordering", "vertices", [](const IndexedMesh& m) {
                   std::vector<int32_t> perm(m.points.size());
                   std::iota(perm.begin(), perm.end(), 0);
                   std::shuffle(perm.begin(), perm.end(), std::mt19937(5));
                   IndexedMesh r;
                   r.points.resize(m.points.size());
                   // perm[i] is the new index of old point i. Faces go through the same map, so if
                   // perm[0] is 7, point 0 moves to slot 7 and corners naming 0 now name 7; the
                   // geometry is unchanged.
                   for (size_t i = 0; i < perm.size(); ++i) r.points[static_cast<size_t>(perm[i])] = m.points[i];
                   for (const auto& f : m.faces) r.faces.push_back({perm[static_cast<size_t>(f[0])], perm[static_cast<size_t>(f[1])], perm[static_cast<size_t>(f[2])]});
                   return r;
                 }});
  if (quick) return out;
  out.push_back({"reordering", "faces", [](const IndexedMesh& m) {
                   IndexedMesh r = m;
                   std::shuffle(r.faces.begin(), r.faces.end(), std::mt19937(6));
                   return r;
                 }});
  return out;
}

struct Verdicts {
  int status = 0;
  double ratio = 0.0;
  engine::MeshCalibratedDecision calibrated;
};

// The ratio test and the calibrated decision from one calibrator: its
// decision carries the key's ratio as detectMeshWatermark reports it.
Verdicts judge(engine::MeshCalibrator& calibrator, int32_t key) {
  Verdicts v;
  // decide() fills v.calibrated through the reference, so the ratio can be copied only after this
  // call.
  v.status = calibrator.decide(key, v.calibrated);
  v.ratio = v.calibrated.ratio;
  return v;
}

// For a single key on a mesh used once. Preparing happens per call, so a run over many keys should
// prepare one calibrator and use the other overload, as falseAlarms() does.
Verdicts judge(const IndexedMesh& m, int32_t key) {
  // The source below is a view of this vector, not a copy; declared before the calibrator, the
  // vector outlives it.
  const std::vector<engine::MeshTriangle> triangles = fixtures::toTriangles(m);
  engine::MeshCalibrator calibrator;
  calibrator.prepare(engine::TriangleSource{std::span<const engine::MeshTriangle>(triangles)},
                     engine::kDefaultFraction);
  return judge(calibrator, key);
}

// Embeds kMarkKey with strength slider / 1000, so level 3 means 0.003. On failure it returns false
// and leaves out untouched.
bool mark(const IndexedMesh& in, int slider, IndexedMesh& out) {
  const std::vector<engine::MeshTriangle> triangles = fixtures::toTriangles(in);
  std::vector<engine::MeshPoint> moved;
  engine::CoincidentTable table;
  if (engine::embedMeshWatermark(std::span<const engine::MeshTriangle>(triangles), kMarkKey, 0.001 * slider,
                                 engine::kDefaultFraction, moved, table) != engine::kStatusOk)
    return false;
  // The embedder reports only the moved points, so out starts as a full copy. applyMoves then also
  // shifts the coincident indices, without which repeated seam points would come apart.
  out = in;
  fixtures::applyMoves(out, moved, table);
  return true;
}

// Prints one row per model, level and attack: 2 * 1 * 4 = 8 rows in quick mode. The first failed
// embedding ends the run with 3, keeping the rows already printed.
int grid(bool quick) {
  std::printf("model\tkind\tvertices\tlevel\tfamily\tattack\tratio\tspecified\tcalibrated\tfalse_alarm\n");
  const std::vector<int> levels = quick ? std::vector<int>{3} : std::vector<int>{2, 3, 4, 6};
  const std::vector<Attack> grid = attacks(quick);
  for (const Model& model : models(quick)) {
    for (int level : levels) {
      IndexedMesh marked;
      if (!mark(model.mesh, level, marked)) {
        std::fprintf(stderr, "mesh_report: embedding failed on %s\n", model.name.c_str());
        return 3;
      }
      for (const Attack& a : grid) {
        const Verdicts v = judge(a.apply(marked), kMarkKey);
        std::printf("%s\t%s\t%zu\t%d\t%s\t%s\t%.4f\t%d\t%s\t%.3g\n", model.name.c_str(), model.kind.c_str(),
                    model.mesh.points.size(), level, a.family.c_str(), a.parameter.c_str(), v.ratio,
                    v.status == 0 && v.ratio > kThreshold ? 1 : 0,
                    engine::meshCalibratedVerdictText(v.calibrated.verdict), v.calibrated.falseAlarm);
        // Flushing after each row lets a long run be followed through a pipe and keeps finished
        // rows if it stops early.
        std::fflush(stdout);
      }
    }
  }
  return 0;
}

// Tests keys that were never embedded, on each model both unmarked and marked, so every detection
// counted here is a false alarm.
int falseAlarms(bool quick, int keyCount) {
  std::printf("model\tkind\tvertices\tstate\tkeys\tspecified_found\tcalibrated_found\ttoo_short\tmean_ratio\n");
  // The fixed seed gives every model and state the same keys, and repeated runs with the same
  // standard library too.
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int32_t> pick(1, 2147483646);
  std::vector<int32_t> keys;
  // The loop runs until enough keys remain after the embedded one is skipped. Repeats are not
  // removed; a key drawn twice counts twice.
  while (static_cast<int>(keys.size()) < keyCount) {
    const int32_t k = pick(rng);
    if (k != kMarkKey) keys.push_back(k);
  }
  for (const Model& model : models(quick)) {
    for (int state = 0; state < 2; ++state) {
      IndexedMesh m = model.mesh;
      // The short circuit embeds only in state 1, always at level 3; state 0 keeps the plain copy.
      if (state == 1 && !mark(model.mesh, 3, m)) return 3;
      long spec = 0, cal = 0, shortCount = 0;
      double ratioSum = 0.0;
      // One calibrator per mesh: the other keys' ratios are the same for
      // every key tested, so each is swept once.
      const std::vector<engine::MeshTriangle> triangles = fixtures::toTriangles(m);
      const engine::TriangleSource source{std::span<const engine::MeshTriangle>(triangles)};
      engine::MeshCalibrator calibrator;
      calibrator.prepare(source, engine::kDefaultFraction);
      for (int32_t key : keys) {
        const Verdicts v = judge(calibrator, key);
        if (v.status == 0 && v.ratio > kThreshold) ++spec;
        if (v.calibrated.verdict == engine::MeshCalibratedVerdict::kFound) ++cal;
        // Too short is tallied apart from found, so a low count of false alarms can be told from a
        // test that had too few vertices to decide.
        if (v.calibrated.verdict == engine::MeshCalibratedVerdict::kTooShort) ++shortCount;
        ratioSum += v.ratio;
      }
      std::printf("%s\t%s\t%zu\t%s\t%d\t%ld\t%ld\t%ld\t%.3f\n", model.name.c_str(), model.kind.c_str(),
                  model.mesh.points.size(), state == 0 ? "unmarked" : "marked", keyCount, spec, cal, shortCount,
                  ratioSum / keyCount);
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mesh_report grid|false-alarms [--quick] [--keys N]\n");
    return 2;
  }
  const std::string mode = argv[1];
  bool quick = false;
  int keys = 1000;
  // Options start after the mode. Unknown ones are ignored, as is --keys without a value, which
  // leaves the default of 1000; grid mode accepts --keys but does not use it.
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") quick = true;
    else if (a == "--keys" && i + 1 < argc) keys = std::atoi(argv[++i]);
  }
  if (mode == "grid") return grid(quick);
  if (mode == "false-alarms") return falseAlarms(quick, keys);
  std::fprintf(stderr, "mesh_report: unknown mode %s\n", mode.c_str());
  return 2;
}

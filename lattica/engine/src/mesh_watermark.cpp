#include "mesh_watermarker.h"

#include <array>
#include <cmath>
#include <limits>
#include <new>

#include "numerics/jacobi.h"

namespace lattica::engine {

bool validFraction(double fraction) { return std::isfinite(fraction) && fraction > 0.0 && fraction <= 1.0; }

int32_t buildChecked(WatermarkMesh& mesh, const TriangleSource& source, double fraction, int32_t& target) {
  mesh.build(source);
  if (mesh.vertexCount() <= kMaxRefusedVertices) return kStatusTooFewVertices;
  target = targetCount(mesh.vertexCount(), fraction);
  return kStatusOk;
}

namespace {

constexpr Vec3 kZAxis{0.0, 0.0, 1.0};

bool validLevel(double level) { return std::isfinite(level) && level >= 0.0 && level < 1.0; }

double meanNeighbourRadius(const std::vector<SphericalPoint>& vertices, std::span<const int32_t> neighbours) {
  double sum = 0.0;
  for (const int32_t w : neighbours) sum += vertices[static_cast<size_t>(w)].r;
  return sum / static_cast<double>(neighbours.size());
}


int32_t detectOn(const TriangleSource& source, int32_t key, double fraction, double& ratio, SweepReport* report) {
  if (report != nullptr) *report = SweepReport{};
  if (!validFraction(fraction)) return kStatusBadParameter;
  try {
    WatermarkMesh mesh;
    int32_t target = 0;
    const int32_t status = buildChecked(mesh, source, fraction, target);
    if (report != nullptr) report->vertexCount = mesh.vertexCount();
    if (status != kStatusOk) return status;
    MeshWatermarker marker(mesh);
    marker.normalise();
    const SweepReport sweep = marker.detect(key, target);
    if (report != nullptr) *report = sweep;
    ratio = marker.ratio();
    return kStatusOk;
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
}

// The deviates of the sweep's passes: ran1 words made in blocks and paired by
// the polar method, the very numbers and order of two gasdev calls per pass
// (a pass starts with an empty cache, so it takes one whole pair).
class PassDraws {
public:
  explicit PassDraws(GeneratorState& g) : m_g(g) {}

  /// The fresh deviate of the next accepted pair and its cached partner.
  void next(double& first, double& second) {
    double fresh = 0.0;
    float cached = 0.0f;
    for (;;) {
      if (m_pos == kBlock) {
        m_g.uniform.fill(m_g.seed, m_block.data(), kBlock);
        m_pos = 0;
      }
      const float u1 = m_block[m_pos];
      const float u2 = m_block[m_pos + 1];
      m_pos += 2;
      if (numerics::gasdevPair(u1, u2, fresh, cached)) break;
    }
    first = fresh;
    second = cached;
  }

private:
  static constexpr size_t kBlock = 4096;  // even: a pair never straddles two blocks
  GeneratorState& m_g;
  std::array<float, kBlock> m_block{};
  size_t m_pos = kBlock;
};

}  // namespace

GeneratorState& generatorState() {
  static GeneratorState state;
  return state;
}

void seedGenerator(int32_t key) {
  GeneratorState& g = generatorState();
  // Sweeps draw deviates in pairs, so the cache is already empty here after
  // any sweep; dropping it keeps a sweep independent of other users too.
  g.normal.reset();
  if (key > 0) {
    // A negative seed word makes ran1 rebuild its shuffle table from the key.
    g.seed = -key;
    return;
  }
  // ran1 would take a positive word as "continue"; forgetting the table makes
  // the outcome independent of earlier calls (the stream of seed 1).
  g.uniform.reset();
  g.seed = 0;
}

int32_t targetCount(size_t vertexCount, double fraction) {
  const double n = std::trunc(static_cast<double>(vertexCount) * fraction);
  if (!(n >= 0.0)) return 0;
  if (n >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(n);
}

void MeshWatermarker::normalise() {
  auto& points = m_mesh.vertices();
  const size_t count = points.size();
  if (count == 0) return;
  const double countD = static_cast<double>(count);

  // Centroid: plain average of the distinct vertices.
  Vec3 sum{0.0, 0.0, 0.0};
  for (const auto& p : points) {
    sum[0] += p.x;
    sum[1] += p.y;
    sum[2] += p.z;
  }
  const double inverse = 1.0 / countD;
  m_centroid = {inverse * sum[0], inverse * sum[1], inverse * sum[2]};
  for (auto& p : points) {
    p.x -= m_centroid[0];
    p.y -= m_centroid[1];
    p.z -= m_centroid[2];
  }

  // Scatter matrix (P^T P) / V.
  double s[3][3] = {};
  for (const auto& p : points) {
    const double c[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) s[i][j] += c[i] * c[j];
    }
  }
  double a[9];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      m_covariance[static_cast<size_t>(i)][static_cast<size_t>(j)] = s[i][j] / countD;
      a[i * 3 + j] = s[i][j] / countD;
    }
  }
  double d[3];
  double v[9];
  numerics::jacobi(a, 3, d, v);
  numerics::eigsrt(d, v, 3);
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) m_frame[i][j] = v[i * 3 + j];
  }

  const Vec3 axis = principalAxis();
  m_rotated = !(axis[0] == 0.0 && axis[1] == 0.0 && axis[2] == 1.0);
  if (m_rotated) {
    const Mat3 r = fromToRotation(axis, kZAxis);
    for (auto& p : points) {
      const Vec3 q = apply(r, {p.x, p.y, p.z});
      p.x = q[0];
      p.y = q[1];
      p.z = q[2];
    }
  }
  m_mesh.makeSpherical();
}

void MeshWatermarker::prepareSweep(int32_t key) {
  m_mesh.buildPolarIndex();
  seedGenerator(key);
  m_used.assign(m_mesh.vertexCount(), 0);
  m_usedCount = 0;
}

void MeshWatermarker::markUsed(int32_t v) {
  auto& flag = m_used[static_cast<size_t>(v)];
  if (!flag) {
    flag = 1;
    ++m_usedCount;
    m_mesh.retirePolarVertex(v);
  }
}

// Embedding and detection must replay exactly the same draws and reach the
// same vertices in the same order, or a mark would not be found again; so
// both run this one sweep and differ only in what they do with a candidate.
template <class Visit>
SweepReport MeshWatermarker::sweep(int32_t key, int32_t target, Visit&& visit) {
  SweepReport report;
  const size_t count = m_mesh.vertexCount();
  report.vertexCount = count;
  report.target = target;
  if (count == 0 || !m_mesh.isSpherical()) return report;
  prepareSweep(key);
  const auto& vertices = m_mesh.sphericalVertices();
  GeneratorState& g = generatorState();
  const double mu = m_mesh.thetaMean();
  const double sigma = m_mesh.thetaDeviation();
  const int64_t passLimit = kPassesPerVertex * static_cast<int64_t>(count);
  int32_t processed = 0;
  PassDraws draws(g);
  for (;;) {
    // Two deviates per pass whether or not the candidate is used: the polar
    // angle that picks the vertex and the sign that picks the direction.
    double d1 = 0.0;
    double d2 = 0.0;
    draws.next(d1, d2);
    const double t1 = mu + sigma * d1;
    const double t2 = mu + sigma * d2;
    ++report.passes;
    // Most passes of a long sweep reach a vertex already used: when every
    // vertex the bucket of t1 can reach is retired, the pass does nothing.
    const size_t bucket = m_mesh.polarBucket(t1);
    if (m_mesh.polarBucketLive(bucket)) {
      const int32_t v = m_mesh.polarCandidateIn(bucket, t1);
      if (!m_used[static_cast<size_t>(v)]) {
        const auto neighbours = m_mesh.neighbours(v);
        if (neighbours.size() < 2) {
          m_mesh.retirePolarVertex(v);  // the neighbours never change
        } else {
          const double m = meanNeighbourRadius(vertices, neighbours);
          if (visit(v, m, t2)) {
            ++processed;
            markUsed(v);
            for (const int32_t w : neighbours) markUsed(w);
          } else {
            m_mesh.retirePolarVertex(v);
          }
        }
      }
    }
    if (processed >= target || m_usedCount >= count) {
      report.allUsed = processed < target;
      break;
    }
    // With every indexed vertex retired no later pass can visit anything, so
    // the rest of the sweep up to its limit would only draw numbers; the
    // generator's state after a sweep is never read (each sweep reseeds).
    if (report.passes >= passLimit || !m_mesh.polarAnyLive()) {
      report.passes = passLimit;
      report.passLimitReached = true;
      break;
    }
  }
  report.processed = processed;
  return report;
}

SweepReport MeshWatermarker::embed(int32_t key, double level, int32_t target) {
  m_level = level;
  m_mesh.movedVertices().clear();
  auto& vertices = m_mesh.sphericalVertices();
  return sweep(key, target, [&](int32_t v, double m, double t2) {
    SphericalPoint& p = vertices[static_cast<size_t>(v)];
    // A vertex far off its neighbours' mean is a spike the move would not hide.
    if (std::fabs(p.r - m) >= 10.0 * level * p.r || m == 0.0) return false;
    p.r = t2 > 0 ? (1.0 + level) * m : (1.0 - level) * m;
    m_mesh.movedVertices().push_back(toCartesian(p));
    return true;
  });
}

SweepReport MeshWatermarker::detect(int32_t key, int32_t target) {
  m_ratio = 0.0;
  const auto& vertices = m_mesh.sphericalVertices();
  int32_t matches = 0;
  SweepReport report = sweep(key, target, [&](int32_t v, double m, double t2) {
    const double r = vertices[static_cast<size_t>(v)].r;
    if (std::fabs(r - m) >= 2.0 * r || m == 0.0) return false;
    if ((r > m && t2 > 0) || (r < m && t2 < 0)) ++matches;
    return true;
  });
  report.agreeing = matches;
  m_ratio = target > 0 ? static_cast<double>(matches) / static_cast<double>(target) : 0.0;
  return report;
}

void MeshWatermarker::restore() {
  if (m_mesh.isSpherical()) m_mesh.makeCartesian();
  // Built afresh rather than transposed, so that the round trip matches the
  // forward step's rounding behaviour; it is the identity when the axis was z.
  const Mat3 back = fromToRotation(kZAxis, principalAxis());
  auto toInput = [&](MeshPoint& p) {
    const Vec3 q = apply(back, {p.x, p.y, p.z});
    p.x = q[0] + m_centroid[0];
    p.y = q[1] + m_centroid[1];
    p.z = q[2] + m_centroid[2];
  };
  for (auto& p : m_mesh.vertices()) toInput(p);
  for (auto& p : m_mesh.movedVertices()) toInput(p);
}

int32_t embedMeshWatermark(std::span<const MeshTriangle> triangles, int32_t key, double level, double fraction,
                           std::vector<MeshPoint>& moved, CoincidentTable& coincident, SweepReport* report) {
  return embedMeshWatermark(TriangleSource(triangles), key, level, fraction, moved, coincident, report);
}

int32_t embedMeshWatermark(const TriangleSource& triangles, int32_t key, double level, double fraction,
                           std::vector<MeshPoint>& moved, CoincidentTable& coincident, SweepReport* report) {
  moved.clear();
  coincident.clear();
  if (report != nullptr) *report = SweepReport{};
  if (!validFraction(fraction) || !validLevel(level)) return kStatusBadParameter;
  try {
    WatermarkMesh mesh;
    int32_t target = 0;
    const int32_t status = buildChecked(mesh, triangles, fraction, target);
    if (report != nullptr) report->vertexCount = mesh.vertexCount();
    if (status != kStatusOk) return status;
    MeshWatermarker marker(mesh);
    marker.normalise();
    const SweepReport sweep = marker.embed(key, level, target);
    marker.restore();
    moved = mesh.movedVertices();
    coincident = mesh.coincidentTable();
    if (report != nullptr) *report = sweep;
    return kStatusOk;
  } catch (const std::bad_alloc&) {
    moved.clear();
    coincident.clear();
    return kStatusOutOfMemory;
  }
}

int32_t detectMeshWatermark(std::span<const double> triangles, int32_t key, double fraction, double& ratio,
                            SweepReport* report) {
  return detectOn(TriangleSource(triangles), key, fraction, ratio, report);
}

int32_t detectMeshWatermark(std::span<const MeshTriangle> triangles, int32_t key, double fraction, double& ratio,
                            SweepReport* report) {
  return detectOn(TriangleSource(triangles), key, fraction, ratio, report);
}

int32_t detectMeshWatermark(const TriangleSource& triangles, int32_t key, double fraction, double& ratio,
                            SweepReport* report) {
  return detectOn(triangles, key, fraction, ratio, report);
}

}  // namespace lattica::engine

#include "lattica/engine/watermark_mesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

namespace lattica::engine {
namespace {

// Coordinates beyond this magnitude would overflow the sums and squares of the
// normalisation; such triangles are treated like degenerate ones.
constexpr double kCoordinateLimit = 1e100;
constexpr double kThird = 0.3333333333333333;
constexpr uint32_t kEmptySlot = std::numeric_limits<uint32_t>::max();

uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// Bits of a double with -0.0 folded onto +0.0, so that values that compare
// equal hash equally.
uint64_t bitsOf(double v) { return std::bit_cast<uint64_t>(v + 0.0); }

uint64_t hashTriple(double a, double b, double c, uint64_t seed = 0) {
  uint64_t h = mix(bitsOf(a) ^ seed);
  h = mix(h ^ bitsOf(b));
  return mix(h ^ bitsOf(c));
}

// Open-addressing set of element numbers; hashing and equality are supplied
// by the caller and look the element up wherever it is stored.
class IndexSet {
public:
  explicit IndexSet(size_t expected) {
    size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    m_slots.assign(capacity, kEmptySlot);
    m_mask = capacity - 1;
  }

  // The stored element for which `matches` holds, or kEmptySlot.
  template <class Pred>
  uint32_t find(uint64_t hash, Pred&& matches) const {
    for (size_t slot = static_cast<size_t>(hash) & m_mask; m_slots[slot] != kEmptySlot; slot = (slot + 1) & m_mask) {
      if (matches(m_slots[slot])) return m_slots[slot];
    }
    return kEmptySlot;
  }

  // Stores an element known to be absent.
  void insert(uint32_t element, uint64_t hash) {
    size_t slot = static_cast<size_t>(hash) & m_mask;
    while (m_slots[slot] != kEmptySlot) slot = (slot + 1) & m_mask;
    m_slots[slot] = element;
  }

private:
  std::vector<uint32_t> m_slots;
  size_t m_mask = 0;
};

bool usable(const MeshPoint& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::fabs(p.x) <= kCoordinateLimit &&
         std::fabs(p.y) <= kCoordinateLimit && std::fabs(p.z) <= kCoordinateLimit;
}

bool positionLess(const MeshPoint& a, const MeshPoint& b) {
  if (a.x != b.x) return a.x < b.x;
  if (a.y != b.y) return a.y < b.y;
  return a.z < b.z;
}

// The corners of a triangle in a fixed order, so that two triangles are
// permutations of each other exactly when their sorted corners are equal.
std::array<MeshPoint, 3> sortedCorners(const TriangleSource& source, size_t t) {
  std::array<MeshPoint, 3> c{source.corner(t, 0), source.corner(t, 1), source.corner(t, 2)};
  if (positionLess(c[1], c[0])) std::swap(c[0], c[1]);
  if (positionLess(c[2], c[1])) std::swap(c[1], c[2]);
  if (positionLess(c[1], c[0])) std::swap(c[0], c[1]);
  return c;
}

uint64_t hashKey(const PointKey& k) { return hashTriple(k.r, k.theta, k.phi, 0x9e3779b97f4a7c15ULL); }

}  // namespace

bool CoincidentTable::contains(int32_t id) const { return std::binary_search(m_ids.begin(), m_ids.end(), id); }

std::span<const int32_t> CoincidentTable::coincident(int32_t id) const {
  const auto it = std::lower_bound(m_ids.begin(), m_ids.end(), id);
  if (it == m_ids.end() || *it != id) return {};
  const auto i = static_cast<size_t>(it - m_ids.begin());
  return std::span<const int32_t>(m_lists.data() + m_offsets[i], m_offsets[i + 1] - m_offsets[i]);
}

void CoincidentTable::clear() {
  m_ids.clear();
  m_offsets.clear();
  m_lists.clear();
}

void CoincidentTable::assign(std::vector<int32_t> vertexIds, const std::vector<std::pair<int32_t, int32_t>>& appends) {
  clear();
  std::sort(vertexIds.begin(), vertexIds.end());
  vertexIds.erase(std::unique(vertexIds.begin(), vertexIds.end()), vertexIds.end());
  m_ids = std::move(vertexIds);
  m_offsets.assign(m_ids.size() + 1, 0);
  std::vector<uint32_t> slotOf(appends.size());
  for (size_t i = 0; i < appends.size(); ++i) {
    const auto it = std::lower_bound(m_ids.begin(), m_ids.end(), appends[i].first);
    slotOf[i] = static_cast<uint32_t>(it - m_ids.begin());
    ++m_offsets[slotOf[i] + 1];
  }
  for (size_t i = 1; i < m_offsets.size(); ++i) m_offsets[i] += m_offsets[i - 1];
  m_lists.resize(appends.size());
  std::vector<uint32_t> fill(m_offsets.begin(), m_offsets.end() - 1);
  for (size_t i = 0; i < appends.size(); ++i) m_lists[fill[slotOf[i]]++] = appends[i].second;
}

void WatermarkMesh::clear() {
  m_cartesian.clear();
  m_spherical.clear();
  m_isSpherical = false;
  m_triangles.clear();
  m_incidentOffsets.clear();
  m_incident.clear();
  m_neighbours.clear();
  m_neighboursReady.clear();
  m_coincident.clear();
  m_polarKeys.clear();
  m_polarVertices.clear();
  m_thetaMean = 0.0;
  m_thetaDeviation = 0.0;
  m_moved.clear();
}

void WatermarkMesh::build(const TriangleSource& source) {
  clear();
  const size_t inputCount = source.size();
  // Element numbers are 32-bit; more triangles than that cannot be indexed.
  const size_t count = std::min<size_t>(inputCount, std::numeric_limits<int32_t>::max() / 3);

  // 1. Filter and duplicate rules, in input order: a triangle is dropped when
  //    a triangle kept before it is equivalent.
  std::vector<PointKey> centroidKeys(count);
  std::vector<uint32_t> kept;
  kept.reserve(count);
  {
    IndexSet byCorners(count);
    IndexSet byCentroid(count);
    for (size_t t = 0; t < count; ++t) {
      const MeshPoint a = source.corner(t, 0);
      const MeshPoint b = source.corner(t, 1);
      const MeshPoint c = source.corner(t, 2);
      if (!usable(a) || !usable(b) || !usable(c)) continue;
      if (samePosition(b, a) || samePosition(c, a) || samePosition(c, b)) continue;
      const auto index = static_cast<uint32_t>(t);
      centroidKeys[t] =
          pointKey((a.x + b.x + c.x) * kThird, (a.y + b.y + c.y) * kThird, (a.z + b.z + c.z) * kThird);
      const auto sorted = sortedCorners(source, t);
      uint64_t cornerHash = 0;
      for (const auto& p : sorted) cornerHash = hashTriple(p.x, p.y, p.z, cornerHash);
      const uint64_t centroidHash = hashKey(centroidKeys[t]);
      const bool sameCorners = byCorners.find(cornerHash, [&](uint32_t stored) {
                                 const auto s = sortedCorners(source, stored);
                                 return samePosition(s[0], sorted[0]) && samePosition(s[1], sorted[1]) &&
                                        samePosition(s[2], sorted[2]);
                               }) != kEmptySlot;
      if (sameCorners) continue;
      const bool sameCentroid =
          byCentroid.find(centroidHash, [&](uint32_t stored) { return centroidKeys[stored] == centroidKeys[t]; }) !=
          kEmptySlot;
      if (sameCentroid) continue;
      byCorners.insert(index, cornerHash);
      byCentroid.insert(index, centroidHash);
      kept.push_back(index);
    }
  }
  std::sort(kept.begin(), kept.end(),
            [&](uint32_t a, uint32_t b) { return keyLess(centroidKeys[a], centroidKeys[b]); });
  centroidKeys.clear();
  centroidKeys.shrink_to_fit();

  // 2. Corner walk: distinct exact positions in order of first appearance.
  const size_t cornerCount = kept.size() * 3;
  std::vector<MeshPoint> positions;  // first corner at each exact position
  std::vector<uint32_t> cornerPosition(cornerCount);
  std::vector<int32_t> cornerId(cornerCount);
  {
    IndexSet byPosition(cornerCount);
    std::vector<MeshPoint> walk(cornerCount);
    for (size_t t = 0; t < kept.size(); ++t) {
      for (int c = 0; c < 3; ++c) walk[t * 3 + static_cast<size_t>(c)] = source.corner(kept[t], c);
    }
    for (size_t s = 0; s < cornerCount; ++s) {
      const MeshPoint& p = walk[s];
      cornerId[s] = p.id;
      const uint64_t hash = hashTriple(p.x, p.y, p.z);
      uint32_t hit = byPosition.find(hash, [&](uint32_t stored) { return samePosition(walk[stored], p); });
      if (hit == kEmptySlot) {
        hit = static_cast<uint32_t>(s);
        byPosition.insert(hit, hash);
      }
      if (hit == s) {
        cornerPosition[s] = static_cast<uint32_t>(positions.size());
        positions.push_back(p);
      } else {
        cornerPosition[s] = cornerPosition[hit];
      }
    }
  }

  // 3. Vertices: positions grouped by key, numbered in ascending point order.
  //    Within a group the position met first in the walk created the vertex.
  std::vector<PointKey> positionKeys(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    positionKeys[i] = pointKey(positions[i].x, positions[i].y, positions[i].z);
  }
  std::vector<uint32_t> order(positions.size());
  std::iota(order.begin(), order.end(), 0U);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    if (positionKeys[a] == positionKeys[b]) return a < b;
    return keyLess(positionKeys[a], positionKeys[b]);
  });
  std::vector<int32_t> vertexOfPosition(positions.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const uint32_t p = order[i];
    if (i == 0 || !(positionKeys[p] == positionKeys[order[i - 1]])) m_cartesian.push_back(positions[p]);
    vertexOfPosition[p] = static_cast<int32_t>(m_cartesian.size() - 1);
  }
  positionKeys.clear();
  positionKeys.shrink_to_fit();

  // 4. Coincident-index table, appended in walk order.
  std::vector<int32_t> vertexIds(m_cartesian.size());
  for (size_t v = 0; v < m_cartesian.size(); ++v) vertexIds[v] = m_cartesian[v].id;
  std::vector<std::pair<int32_t, int32_t>> appends;
  for (size_t s = 0; s < cornerCount; ++s) {
    const int32_t owner = m_cartesian[static_cast<size_t>(vertexOfPosition[cornerPosition[s]])].id;
    if (cornerId[s] != owner) appends.emplace_back(owner, cornerId[s]);
  }
  m_coincident.assign(std::move(vertexIds), appends);

  // 5. Connectivity.
  m_triangles.resize(kept.size());
  m_incidentOffsets.assign(m_cartesian.size() + 1, 0);
  for (size_t t = 0; t < kept.size(); ++t) {
    for (size_t c = 0; c < 3; ++c) {
      const int32_t v = vertexOfPosition[cornerPosition[t * 3 + c]];
      m_triangles[t][c] = v;
      ++m_incidentOffsets[static_cast<size_t>(v) + 1];
    }
  }
  for (size_t i = 1; i < m_incidentOffsets.size(); ++i) m_incidentOffsets[i] += m_incidentOffsets[i - 1];
  m_incident.resize(cornerCount);
  std::vector<uint32_t> fill(m_incidentOffsets.begin(), m_incidentOffsets.end() - 1);
  for (size_t t = 0; t < m_triangles.size(); ++t) {
    for (const int32_t v : m_triangles[t]) m_incident[fill[static_cast<size_t>(v)]++] = static_cast<int32_t>(t);
  }
  m_neighbours.assign(m_cartesian.size(), {});
  m_neighboursReady.assign(m_cartesian.size(), 0);
}

std::span<const int32_t> WatermarkMesh::incidentTriangles(int32_t v) const {
  if (v < 0 || static_cast<size_t>(v) >= m_cartesian.size()) return {};
  const auto i = static_cast<size_t>(v);
  return std::span<const int32_t>(m_incident.data() + m_incidentOffsets[i], m_incidentOffsets[i + 1] - m_incidentOffsets[i]);
}

const std::vector<int32_t>& WatermarkMesh::neighbours(int32_t v) {
  static const std::vector<int32_t> kNone;
  if (v < 0 || static_cast<size_t>(v) >= m_neighbours.size()) return kNone;
  const auto i = static_cast<size_t>(v);
  if (m_neighboursReady[i]) return m_neighbours[i];
  // Count, for every other vertex, how many of v's incident triangles hold it.
  std::vector<int32_t> seen;
  for (const int32_t t : incidentTriangles(v)) {
    const auto& tri = m_triangles[static_cast<size_t>(t)];
    for (size_t c = 0; c < 3; ++c) {
      const int32_t w = tri[c];
      if (w == v) continue;
      if (c == 2 && tri[1] == w) continue;  // a vertex listed twice in one triangle counts once
      if (c >= 1 && tri[0] == w) continue;
      seen.push_back(w);
    }
  }
  std::sort(seen.begin(), seen.end());
  auto& out = m_neighbours[i];
  for (size_t a = 0; a < seen.size();) {
    size_t b = a;
    while (b < seen.size() && seen[b] == seen[a]) ++b;
    if (b - a >= 2) out.push_back(seen[a]);
    a = b;
  }
  m_neighboursReady[i] = 1;
  return out;
}

void WatermarkMesh::makeSpherical() {
  m_spherical.resize(m_cartesian.size());
  for (size_t i = 0; i < m_cartesian.size(); ++i) m_spherical[i] = toSpherical(m_cartesian[i]);
  m_isSpherical = true;
}

void WatermarkMesh::makeCartesian() {
  for (size_t i = 0; i < m_spherical.size() && i < m_cartesian.size(); ++i) m_cartesian[i] = toCartesian(m_spherical[i]);
  m_isSpherical = false;
}

void WatermarkMesh::buildPolarIndex() {
  m_polarKeys.clear();
  m_polarVertices.clear();
  const size_t count = m_spherical.size();
  if (count == 0) {
    m_thetaMean = m_thetaDeviation = 0.0;
    return;
  }
  double sum = 0.0;
  double sumSquares = 0.0;
  for (const auto& s : m_spherical) {
    sum += s.theta;
    sumSquares += s.theta * s.theta;
  }
  const double inverse = 1.0 / static_cast<double>(count);
  m_thetaMean = inverse * sum;
  // Rounding can leave a tiny negative variance when all angles are equal.
  const double variance = inverse * sumSquares - m_thetaMean * m_thetaMean;
  m_thetaDeviation = std::sqrt(std::max(0.0, variance));

  // Equal angles share one entry, which keeps the highest vertex index.
  std::vector<int32_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    const double ta = m_spherical[static_cast<size_t>(a)].theta;
    const double tb = m_spherical[static_cast<size_t>(b)].theta;
    if (ta != tb) return ta < tb;
    return a < b;
  });
  for (size_t i = 0; i < order.size(); ++i) {
    const double theta = m_spherical[static_cast<size_t>(order[i])].theta;
    if (!m_polarKeys.empty() && m_polarKeys.back() == theta) {
      m_polarVertices.back() = order[i];
    } else {
      m_polarKeys.push_back(theta);
      m_polarVertices.push_back(order[i]);
    }
  }
}

int32_t WatermarkMesh::polarCandidate(double t) const {
  if (m_polarKeys.empty()) return -1;
  const auto it = std::lower_bound(m_polarKeys.begin(), m_polarKeys.end(), t);
  if (it == m_polarKeys.end()) return m_polarVertices.back();
  return m_polarVertices[static_cast<size_t>(it - m_polarKeys.begin())];
}

}  // namespace lattica::engine

#include "watermark_mesh.h"

#include "probe_table.h"
#include "scratch_allocator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>


namespace lattica::engine {
namespace {

// Coordinates beyond this magnitude would overflow the sums and squares of the
// normalisation; such triangles are treated like degenerate ones.
constexpr double kCoordinateLimit = 1e100;
constexpr double kThird = 0.3333333333333333;

// A triangle by its sorted corners: the upper half of their hash (the lower
// half picks the slot) and its candidate number; equal halves are confirmed
// against the corners themselves. The table is sized for every triangle, so
// it never grows and needs no full hash to re-place a slot.
struct CornerSlot {
  uint32_t check = 0;
  uint32_t index = kEmptySlot;
  uint64_t hash() const { return 0; }
};

// A distinct exact position and its number.
struct PositionSlot {
  double x = 0.0, y = 0.0, z = 0.0;
  uint32_t index = kEmptySlot;
  uint64_t hash() const { return hashTriple(x, y, z); }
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
std::array<MeshPoint, 3> sortedCorners(std::array<MeshPoint, 3> c) {
  if (positionLess(c[1], c[0])) std::swap(c[0], c[1]);
  if (positionLess(c[2], c[1])) std::swap(c[1], c[2]);
  if (positionLess(c[1], c[0])) std::swap(c[0], c[1]);
  return c;
}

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
  m_neighbourStart.clear();
  m_neighbourCount.clear();
  m_neighbourPool.clear();
  m_coincident.clear();
  m_polarKeys.clear();
  m_polarVertices.clear();
  m_bucketStart.clear();
  m_bucketLive.clear();
  m_polarPlace.clear();
  m_liveBits.clear();
  m_liveBuckets = 0;
  m_thetaMean = 0.0;
  m_thetaDeviation = 0.0;
  m_moved.clear();
}

namespace {

// What the filter step hands on: the triangles that survive the corner rule,
// their corners' position numbers and ids, and the distinct exact positions.
struct Candidate {
  PointKey centroid;
  uint32_t input = 0;  // triangle number in the input
  uint32_t slot = 0;   // candidate number, in input order
};
struct Candidates {
  Scratch<Candidate> kept;
  Scratch<uint32_t> cornerPosition;  // 3 per candidate
  Scratch<int32_t> cornerId;
  Scratch<std::array<double, 3>> positions;
};

// Step 1, filter and duplicate rules. A triangle is dropped when it is
// degenerate or unusable, or when an earlier triangle of the input has the
// same corners in any order. Corners of the candidates get position numbers
// (distinct exact positions) on the way.
Candidates filterTriangles(const TriangleSource& source) {
  // Element numbers are 32-bit; more triangles than that cannot be indexed.
  const size_t count = std::min<size_t>(source.size(), std::numeric_limits<int32_t>::max() / 3);
  Candidates out;
  auto& kept = out.kept;
  auto& cornerPosition = out.cornerPosition;
  auto& cornerId = out.cornerId;
  auto& positions = out.positions;
  const bool byIndex = source.indexed();
  Scratch<uint32_t> positionOfIndex(byIndex ? source.pointCount() : 0, kEmptySlot);
  ProbeTable<CornerSlot> byCorners(count);
  // Closed meshes have about half as many points as triangles; indexed
  // input has at most one position per point.
  const size_t expectedPositions = count / 2 + count / 8 + 16;
  ProbeTable<PositionSlot> byPosition(byIndex ? std::min(expectedPositions, source.pointCount() + 16)
                                              : expectedPositions);
  Scratch<uint32_t> candidateInput;
  candidateInput.reserve(count);
  kept.reserve(count);
  cornerPosition.reserve(count * 3);
  cornerId.reserve(count * 3);
  positions.reserve(count / 2 + 16);
  struct Pending {
    std::array<MeshPoint, 3> corners;
    std::array<MeshPoint, 3> sorted;
    std::array<uint64_t, 3> positionHash;
    uint64_t cornerHash = 0;
    bool usable = false;
  };
  constexpr size_t kBatch = 32;
  std::array<Pending, kBatch> batch;
  for (size_t base = 0; base < count; base += kBatch) {
    const size_t end = std::min(count, base + kBatch);
    // Hash a batch first and prefetch its slots, then look them up in order.
    for (size_t t = base; t < end; ++t) {
      Pending& p = batch[t - base];
      p.corners = {source.corner(t, 0), source.corner(t, 1), source.corner(t, 2)};
      const auto& [a, b, c] = p.corners;
      p.usable = usable(a) && usable(b) && usable(c) && !samePosition(b, a) && !samePosition(c, a) &&
                 !samePosition(c, b);
      if (!p.usable) continue;
      p.sorted = sortedCorners(p.corners);
      p.cornerHash = 0;
      for (const auto& q : p.sorted) p.cornerHash = hashTriple(q.x, q.y, q.z, p.cornerHash);
      byCorners.prefetch(p.cornerHash);
      for (size_t k = 0; k < 3; ++k) {
        // Indexed input: a point index met before needs no lookup.
        if (byIndex && positionOfIndex[static_cast<size_t>(source.pointIndex(t, static_cast<int>(k)))] != kEmptySlot) continue;
        p.positionHash[k] = hashTriple(p.corners[k].x, p.corners[k].y, p.corners[k].z);
        byPosition.prefetch(p.positionHash[k]);
      }
    }
    for (size_t t = base; t < end; ++t) {
      const Pending& p = batch[t - base];
      if (!p.usable) continue;
      const auto check = static_cast<uint32_t>(p.cornerHash >> 32);
      const bool sameCorners = byCorners.find(p.cornerHash, [&](const CornerSlot& slot) {
                                 if (slot.check != check) return false;
                                 const uint32_t other = candidateInput[slot.index];
                                 const auto s = sortedCorners({source.corner(other, 0), source.corner(other, 1),
                                                               source.corner(other, 2)});
                                 return samePosition(s[0], p.sorted[0]) && samePosition(s[1], p.sorted[1]) &&
                                        samePosition(s[2], p.sorted[2]);
                               }) != kEmptySlot;
      if (sameCorners) continue;
      const auto& [a, b, c] = p.corners;
      const auto slot = static_cast<uint32_t>(kept.size());
      byCorners.insert(CornerSlot{check, slot}, p.cornerHash);
      kept.push_back(Candidate{
          pointKey((a.x + b.x + c.x) * kThird, (a.y + b.y + c.y) * kThird, (a.z + b.z + c.z) * kThird),
          static_cast<uint32_t>(t), slot});
      candidateInput.push_back(static_cast<uint32_t>(t));
      for (size_t k = 0; k < 3; ++k) {
        const MeshPoint& q = p.corners[k];
        uint32_t* memo = byIndex ? &positionOfIndex[static_cast<size_t>(source.pointIndex(t, static_cast<int>(k)))] : nullptr;
        uint32_t position = memo != nullptr ? *memo : kEmptySlot;
        if (position == kEmptySlot) {
          // Memos are only ever set, so an empty one was empty when the
          // batch was hashed and the hash is there.
          const uint64_t hash = p.positionHash[k];
          position = byPosition.find(hash, [&](const PositionSlot& s) { return s.x == q.x && s.y == q.y && s.z == q.z; });
          if (position == kEmptySlot) {
            position = static_cast<uint32_t>(positions.size());
            positions.push_back({q.x, q.y, q.z});
            byPosition.insert(PositionSlot{q.x, q.y, q.z, position}, hash);
          }
          if (memo != nullptr) *memo = position;
        }
        cornerPosition.push_back(position);
        cornerId.push_back(q.id);
      }
    }
  }
  return out;
}

// Step 2, triangle order: ascending centroid order; of equivalent centroids
// the first in the input stays. The survivors have distinct keys, so their
// order is total.
void orderByCentroid(Scratch<Candidate>& kept) {
  std::sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
    if (a.centroid == b.centroid) return a.input < b.input;
    return keyLess(a.centroid, b.centroid);
  });
  kept.erase(std::unique(kept.begin(), kept.end(),
                         [](const Candidate& a, const Candidate& b) { return a.centroid == b.centroid; }),
             kept.end());
}

constexpr uint32_t kUnseen = std::numeric_limits<uint32_t>::max();

// Where the walk over the kept triangles first meets each position.
struct FirstCorners {
  Scratch<uint32_t> walk;        // walk number, kUnseen for positions of dropped triangles
  Scratch<MeshPoint> corner;     // coordinates and id of that corner
};

// Step 3: walk the kept triangles in order; the first corner at a position
// gives the position its walk number, coordinates and id.
FirstCorners walkCorners(const TriangleSource& source, const Candidates& c) {
  FirstCorners first;
  first.walk.assign(c.positions.size(), kUnseen);
  first.corner.resize(c.positions.size());
  for (size_t t = 0; t < c.kept.size(); ++t) {
    for (int k = 0; k < 3; ++k) {
      const size_t corner = static_cast<size_t>(c.kept[t].slot) * 3 + static_cast<size_t>(k);
      const uint32_t position = c.cornerPosition[corner];
      if (first.walk[position] == kUnseen) {
        first.walk[position] = static_cast<uint32_t>(t * 3 + static_cast<size_t>(k));
        first.corner[position] = source.corner(c.kept[t].input, k);
      }
    }
  }
  return first;
}

// Step 4, vertex numbering: positions grouped by key, numbered in ascending
// point order; within a group the position met first in the walk made the
// vertex. Appends the vertices and returns each position's vertex (-1 for
// none). The positions are released once keyed.
Scratch<int32_t> numberVertices(Scratch<std::array<double, 3>>& positions, const FirstCorners& first,
                                std::vector<MeshPoint>& vertices) {
  struct Ordered {
    PointKey key;
    uint32_t walk = 0;
    uint32_t position = 0;
  };
  Scratch<Ordered> order;
  order.reserve(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    // Positions of triangles dropped for their centroid make no vertex.
    if (first.walk[i] == kUnseen) continue;
    order.push_back(Ordered{pointKey(positions[i][0], positions[i][1], positions[i][2]), first.walk[i],
                            static_cast<uint32_t>(i)});
  }
  positions.clear();
  positions.shrink_to_fit();
  std::sort(order.begin(), order.end(), [](const Ordered& a, const Ordered& b) {
    if (a.key == b.key) return a.walk < b.walk;
    return keyLess(a.key, b.key);
  });
  Scratch<int32_t> vertexOfPosition(first.walk.size(), -1);
  for (size_t i = 0; i < order.size(); ++i) {
    if (i == 0 || !(order[i].key == order[i - 1].key)) vertices.push_back(first.corner[order[i].position]);
    vertexOfPosition[order[i].position] = static_cast<int32_t>(vertices.size() - 1);
  }
  return vertexOfPosition;
}

// What step 5 fills in the mesh.
struct Connectivity {
  std::vector<std::array<int32_t, 3>>& triangles;
  std::vector<uint32_t>& incidentOffsets;
  std::vector<int32_t>& incident;
  CoincidentTable& coincident;
};

// Step 5, coincident-index table (appended in walk order) and connectivity.
void connect(const Candidates& c, const Scratch<int32_t>& vertexOfPosition, const std::vector<MeshPoint>& vertices,
             Connectivity out) {
  const auto& kept = c.kept;
  const auto& cornerPosition = c.cornerPosition;
  const auto& cornerId = c.cornerId;
  auto& [triangles, incidentOffsets, incident, coincident] = out;
  std::vector<int32_t> vertexIds(vertices.size());
  for (size_t v = 0; v < vertices.size(); ++v) vertexIds[v] = vertices[v].id;
  std::vector<std::pair<int32_t, int32_t>> appends;
  triangles.resize(kept.size());
  incidentOffsets.assign(vertices.size() + 1, 0);
  for (size_t t = 0; t < kept.size(); ++t) {
    for (size_t k = 0; k < 3; ++k) {
      const size_t corner = static_cast<size_t>(kept[t].slot) * 3 + k;
      const int32_t v = vertexOfPosition[cornerPosition[corner]];
      const int32_t owner = vertexIds[static_cast<size_t>(v)];
      if (cornerId[corner] != owner) appends.emplace_back(owner, cornerId[corner]);
      triangles[t][k] = v;
      ++incidentOffsets[static_cast<size_t>(v) + 1];
    }
  }
  coincident.assign(std::move(vertexIds), appends);
  for (size_t i = 1; i < incidentOffsets.size(); ++i) incidentOffsets[i] += incidentOffsets[i - 1];
  incident.resize(kept.size() * 3);
  std::vector<uint32_t> fill(incidentOffsets.begin(), incidentOffsets.end() - 1);
  for (size_t t = 0; t < triangles.size(); ++t) {
    for (const int32_t v : triangles[t]) incident[fill[static_cast<size_t>(v)]++] = static_cast<int32_t>(t);
  }
}

}  // namespace

void WatermarkMesh::build(const TriangleSource& source) {
  clear();
  Candidates candidates = filterTriangles(source);
  orderByCentroid(candidates.kept);
  const FirstCorners first = walkCorners(source, candidates);
  const Scratch<int32_t> vertexOfPosition = numberVertices(candidates.positions, first, m_cartesian);
  connect(candidates, vertexOfPosition, m_cartesian, {m_triangles, m_incidentOffsets, m_incident, m_coincident});
  m_neighbourStart.assign(m_cartesian.size(), kEmptySlot);
  m_neighbourCount.assign(m_cartesian.size(), 0);
}

std::span<const int32_t> WatermarkMesh::incidentTriangles(int32_t v) const {
  if (v < 0 || static_cast<size_t>(v) >= m_cartesian.size()) return {};
  const auto i = static_cast<size_t>(v);
  return std::span<const int32_t>(m_incident.data() + m_incidentOffsets[i], m_incidentOffsets[i + 1] - m_incidentOffsets[i]);
}

std::span<const int32_t> WatermarkMesh::neighbours(int32_t v) {
  if (v < 0 || static_cast<size_t>(v) >= m_neighbourStart.size()) return {};
  const auto i = static_cast<size_t>(v);
  if (m_neighbourStart[i] == kEmptySlot) {
    // Count, for every other vertex, how many of v's incident triangles hold it.
    m_scratch.clear();
    for (const int32_t t : incidentTriangles(v)) {
      const auto& tri = m_triangles[static_cast<size_t>(t)];
      for (size_t c = 0; c < 3; ++c) {
        const int32_t w = tri[c];
        if (w == v) continue;
        if (c == 2 && tri[1] == w) continue;  // a vertex listed twice in one triangle counts once
        if (c >= 1 && tri[0] == w) continue;
        m_scratch.push_back(w);
      }
    }
    std::sort(m_scratch.begin(), m_scratch.end());
    m_neighbourStart[i] = static_cast<uint32_t>(m_neighbourPool.size());
    for (size_t a = 0; a < m_scratch.size();) {
      size_t b = a;
      while (b < m_scratch.size() && m_scratch[b] == m_scratch[a]) ++b;
      if (b - a >= 2) m_neighbourPool.push_back(m_scratch[a]);
      a = b;
    }
    m_neighbourCount[i] = static_cast<uint32_t>(m_neighbourPool.size() - m_neighbourStart[i]);
  }
  return std::span<const int32_t>(m_neighbourPool.data() + m_neighbourStart[i], m_neighbourCount[i]);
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
  m_liveBuckets = 0;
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
  std::vector<std::pair<double, int32_t>> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = {m_spherical[i].theta, static_cast<int32_t>(i)};
  std::sort(order.begin(), order.end());
  m_polarKeys.reserve(count);
  m_polarVertices.reserve(count);
  for (const auto& [theta, vertex] : order) {
    if (!m_polarKeys.empty() && m_polarKeys.back() == theta) {
      m_polarVertices.back() = vertex;
    } else {
      m_polarKeys.push_back(theta);
      m_polarVertices.push_back(vertex);
    }
  }

  // About one bucket per key; a single key (or equal first and last keys)
  // gets one bucket.
  const size_t keys = m_polarKeys.size();
  const double lo = m_polarKeys.front();
  const double width = m_polarKeys.back() - lo;
  size_t buckets = 1;
  while (buckets < keys && buckets < (size_t(1) << 26)) buckets *= 2;
  m_bucketBase = lo;
  m_bucketScale = width > 0.0 && std::isfinite(width) ? static_cast<double>(buckets) / width : 0.0;
  if (m_bucketScale == 0.0 || !std::isfinite(m_bucketScale)) {
    m_bucketScale = 0.0;
    buckets = 1;
  }
  m_bucketStart.assign(buckets + 1, static_cast<uint32_t>(keys));
  // Keys ascend, so their bucket numbers do too: each bucket starts at its
  // first key, and an empty bucket where the next non-empty one starts.
  size_t next = 0;
  for (size_t i = 0; i < keys; ++i) {
    const size_t b = bucketOf(m_polarKeys[i]);
    while (next <= b) m_bucketStart[next++] = static_cast<uint32_t>(i);
  }

  // A query of bucket b reaches the keys from its start up to the start of
  // the next bucket (the first key above the bucket), and past the last key
  // the last one: places min(start[b], N-1) .. min(start[b+1], N-1).
  m_bucketLive.resize(buckets);
  const size_t lastKey = keys - 1;
  for (size_t b = 0; b < buckets; ++b) {
    m_bucketLive[b] = static_cast<uint32_t>(std::min<size_t>(m_bucketStart[b + 1], lastKey) -
                                            std::min<size_t>(m_bucketStart[b], lastKey) + 1);
  }
  m_polarPlace.assign(count, -1);
  for (size_t i = 0; i < keys; ++i) m_polarPlace[static_cast<size_t>(m_polarVertices[i])] = static_cast<int32_t>(i);
  m_liveBits.assign((buckets + 63) / 64, 0);
  m_liveBuckets = 0;
  for (size_t b = 0; b < buckets; ++b) {
    if (m_bucketLive[b] != 0) {
      m_liveBits[b >> 6] |= uint64_t(1) << (b & 63);
      ++m_liveBuckets;
    }
  }
}

void WatermarkMesh::retirePolarVertex(int32_t v) {
  if (v < 0 || static_cast<size_t>(v) >= m_polarPlace.size()) return;
  const int32_t place = m_polarPlace[static_cast<size_t>(v)];
  if (place < 0) return;
  m_polarPlace[static_cast<size_t>(v)] = -2;
  // The buckets whose queries reach place i: from the bucket of key i - 1
  // (its next bucket starts at i) to the bucket of key i, and for the last
  // key every bucket after it too.
  const auto i = static_cast<size_t>(place);
  const size_t first = i == 0 ? 0 : bucketOf(m_polarKeys[i - 1]);
  const size_t last = i + 1 == m_polarKeys.size() ? m_bucketLive.size() - 1 : bucketOf(m_polarKeys[i]);
  for (size_t b = first; b <= last; ++b) {
    if (--m_bucketLive[b] == 0) {
      m_liveBits[b >> 6] &= ~(uint64_t(1) << (b & 63));
      --m_liveBuckets;
    }
  }
}

int32_t WatermarkMesh::polarCandidate(double t) const {
  if (m_polarKeys.empty()) return -1;
  return polarCandidateIn(bucketOf(t), t);
}

int32_t WatermarkMesh::polarCandidateIn(size_t b, double t) const {
  // Keys of earlier buckets are below t and keys of later ones above it, so
  // the smallest key not less than t lies in t's bucket or starts the next.
  size_t i = m_bucketStart[b];
  const size_t end = m_bucketStart[b + 1];
  if (end - i > 8) {
    i = static_cast<size_t>(std::lower_bound(m_polarKeys.begin() + static_cast<ptrdiff_t>(i),
                                             m_polarKeys.begin() + static_cast<ptrdiff_t>(end), t) -
                            m_polarKeys.begin());
  } else {
    while (i < end && m_polarKeys[i] < t) ++i;
  }
  if (i == m_polarKeys.size()) return m_polarVertices.back();
  return m_polarVertices[i];
}

}  // namespace lattica::engine

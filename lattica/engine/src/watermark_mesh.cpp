#include "watermark_mesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace lattica::engine {
namespace {

// Coordinates beyond this magnitude would overflow the sums and squares of the
// normalisation; such triangles are treated like degenerate ones.
constexpr double kCoordinateLimit = 1e100;
constexpr double kThird = 0.3333333333333333;
constexpr uint32_t kEmptySlot = std::numeric_limits<uint32_t>::max();

// Allocator for the large scratch arrays of construction: blocks of several
// megabytes are aligned to and marked for transparent huge pages, which saves
// most of the page faults of filling them (construction of a million-vertex
// mesh touches several hundred megabytes once).
template <class T>
struct ScratchAllocator {
  using value_type = T;
  ScratchAllocator() noexcept = default;
  template <class U>
  ScratchAllocator(const ScratchAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    constexpr size_t kHuge = size_t(2) << 20;
    if (bytes < 2 * kHuge) return static_cast<T*>(::operator new(bytes));
    const size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    void* p = std::aligned_alloc(kHuge, rounded);
    if (p == nullptr) throw std::bad_alloc();
    madvise(p, rounded, MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) < 2 * (size_t(2) << 20)) {
      ::operator delete(p);
    } else {
      std::free(p);
    }
  }
  template <class U>
  bool operator==(const ScratchAllocator<U>&) const noexcept { return true; }
};

template <class T>
using Scratch = std::vector<T, ScratchAllocator<T>>;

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

// Open-addressing hash table with linear probing that grows at half load.
// A slot holds what a probe compares, so that most probes touch one cache
// line, and `prefetch` lets a caller hide the miss of a coming lookup.
template <class Slot>
class ProbeTable {
public:
  explicit ProbeTable(size_t expected) { reset(expected); }

  void prefetch(uint64_t hash) const { __builtin_prefetch(&m_slots[static_cast<size_t>(hash) & m_mask]); }

  // Index stored in the slot that `matches`, or kEmptySlot.
  template <class Pred>
  uint32_t find(uint64_t hash, Pred&& matches) const {
    for (size_t i = static_cast<size_t>(hash) & m_mask; m_slots[i].index != kEmptySlot; i = (i + 1) & m_mask) {
      if (matches(m_slots[i])) return m_slots[i].index;
    }
    return kEmptySlot;
  }

  // Stores a slot known to be absent.
  void insert(const Slot& slot, uint64_t hash) {
    if ((m_size + 1) * 2 > m_slots.size()) grow();
    place(slot, hash);
    ++m_size;
  }

private:
  Scratch<Slot> m_slots;
  size_t m_mask = 0;
  size_t m_size = 0;

  void reset(size_t expected) {
    size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    m_slots.assign(capacity, Slot{});
    m_mask = capacity - 1;
  }
  void place(const Slot& slot, uint64_t hash) {
    size_t i = static_cast<size_t>(hash) & m_mask;
    while (m_slots[i].index != kEmptySlot) i = (i + 1) & m_mask;
    m_slots[i] = slot;
  }
  void grow() {
    Scratch<Slot> old;
    old.swap(m_slots);
    reset(old.size());
    for (const auto& slot : old)
      if (slot.index != kEmptySlot) place(slot, slot.hash());
  }
};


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
  m_thetaMean = 0.0;
  m_thetaDeviation = 0.0;
  m_moved.clear();
}

void WatermarkMesh::build(const TriangleSource& source) {
  clear();
  // Element numbers are 32-bit; more triangles than that cannot be indexed.
  const size_t count = std::min<size_t>(source.size(), std::numeric_limits<int32_t>::max() / 3);

  // 1. Filter and duplicate rules. A triangle is dropped when it is
  //    degenerate or unusable, or when an earlier triangle of the input has
  //    the same corners in any order or an equivalent centroid. Corners of the
  //    candidates get position numbers (distinct exact positions) on the way.
  struct Candidate {
    PointKey centroid;
    uint32_t input = 0;  // triangle number in the input
    uint32_t slot = 0;   // candidate number, in input order
  };
  Scratch<Candidate> kept;
  Scratch<uint32_t> cornerPosition;  // 3 per candidate
  Scratch<int32_t> cornerId;
  Scratch<std::array<double, 3>> positions;
  {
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
  }
  // Ascending centroid order; of equivalent centroids the first in the input
  // stays. The survivors have distinct keys, so their order is total.
  std::sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
    if (a.centroid == b.centroid) return a.input < b.input;
    return keyLess(a.centroid, b.centroid);
  });
  kept.erase(std::unique(kept.begin(), kept.end(),
                         [](const Candidate& a, const Candidate& b) { return a.centroid == b.centroid; }),
             kept.end());

  // 2. Walk the kept triangles in that order: the first corner at a position
  //    gives the position its walk number, coordinates and id.
  constexpr uint32_t kUnseen = std::numeric_limits<uint32_t>::max();
  const size_t cornerCount = kept.size() * 3;
  Scratch<uint32_t> firstWalk(positions.size(), kUnseen);
  Scratch<MeshPoint> firstCorner(positions.size());
  for (size_t t = 0; t < kept.size(); ++t) {
    for (int c = 0; c < 3; ++c) {
      const size_t corner = static_cast<size_t>(kept[t].slot) * 3 + static_cast<size_t>(c);
      const uint32_t position = cornerPosition[corner];
      if (firstWalk[position] == kUnseen) {
        firstWalk[position] = static_cast<uint32_t>(t * 3 + static_cast<size_t>(c));
        firstCorner[position] = source.corner(kept[t].input, c);
      }
    }
  }

  // 3. Vertices: positions grouped by key, numbered in ascending point order;
  //    within a group the position met first in the walk made the vertex.
  struct Ordered {
    PointKey key;
    uint32_t walk = 0;
    uint32_t position = 0;
  };
  Scratch<Ordered> order;
  order.reserve(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    // Positions of triangles dropped for their centroid make no vertex.
    if (firstWalk[i] == kUnseen) continue;
    order.push_back(Ordered{pointKey(positions[i][0], positions[i][1], positions[i][2]), firstWalk[i],
                            static_cast<uint32_t>(i)});
  }
  positions.clear();
  positions.shrink_to_fit();
  std::sort(order.begin(), order.end(), [](const Ordered& a, const Ordered& b) {
    if (a.key == b.key) return a.walk < b.walk;
    return keyLess(a.key, b.key);
  });
  Scratch<int32_t> vertexOfPosition(firstWalk.size(), -1);
  for (size_t i = 0; i < order.size(); ++i) {
    if (i == 0 || !(order[i].key == order[i - 1].key)) m_cartesian.push_back(firstCorner[order[i].position]);
    vertexOfPosition[order[i].position] = static_cast<int32_t>(m_cartesian.size() - 1);
  }
  order.clear();
  order.shrink_to_fit();

  // 4. Coincident-index table, appended in walk order; 5. connectivity.
  std::vector<int32_t> vertexIds(m_cartesian.size());
  for (size_t v = 0; v < m_cartesian.size(); ++v) vertexIds[v] = m_cartesian[v].id;
  std::vector<std::pair<int32_t, int32_t>> appends;
  m_triangles.resize(kept.size());
  m_incidentOffsets.assign(m_cartesian.size() + 1, 0);
  for (size_t t = 0; t < kept.size(); ++t) {
    for (size_t c = 0; c < 3; ++c) {
      const size_t corner = static_cast<size_t>(kept[t].slot) * 3 + c;
      const int32_t v = vertexOfPosition[cornerPosition[corner]];
      const int32_t owner = vertexIds[static_cast<size_t>(v)];
      if (cornerId[corner] != owner) appends.emplace_back(owner, cornerId[corner]);
      m_triangles[t][c] = v;
      ++m_incidentOffsets[static_cast<size_t>(v) + 1];
    }
  }
  m_coincident.assign(std::move(vertexIds), appends);
  for (size_t i = 1; i < m_incidentOffsets.size(); ++i) m_incidentOffsets[i] += m_incidentOffsets[i - 1];
  m_incident.resize(cornerCount);
  std::vector<uint32_t> fill(m_incidentOffsets.begin(), m_incidentOffsets.end() - 1);
  for (size_t t = 0; t < m_triangles.size(); ++t) {
    for (const int32_t v : m_triangles[t]) m_incident[fill[static_cast<size_t>(v)]++] = static_cast<int32_t>(t);
  }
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
}

int32_t WatermarkMesh::polarCandidate(double t) const {
  if (m_polarKeys.empty()) return -1;
  const auto it = std::lower_bound(m_polarKeys.begin(), m_polarKeys.end(), t);
  if (it == m_polarKeys.end()) return m_polarVertices.back();
  return m_polarVertices[static_cast<size_t>(it - m_polarKeys.begin())];
}

}  // namespace lattica::engine

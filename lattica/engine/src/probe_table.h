#pragma once
// Hashing of exact coordinates and the open-addressing table that mesh
// construction uses to find equal corners and equal triangles.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "scratch_allocator.h"

namespace lattica::engine {

/// Slot index that marks an empty slot (and "not found").
inline constexpr uint32_t kEmptySlot = std::numeric_limits<uint32_t>::max();

inline uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// Bits of a double with -0.0 folded onto +0.0, so that values that compare
// equal hash equally.
inline uint64_t bitsOf(double v) { return std::bit_cast<uint64_t>(v + 0.0); }

inline uint64_t hashTriple(double a, double b, double c, uint64_t seed = 0) {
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

}  // namespace lattica::engine

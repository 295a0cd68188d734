/*
 * Expands one seed into a repeatable list of keys from 1 to 2147483646 by scrambling a counter
 * that advances by a fixed odd step.
 */
#include "numerics/spread_keys.h"

namespace numerics {

std::vector<int32_t> spreadKeys(uint64_t seed, int wanted, const std::function<bool(int32_t)>& skip) {
  std::vector<int32_t> keys;
  uint64_t state = seed;
  // Skipped candidates do not count towards wanted; a wanted of zero or less gives an empty list.
  while (static_cast<int>(keys.size()) < wanted) {
    state += 0x9e3779b97f4a7c15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    const int32_t candidate = static_cast<int32_t>(1 + z % 2147483646ull);
    if (!skip || !skip(candidate)) keys.push_back(candidate);
  }
  return keys;
}

}  // namespace numerics

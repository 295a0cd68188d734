#pragma once
// Other keys for a null distribution: scoring content with keys that were
// never used on it shows what chance alone scores. The keys come from a
// splitmix64 walk, so they are spread over the whole key range and the same
// on every run.

#include <cstdint>
#include <functional>
#include <vector>

namespace numerics {

/// `wanted` keys in 1..2147483646 from the splitmix64 walk started at `seed`;
/// a key for which `skip` returns true is passed over.
std::vector<int32_t> spreadKeys(uint64_t seed, int wanted, const std::function<bool(int32_t)>& skip);

}  // namespace numerics

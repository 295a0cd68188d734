#pragma once
// A 64-bit FNV-1a style digest: golden-output tests pin what a run writes by
// one number instead of a stored file. The default start value is the one the
// pinned hashes were taken with (it is not the textbook offset basis, which
// callers pass explicitly where they pinned with it).

#include <cstddef>
#include <cstdint>
#include <string>

namespace wmtest {

constexpr uint64_t kFnv1aStart = 1469598103934665603ull;
constexpr uint64_t kFnv1aOffsetBasis = 0xcbf29ce484222325ull;

/// Digest of @p n bytes, continuing from @p h (chain calls to digest pieces).
inline uint64_t fnv1a(const void* data, size_t n, uint64_t h = kFnv1aStart) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

inline uint64_t fnv1a(const std::string& bytes, uint64_t h = kFnv1aStart) {
  return fnv1a(bytes.data(), bytes.size(), h);
}

}  // namespace wmtest

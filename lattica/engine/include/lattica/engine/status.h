#pragma once
// Status codes of mesh watermarking. The program shows a failure as
// "ERROR NUMBER :" followed by the code, so the values are fixed.
#include <cstdint>

namespace lattica::engine {

enum Status : int32_t {
  kStatusOk = 0,              ///< "ok"
  kStatusTooFewVertices = 1,  ///< "the mesh has 1000 or fewer distinct vertices" (also: no face set at all)
  kStatusBadParameter = 2,    ///< "fraction or level out of range"
  kStatusOutOfMemory = 3,     ///< "out of memory"
  kStatusWriteFailed = 4,     ///< "the watermarked world could not be written or read back"
};

/// The short text of a status (the one beside its code above).
constexpr const char* statusText(int32_t status) {
  switch (status) {
    case kStatusOk: return "ok";
    case kStatusTooFewVertices: return "the mesh has 1000 or fewer distinct vertices";
    case kStatusBadParameter: return "fraction or level out of range";
    case kStatusOutOfMemory: return "out of memory";
    case kStatusWriteFailed: return "the watermarked world could not be written or read back";
  }
  return "unknown status";
}

}  // namespace lattica::engine

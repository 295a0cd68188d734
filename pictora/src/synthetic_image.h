#pragma once
// Natural-looking test pictures for demonstrations and tests: smooth
// gradients, hard-edged shapes, fine texture and sensor-like noise. A flat
// field would hide both the mark and its faults.
#include <cstdint>

#include "image_engine/formats.h"

namespace pictora {

/// Fills `image` with a deterministic picture for `seed`.
/// @returns 0, or -1 when the planes cannot be allocated.
int makeSyntheticImage(image_engine::Image& image, int rows, int columns, bool colour, uint32_t seed);

}  // namespace pictora

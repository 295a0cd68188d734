#pragma once
// Natural-looking sample pictures for demonstrations, tests and benchmarks:
// smooth gradients, hard-edged shapes, fine texture and sensor-like noise. A
// flat or purely synthetic field would say little about a mark that lives in
// local differences.
#include <cstdint>

#include "image_engine/formats.h"

namespace image_engine {

/// Fills `image` with the rows x columns picture of `seed` (three planes
/// when colour, the grey rendering in the first plane otherwise). The same
/// arguments give the same pixels on every machine.
/// @returns kFormatOk, or kMissingArgument when the planes cannot be allocated.
int makeSampleImage(Image& image, int rows, int columns, bool colour, uint32_t seed);

/// A colour picture that compresses and decodes like a photograph: a smooth
/// sky, a hill line, hard-edged buildings with windows, fine grass texture and
/// mild sensor noise (the sample picture above is busier than most photos).
int makePhotoLikeImage(Image& image, int rows, int columns, uint32_t seed);

}  // namespace image_engine

#pragma once
// The base marks of the first keys of the other-key walk, drawn by
// image_base_marks_gen while the engine is built: every calibrated detection
// scores those keys, and drawing their bases was a tenth of a detection.
#include <cstddef>
#include <cstdint>

namespace image_engine::stored {

extern const size_t kKeyCount;
/// The keys, in the order of the walk.
extern const int32_t kKeys[];
/// generateMarkPattern's code for each key's base.
extern const int8_t kCodes[];
/// Key i's marks are kMarks[kStart[i]] .. kMarks[kStart[i + 1]].
extern const uint32_t kStart[];
/// Marks as BaseMark words.
extern const uint16_t kMarks[];

}  // namespace image_engine::stored

/*
 * Scans the stored keys linearly and hands out a view into the static marks, copying nothing.
 */
#include "watermark/stored_base_marks.h"

#include "watermark/watermark_internal.h"

namespace image_engine {

bool storedBaseMarks(int32_t key, std::span<const BaseMark>& marks, int& code) {
  for (size_t i = 0; i < stored::kKeyCount; ++i) {
    if (stored::kKeys[i] != key) continue;
    // The last key reads kStart[kKeyCount], so kStart needs one entry more than kKeys.
    marks = std::span<const BaseMark>(stored::kMarks + stored::kStart[i], stored::kMarks + stored::kStart[i + 1]);
    code = stored::kCodes[i];
    return true;
  }
  return false;
}

}  // namespace image_engine

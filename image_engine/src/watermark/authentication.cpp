// Tampered-region maps of the authentication usage.
//
// The disagreeing marks of an authentication check are spread into regions
// by a dilation whose window grows as marks get sparser, isolated marks are
// then removed by a slightly larger erosion, and a final 5 x 5 dilation
// smooths the outline.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "watermark/watermark_internal.h"

namespace image_engine {
namespace {

// dst(i, j) = hit when some src pixel of the clipped window around (i, j)
// satisfies `active`, else miss. Separable: a row pass into `scratch`, then a
// column pass with running counts.
template <typename Active>
void windowAny(const ByteMatrix& src, ByteMatrix& dst, int rows, int columns, int windowRows, int windowColumns,
               Active active, uint8_t hit, uint8_t miss) {
  const int hr = std::min(std::max((windowRows - 1) / 2, 0), rows);
  const int hc = std::min(std::max((windowColumns - 1) / 2, 0), columns);
  auto scratch = ByteMatrix::create(rows, columns);
  std::vector<int> counts;
  bool fast = scratch != nullptr;
  if (fast) {
    try {
      counts.assign(static_cast<size_t>(columns), 0);
    } catch (...) {
      fast = false;
    }
  }
  if (!fast) {
    // Short of memory: the direct form, one window per pixel.
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < columns; ++j) {
        bool found = false;
        for (int a = std::max(0, i - hr); a <= std::min(rows - 1, i + hr) && !found; ++a)
          for (int b = std::max(0, j - hc); b <= std::min(columns - 1, j + hc); ++b)
            if (active(src[a][b])) {
              found = true;
              break;
            }
        dst[i][j] = found ? hit : miss;
      }
    return;
  }
  // Row pass: scratch(i, j) = 1 when an active pixel lies in columns [j - hc, j + hc].
  for (int i = 0; i < rows; ++i) {
    const uint8_t* in = src[i];
    uint8_t* out = (*scratch)[i];
    int count = 0;
    for (int b = 0; b <= std::min(hc, columns - 1); ++b) count += active(in[b]) ? 1 : 0;
    for (int j = 0; j < columns; ++j) {
      out[j] = count > 0 ? 1 : 0;
      const int add = j + hc + 1;
      const int remove = j - hc;
      if (add < columns && active(in[add])) ++count;
      if (remove >= 0 && active(in[remove])) --count;
    }
  }
  // Column pass over the row results.
  for (int a = 0; a <= std::min(hr, rows - 1); ++a) {
    const uint8_t* in = (*scratch)[a];
    for (int j = 0; j < columns; ++j) counts[j] += in[j];
  }
  for (int i = 0; i < rows; ++i) {
    uint8_t* out = dst[i];
    for (int j = 0; j < columns; ++j) out[j] = counts[j] > 0 ? hit : miss;
    const int add = i + hr + 1;
    const int remove = i - hr;
    if (add < rows) {
      const uint8_t* in = (*scratch)[add];
      for (int j = 0; j < columns; ++j) counts[j] += in[j];
    }
    if (remove >= 0) {
      const uint8_t* in = (*scratch)[remove];
      for (int j = 0; j < columns; ++j) counts[j] -= in[j];
    }
  }
}

bool covers(const ByteMatrix& m, int rows, int columns) { return m.rows() >= rows && m.columns() >= columns; }

}  // namespace

void dilateMap(const ByteMatrix& source, ByteMatrix& target, int rows, int columns, int windowRows, int windowColumns) {
  if (rows <= 0 || columns <= 0 || !covers(source, rows, columns) || !covers(target, rows, columns)) return;
  windowAny(
      source, target, rows, columns, windowRows, windowColumns, [](uint8_t v) { return v != 0; }, 255, 0);
}

void erodeMap(const ByteMatrix& source, ByteMatrix& target, int rows, int columns, int windowRows, int windowColumns) {
  if (rows <= 0 || columns <= 0 || !covers(source, rows, columns) || !covers(target, rows, columns)) return;
  windowAny(
      source, target, rows, columns, windowRows, windowColumns, [](uint8_t v) { return v != 255; }, 0, 255);
}

int xorMaps(const ByteMatrix* a, const ByteMatrix* b, ByteMatrix* target, int firstRow, int firstColumn, int endRow,
            int endColumn) {
  if (a == nullptr || b == nullptr || target == nullptr) return -1;
  if (firstRow < 0 || firstColumn < 0 || endRow < firstRow || endColumn < firstColumn) return -21;
  for (const ByteMatrix* m : {a, b, static_cast<const ByteMatrix*>(target)})
    if (endRow > m->rows() || endColumn > m->columns()) return -21;
  for (int i = firstRow; i < endRow; ++i) {
    const uint8_t* x = (*a)[i];
    const uint8_t* y = (*b)[i];
    uint8_t* out = (*target)[i];
    for (int j = firstColumn; j < endColumn; ++j) out[j] = static_cast<uint8_t>(x[j] ^ y[j]);
  }
  return 0;
}

RegionWindow regionWindow(long markCount, int rows, int columns) {
  // With fewer marks than the image has columns (rows) the window formula
  // divides by zero. So few marks cannot place a tampered region, so the
  // window then spans the whole image: any disagreeing mark flags all of it
  // rather than letting tampering go unreported.
  const int64_t n = markCount < 0 ? 0 : markCount;
  const int64_t kc = n / columns;
  const int64_t kr = n / rows;
  RegionWindow w{};
  w.rows = kc == 0 ? 2 * rows + 1 : static_cast<int>((kc + 4) * columns / ((kc + 2) * kc) + 1);
  w.columns = kr == 0 ? 2 * columns + 1 : static_cast<int>((kr + 4) * rows / ((kr + 2) * kr) + 1);
  return w;
}

void buildRegionMap(ByteMatrix& tamperMap, ByteMatrix& regionMap, ByteMatrix& work, int rows, int columns,
                    long markCount) {
  if (rows <= 0 || columns <= 0 || !covers(tamperMap, rows, columns) || !covers(regionMap, rows, columns) ||
      !covers(work, rows, columns))
    return;
  for (int i = 0; i < rows; ++i) {
    uint8_t* t = tamperMap[i];
    for (int j = 0; j < columns; ++j)
      if (t[j] != 127) t[j] = 0;
  }
  const RegionWindow w = regionWindow(markCount, rows, columns);
  dilateMap(tamperMap, regionMap, rows, columns, w.rows, w.columns);
  erodeMap(regionMap, work, rows, columns, w.rows + 2, w.columns + 2);
  dilateMap(work, regionMap, rows, columns, 5, 5);
}

}  // namespace image_engine

#pragma once
// An image as the windows hold it: rows x columns 8-bit planes, row 0 at the
// top. A grey image uses `red` only. Kept apart from the engine's own
// matrices so that the windows depend on the engine in one place.
#include <cstdint>
#include <string>
#include <vector>

namespace pictora::gui {

struct Picture {
  int rows = 0;
  int columns = 0;
  bool colour = false;
  std::vector<uint8_t> red, green, blue;

  bool empty() const { return rows <= 0 || columns <= 0; }
  size_t size() const { return static_cast<size_t>(rows) * static_cast<size_t>(columns); }
  /// Zero-filled planes (three when colour).
  static Picture blank(int rows, int columns, bool colour);
};

/// A logo chosen with "Browse...": its path and its grey picture.
struct LogoChoice {
  std::string path;
  Picture image;
  bool chosen() const { return !path.empty(); }
};

}  // namespace pictora::gui

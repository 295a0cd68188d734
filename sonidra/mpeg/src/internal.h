#pragma once
// Helpers shared by the translation units of the MPEG audio module.

#include <cstdio>
#include <memory>
#include <string>

#include "sonidra.h"

namespace sonidra::mpeg::detail {

/// printf-style diagnostic, dropped unless a stream was set.
void diag(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

/// Bit rates in kbit/s of MPEG-1, by layer (1..3) and index (0..15).
int bitrateTable(int layer, int index);

}  // namespace sonidra::mpeg::detail

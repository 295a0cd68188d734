#pragma once
// SET/GET INFO: the file information of an input and the text the
// "File Info : " field shows, shared by the headless program and a dialog.
#include <cstdint>
#include <string>

#include "cinetra/run/frame_source.h"

namespace cinetra::app {

/// Outcome of reading the file information.
struct FileInfoResult {
  int32_t status = 0;  ///< 0 or the source's status
  FileInfo info;
  /// "File Info : " text: the information, or "File Error" on a failure.
  std::string text;
  /// Message box text of a failure ("Error reading MPEG header", ...), else empty.
  std::string message;
};

/// Reads the file information of @p path as input type @p type (raw YUV
/// takes its layout from @p raw).
FileInfoResult readFileInfo(int32_t type, const std::string& path, const RawFormat& raw);

}  // namespace cinetra::app

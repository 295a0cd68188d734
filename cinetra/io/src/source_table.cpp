/*
 * Maps input types to the code that makes their sources. A row holds the type index, extensions,
 * factory and further settings of the type; findSource() searches by index and
 * inputTypeOfExtension() by extension. Raw and MPEG sources are built with their own part of
 * SourceConfig, while the AVI source takes nothing from it.
 */
#include <algorithm>
#include <cctype>

#include "cinetra/io/avi_source.h"
#include "cinetra/io/mpeg_source.h"
#include "cinetra/io/raw_yuv_source.h"
#include "cinetra/io/tables.h"

namespace cinetra {
namespace {

std::unique_ptr<FrameSource> createRawYuv(const SourceConfig& config) {
  return std::make_unique<RawYuvSource>(config.raw);
}

std::unique_ptr<FrameSource> createMpeg(const SourceConfig& config) {
  return std::make_unique<codecs::MpegSource>(config.mpeg);
}

std::unique_ptr<FrameSource> createAvi(const SourceConfig&) { return std::make_unique<codecs::AviSource>(); }

std::string upper(std::string s) {
  // Taking unsigned char keeps bytes above 127 from reaching toupper as negative values, which is
  // undefined.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

}  // namespace

// One row per input type.
const std::vector<SourceEntry>& sourceTable() {
  // A constant built on first use, so the row pointers handed out by findSource() last as long as
  // the program.
  static const std::vector<SourceEntry> table = {
      {kTypeMpeg, "MPEG", {"M2V", "MPG", "MPEG"}, &createMpeg, kCodeMpegReadError, 0.9, true, false},
      {kTypeYuv, "YUV", {"Y", "RAW"}, &createRawYuv, kCodeReadError, 0.8, false, false},
      {kTypeAvi, "AVI", {"AVI"}, &createAvi, kCodeReadError, 0.8, false, false},
  };
  return table;
}

// Gives null when no row has this index.
const SourceEntry* findSource(int32_t typeIndex) {
  for (const auto& e : sourceTable())
    if (e.typeIndex == typeIndex) return &e;
  return nullptr;
}

// Expects the extension without a dot, in either case; -1 means an unknown type.
int32_t inputTypeOfExtension(const std::string& extension) {
  const std::string ext = upper(extension);
  for (const auto& e : sourceTable())
    if (std::find(e.extensions.begin(), e.extensions.end(), ext) != e.extensions.end()) return e.typeIndex;
  // Types the input filter knows even while no source for them is built in.
  if (ext == "M2V" || ext == "MPG" || ext == "MPEG") return kTypeMpeg;
  if (ext == "AVI") return kTypeAvi;
  return -1;
}

}  // namespace cinetra

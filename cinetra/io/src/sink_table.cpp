/*
 * Maps output types to the code that makes their sinks. Each table row joins a type index and its
 * file extensions with a factory function, which takes from SinkConfig what its sink needs;
 * findSink() looks a row up by index and outputTypeOfExtension() by extension.
 */
#include <algorithm>
#include <cctype>

#include "cinetra/io/avi_sink.h"
#include "cinetra/io/mpeg_sink.h"
#include "cinetra/io/raw_yuv_sink.h"
#include "cinetra/io/tables.h"

namespace cinetra {
namespace {

std::unique_ptr<FrameSink> createRawYuv(const SinkConfig&) { return std::make_unique<RawYuvSink>(); }

std::unique_ptr<FrameSink> createMpeg(const SinkConfig& config) {
  return std::make_unique<codecs::MpegSink>(config.bitRate);
}

std::unique_ptr<FrameSink> createAvi(const SinkConfig& config) {
  return std::make_unique<codecs::AviSink>(config.aviCodec);
}

std::string upper(std::string s) {
  // The parameter is unsigned char because toupper is undefined for negative values, which a plain
  // char may hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

}  // namespace

// One row per output type.
const std::vector<SinkEntry>& sinkTable() {
  // Built once on first use and never changed, so pointers from findSink() stay valid.
  static const std::vector<SinkEntry> table = {
      {kTypeMpeg, "MPEG", {"MPG", "MPEG", "M2V"}, &createMpeg},
      {kTypeYuv, "YUV", {"Y"}, &createRawYuv},
      {kTypeAvi, "AVI", {"AVI"}, &createAvi},
  };
  return table;
}

// Returns null for an index without a row.
const SinkEntry* findSink(int32_t typeIndex) {
  for (const auto& e : sinkTable())
    if (e.typeIndex == typeIndex) return &e;
  return nullptr;
}

// Case does not matter, but the extension comes without its dot: "m2v" gives kTypeMpeg, ".m2v"
// gives -1.
int32_t outputTypeOfExtension(const std::string& extension) {
  const std::string ext = upper(extension);
  for (const auto& e : sinkTable())
    if (std::find(e.extensions.begin(), e.extensions.end(), ext) != e.extensions.end()) return e.typeIndex;
  if (ext == "MPG" || ext == "MPEG" || ext == "M2V") return kTypeMpeg;
  if (ext == "AVI") return kTypeAvi;
  return -1;
}

}  // namespace cinetra

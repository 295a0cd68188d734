/*
 * Finds the source for a file type, has it read the facts of a file and turns them into display
 * text, or reports the failure through status and texts.
 */
#include "cinetra/app/file_info.h"

#include "cinetra/app/messages.h"
#include "cinetra/io/tables.h"

namespace cinetra::app {

FileInfoResult readFileInfo(int32_t type, const std::string& path, const RawFormat& raw) {
  FileInfoResult r;
  const SourceEntry* entry = findSource(type);
  if (!entry) {
    r.status = -1;
    r.text = kNoFileInfoText;
    return r;
  }
  SourceConfig config;
  config.raw = raw;
  // For raw frames the path itself is the base of the frame file names.
  config.raw.base = type == kTypeYuv ? path : raw.base;
  auto source = entry->create(config);
  r.status = source->readInfo(path, r.info);
  if (r.status != 0) {
    r.text = "File Error";
    r.message = type == kTypeAvi ? "Error reading AVI file" : type == kTypeMpeg ? "Error reading MPEG header" : "";
    return r;
  }
  r.text = fileInfoText(type, r.info);
  return r;
}

}  // namespace cinetra::app

#pragma once
// The frame sources and sinks built in: raw YUV, MPEG and AVI, one row per
// type, looked up by type index or by file name extension.
#include <cstdint>
#include <string>
#include <vector>

#include "cinetra/engine/status.h"
#include "cinetra/run/frame_sink.h"
#include "cinetra/run/frame_source.h"

namespace cinetra {

/// The table of frame sources, one row per input type.
const std::vector<SourceEntry>& sourceTable();
/// Row of a type index, or nullptr.
const SourceEntry* findSource(int32_t typeIndex);
/// Type index selected by a file name extension (compared in upper case), or -1.
int32_t inputTypeOfExtension(const std::string& extension);

/// The table of frame sinks, one row per output type.
const std::vector<SinkEntry>& sinkTable();
const SinkEntry* findSink(int32_t typeIndex);
/// Output type selected by an extension (compared in upper case), or -1.
int32_t outputTypeOfExtension(const std::string& extension);

}  // namespace cinetra

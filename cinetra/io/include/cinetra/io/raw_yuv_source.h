#pragma once
// Raw YUV frame files: frame n of a sequence lies in base + n + ".Y", ".U"
// and ".V", headerless 8-bit samples, rows top to bottom.
#include <cstdint>
#include <string>
#include <utility>

#include "cinetra/engine/status.h"
#include "cinetra/run/frame_source.h"

namespace cinetra {

/// Largest row count or row length of a raw frame.
inline constexpr int32_t kRawMaxDimension = 32000;

/// Rows and columns of the U and V planes in subsampling mode @p uvMode
/// (0 for mode 0). @returns false for a mode outside 0..3.
bool chromaSize(int32_t uvMode, int32_t rows, int32_t cols, int32_t& chromaRows, int32_t& chromaCols);

/// File name of plane @p ext ("Y", "U" or "V") of frame @p n: base + n + "." + ext.
std::string rawFrameName(const std::string& base, int32_t n, const char* ext);

/// Base name proposed for a selected frame file name (no folder): the
/// characters before the first "." or the first digit 1..9 ("0" does not
/// stop it), the whole name if neither occurs, "" for names over 252 characters.
std::string proposeBaseName(const std::string& fileName);

/// Last frame number of the unbroken run of base + n + ".Y" files from
/// @p first (at most @p limit frames are looked at), or first - 1 when the
/// first file is missing.
int32_t probeLastFrame(const std::string& base, int32_t first, int32_t limit = 1000000);

/// The raw YUV frame source.
class RawYuvSource : public FrameSource {
public:
  explicit RawYuvSource(RawFormat format) : m_format(std::move(format)) {}
  int32_t readInfo(const std::string& path, FileInfo& info) override;
  int32_t open(const std::string& path, RunState& state) override;
  int32_t read(FrameVolume& volume, int32_t firstFrame, int32_t count, bool lumaOnly) override;
  int32_t lastFrame() const override { return m_format.last; }
  void close() override {}

private:
  int32_t checkFormat() const;
  RawFormat m_format;
};

}  // namespace cinetra

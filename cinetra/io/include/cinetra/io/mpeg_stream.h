#pragma once
// MPEG-1/MPEG-2 video streams: the elementary stream of a file (demultiplexed
// from a program stream when needed), cut into one unit per coded frame with
// the header fields that decide frame numbers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cinetra/engine/status.h"
#include "cinetra/run/frame_source.h"

struct AVFormatContext;
struct AVPacket;

namespace cinetra::codecs {

/// Largest picture side accepted from a sequence header.
inline constexpr int32_t kMpegMaxSide = 4096;
/// Largest coded frame accepted (bytes); bigger units are treated as corrupt.
inline constexpr size_t kMpegMaxUnit = 64u << 20;

/// One coded frame (a frame picture or a pair of field pictures) with every
/// sequence, GOP and extension header that precedes it.
struct MpegUnit {
  std::vector<uint8_t> bytes;
  int32_t display = 0;        ///< display-order frame number
  int32_t gopBase = 0;        ///< display number of the first frame of its GOP
  int32_t pictureType = 0;    ///< 1 I, 2 P, 3 B, 4 D
  bool gopStart = false;      ///< the unit opens with a GOP header
  bool closedGop = false;
  bool sequenceHeader = false;
};

/// Sequence-level fields seen so far.
struct MpegSequence {
  int32_t width = 0;
  int32_t height = 0;
  int32_t chromaFormat = 1;  ///< 1 4:2:0, 2 4:2:2, 3 4:4:4 (MPEG-1: 1)
  bool mpeg2 = false;
  int32_t matrixCoefficients = 5;
};

/// Reads the units of an MPEG video file in coding order.
class MpegStream {
public:
  MpegStream();
  ~MpegStream();
  MpegStream(const MpegStream&) = delete;
  MpegStream& operator=(const MpegStream&) = delete;

  /// Opens @p path. @returns 0, kMpegOpenFailed, kMpegTransportStream or kMpegBadStartCode.
  int32_t open(const std::string& path);
  /// Next coded frame into @p unit. @returns 1 for a unit, 0 at the end of
  /// the stream, or a negative status (kMpegBadStartCode before any sequence
  /// header, kStatusNoMemory for an oversized unit).
  int32_t next(MpegUnit& unit);
  const MpegSequence& sequence() const { return m_seq; }
  /// The most recent sequence header with its extensions (to restart a decoder).
  const std::vector<uint8_t>& sequenceHeaderBytes() const { return m_seqBytes; }

private:
  bool fill();  // more elementary-stream bytes into m_buf; false at the end
  std::ptrdiff_t findStartCode(size_t from);  // index of the next 00 00 01 at or after from; -1 end, -2 oversized
  void parseHeader(const uint8_t* p, size_t n, MpegUnit& unit, int32_t& pictureStructure);

  struct FileCloser {
    void operator()(std::FILE* f) const {
      if (f) std::fclose(f);
    }
  };
  std::unique_ptr<std::FILE, FileCloser> m_file;  // elementary stream
  AVFormatContext* m_format = nullptr;             // program stream
  AVPacket* m_packet = nullptr;
  int m_videoIndex = -1;
  bool m_eof = false;
  std::vector<uint8_t> m_buf;
  size_t m_pos = 0;  // start of unparsed bytes in m_buf
  MpegSequence m_seq;
  std::vector<uint8_t> m_seqBytes;
  bool m_haveSequence = false;
  int32_t m_base = 0;      // display number of the current GOP's first frame
  int32_t m_maxTr = -1;    // largest temporal reference in the current GOP
  bool m_firstGop = true;
};

/// The scan of the file information: frames, width, height, N and M.
/// @returns 0 or a status of MpegStream.
int32_t scanMpeg(const std::string& path, FileInfo& info, MpegSequence* sequence = nullptr);

}  // namespace cinetra::codecs

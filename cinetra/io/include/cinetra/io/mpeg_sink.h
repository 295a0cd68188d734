#pragma once
// The MPEG sink: one MPEG-2 video elementary stream written chunk by chunk
// with libavcodec's mpeg2video encoder.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cinetra/engine/status.h"
#include "cinetra/run/frame_sink.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace cinetra::codecs {

/// Writes the frames of a cast as one MPEG-2 video elementary stream: GOP
/// length N and I/P distance M of the run (12 and 3 unless an MPEG source set
/// others), 4:3, 25 frames per second, constant bit rate with a 112-unit VBV
/// buffer (bit rate 0: constant quality at a fixed quantiser), Main profile
/// at Main level, progressive. A 4:4:4 source is written
/// as 4:2:2 (4:2:2 profile), a luminance-only source with neutral chroma.
class MpegSink : public FrameSink {
public:
  explicit MpegSink(int32_t bitRate) : m_bitRate(bitRate) {}
  ~MpegSink() override;
  int32_t open(const std::string& path, RunState& state) override;
  int32_t write(const FrameVolume& volume, const RunState& state) override;
  void close() override;

  /// Chroma format written (1 4:2:0, 2 4:2:2), known after open.
  int32_t writtenChroma() const { return m_chroma; }

private:
  int32_t start(const RunState& state);
  int32_t drain();
  int32_t finish();

  struct FileCloser {
    void operator()(std::FILE* f) const {
      if (f) std::fclose(f);
    }
  };
  int32_t m_bitRate;
  std::string m_path;
  std::unique_ptr<std::FILE, FileCloser> m_file;
  AVCodecContext* m_ctx = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  int32_t m_n = 12, m_m = 3;
  int32_t m_sourceChroma = 1;
  int32_t m_chroma = 1;
  int64_t m_pts = 0;
  bool m_finished = false;
  bool m_wroteSequence = false;
};

}  // namespace cinetra::codecs

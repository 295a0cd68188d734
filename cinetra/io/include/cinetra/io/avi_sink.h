#pragma once
// The AVI sink: marked frames as 24-bit BGR pictures in an AVI file, stored
// uncompressed or through one of a few libavcodec encoders.
#include <cstdint>
#include <string>
#include <vector>

#include "cinetra/engine/status.h"
#include "cinetra/run/frame_sink.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace cinetra::codecs {

using ::cinetra::AviCodec;

/// Codec by its command-line name ("rawvideo", "mjpeg", "ffv1", "mpeg4");
/// false for any other name.
bool aviCodecByName(const std::string& name, AviCodec& codec);

/// Writes the frames of a cast as the video stream of an AVI file at 15
/// frames per second, every frame a key frame, in chunks of 12. Frames are
/// turned into 24-bit BGR (R = Y + 1.402 (V-128), G = Y - 0.34414 (U-128) -
/// 0.71414 (V-128), B = Y + 1.772 (U-128), rounded and limited to 0..255;
/// U and V of a luminance-only volume count as 128), then handed to the codec:
/// rawvideo stores them uncompressed, ffv1 losslessly, mjpeg and mpeg4 at
/// their finest quantiser.
class AviSink : public FrameSink {
public:
  explicit AviSink(AviCodec codec) : m_codec(codec) {}
  ~AviSink() override;
  int32_t open(const std::string& path, RunState& state) override;
  int32_t write(const FrameVolume& volume, const RunState& state) override;
  void close() override;

private:
  int32_t drain();
  void release();
  void markBottomUp();

  AviCodec m_codec;
  std::string m_path;
  AVFormatContext* m_format = nullptr;
  AVCodecContext* m_ctx = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  SwsContext* m_sws = nullptr;
  int32_t m_rows = 0, m_cols = 0;
  int64_t m_pts = 0;
  bool m_headerWritten = false;
  std::vector<uint8_t> m_bgr;
};

}  // namespace cinetra::codecs

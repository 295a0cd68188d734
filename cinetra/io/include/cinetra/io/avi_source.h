#pragma once
// The AVI frame source: the first video stream of an AVI file, decoded with
// libavformat/libavcodec into 24-bit colour or 8-bit grey frames.
#include <cstdint>
#include <string>
#include <vector>

#include "cinetra/engine/status.h"
#include "cinetra/run/frame_source.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace cinetra::codecs {

/// Largest picture side accepted from an AVI header.
inline constexpr int32_t kAviMaxSide = 4096;

/// The AVI frame source. Sources of more than 8 bits a pixel are delivered
/// through 24-bit BGR and the JFIF conversion (chroma 4:2:0 from the pixel at
/// even row and column); 8-bit sources are grey (Y = the luminance of the
/// palette entry, which is the index itself for a grey ramp; U = V = 128).
/// Frames are decoded forward; a read behind the decoder restarts the file.
/// The last frame decoded is kept, so chunks that overlap by one frame do not
/// decode it twice.
class AviSource : public FrameSource {
public:
  AviSource();
  ~AviSource() override;
  int32_t readInfo(const std::string& path, FileInfo& info) override;
  int32_t open(const std::string& path, RunState& state) override;
  int32_t read(FrameVolume& volume, int32_t firstFrame, int32_t count, bool lumaOnly) override;
  int32_t lastFrame() const override { return m_info.lastFrame; }
  void close() override;

  /// 2 for colour sources, 1 for 8-bit (grey) sources; valid after open.
  int32_t depthMode() const { return m_depthMode; }

private:
  int32_t openFile(const std::string& path, FileInfo& info);
  int32_t startDecoder();
  int32_t nextFrame();  // 1 a frame converted into m_pixels, 0 end, <0 status
  void store(FrameVolume& volume, int32_t slot, bool lumaOnly) const;
  void endDecoder();

  std::string m_path;
  FileInfo m_info;
  int32_t m_depthMode = 2;
  AVFormatContext* m_format = nullptr;
  AVCodecContext* m_ctx = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  SwsContext* m_sws = nullptr;
  int m_stream = -1;
  bool m_flushed = false;
  int32_t m_next = 0;     // number of the frame the decoder delivers next
  int32_t m_current = -1; // number of the frame in m_pixels
  // The current frame: BGR (3 bytes a pixel) or grey (1 byte a pixel), top row first.
  std::vector<uint8_t> m_pixels;
};

}  // namespace cinetra::codecs

#pragma once
// The MPEG frame source: decodes MPEG-1/MPEG-2 video with libavcodec and
// hands frames over by display-order number.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cinetra/io/mpeg_stream.h"
#include "cinetra/run/frame_source.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace cinetra::codecs {

/// Run values of an MPEG input: N and M when both are at least 1 and N is a
/// multiple of M, else 12 and 3.
void runGop(const FileInfo& info, int32_t& n, int32_t& m);

/// The MPEG frame source. Casting reads (lumaOnly false) deliver frames
/// through the RGB picture of the player (chroma upsampled with the
/// interpolation filters, the sequence's matrix, then the JFIF conversion to
/// 4:2:0); detection reads (lumaOnly true) copy the decoded Y plane.
/// Frames are decoded strictly forward; the last frame of a read is kept so a
/// following read that starts with it does not decode it again. A read that
/// starts behind the decoder restarts the stream and skips whole GOPs before
/// the wanted frame by their headers only.
class MpegSource : public FrameSource {
public:
  MpegSource();
  explicit MpegSource(const MpegDecoding& decoding);
  ~MpegSource() override;
  int32_t readInfo(const std::string& path, FileInfo& info) override;
  int32_t open(const std::string& path, RunState& state) override;
  int32_t read(FrameVolume& volume, int32_t firstFrame, int32_t count, bool lumaOnly) override;
  int32_t lastFrame() const override { return m_info.lastFrame; }
  void close() override;

  /// Frames of the stream that came out damaged (concealed by the decoder,
  /// or never delivered and replaced by the frame before) since open.
  int32_t damagedFrames() const override { return static_cast<int32_t>(m_damaged.size()); }

  /// Pictures handed to the decoder since open (for tests of GOP skipping).
  int64_t picturesDecoded() const { return m_picturesSent; }

private:
  int32_t restart(int32_t target);
  int32_t sendUnit(MpegUnit& unit);
  int32_t nextFrame();  // 1 a frame in m_frame, 0 end, <0 status
  int32_t store(FrameVolume& volume, int32_t slot, bool lumaOnly);
  void endDecoder();
  void markDamaged(int32_t frame);

  std::string m_path;
  MpegDecoding m_decoding;
  FileInfo m_info;
  MpegSequence m_seq;
  std::unique_ptr<MpegStream> m_stream;
  AVCodecContext* m_ctx = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  bool m_flushed = false;
  bool m_needSequence = false;
  std::vector<MpegUnit> m_queue;  // units decided to be decoded, not yet sent
  int32_t m_next = 0;             // display number the decoder delivers next
  int64_t m_picturesSent = 0;
  // The last frame of the previous read, as stored into its slot.
  int32_t m_cacheNumber = -1;
  bool m_cacheLuma = false;
  std::vector<uint8_t> m_cache[3];
  // Chroma upsampling scratch: the vertically doubled 4:2:0 planes, one
  // widened row of each, and a row with its edges repeated.
  std::vector<uint8_t> m_uVert, m_vVert, m_u444, m_v444, m_pad;
  std::vector<uint8_t> m_ties;  // samples of a row whose Y sits on an exact tie
  std::set<int32_t> m_damaged;                  // frame numbers, counted once however often read
};

}  // namespace cinetra::codecs

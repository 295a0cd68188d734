/*
 * Decodes the first video stream of an AVI file with FFmpeg and copies numbered frames into a
 * FrameVolume as Y or Y, U and V planes. open() must succeed before read(), which pulls pictures
 * through nextFrame() into one shared BGR buffer and lets store() convert it. Frame numbers come
 * from counting decoded pictures, not from timestamps. The decoder only runs forward, so a request
 * for an earlier frame reopens the file and decodes from the start.
 */
#include "cinetra/io/avi_source.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace cinetra::codecs {
namespace {

void quietLibraries() {
  // The variable only has to exist: any value, even an empty one, keeps FFmpeg's messages. The log
  // level is global to the process.
  if (!std::getenv("CINETRA_FFMPEG_LOG")) av_log_set_level(AV_LOG_QUIET);
}

// JFIF full-range conversion of one BGR pixel.
inline uint8_t lumaOf(int32_t r, int32_t g, int32_t b) {
  // The weights add up to 1, so the result stays in 0..255 without a clamp. Pure red gives 76.245
  // + 0.5, floored to 76.
  return static_cast<uint8_t>(std::floor(0.299 * r + 0.587 * g + 0.114 * b + 0.5));
}
inline uint8_t chromaU(int32_t r, int32_t g, int32_t b) {
  // The half in (b + 1) * 0.5 does the rounding, and floor keeps it right for negative values,
  // where a plain cast would round towards zero. Pure blue gives 128 + 128 = 256, hence the clamp
  // to 255.
  const int32_t u = static_cast<int32_t>(std::floor((b + 1) * 0.5 - (0.33126 * g + 0.16874 * r))) + 128;
  return static_cast<uint8_t>(u > 255 ? 255 : u < 0 ? 0 : u);
}
inline uint8_t chromaV(int32_t r, int32_t g, int32_t b) {
  const int32_t v = static_cast<int32_t>(std::floor(0.5 * r - 0.41869 * g - 0.08131 * b + 0.5)) + 128;
  return static_cast<uint8_t>(v > 255 ? 255 : v < 0 ? 0 : v);
}

}  // namespace

AviSource::AviSource() = default;
AviSource::~AviSource() { close(); }

int32_t AviSource::openFile(const std::string& path, FileInfo& info) {
  // Drops the previous session first, because avformat_open_input() allocates a new context only
  // when m_format is null.
  endDecoder();
  quietLibraries();
  const AVInputFormat* avi = av_find_input_format("avi");
  if (!avi || avformat_open_input(&m_format, path.c_str(), avi, nullptr) < 0) return kAviNoVideoStream;
  m_stream = -1;
  for (unsigned i = 0; i < m_format->nb_streams; ++i) {
    if (m_format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      m_stream = static_cast<int>(i);
      break;
    }
  }
  if (m_stream < 0) return kAviNoVideoStream;
  const AVStream* st = m_format->streams[m_stream];
  const AVCodecParameters* par = st->codecpar;
  // The frame count is checked before it is narrowed to 32 bits. Zero passes: lastFrame becomes -1
  // and read() then refuses any count above 0.
  if (par->width < 1 || par->height < 1 || par->width > kAviMaxSide || par->height > kAviMaxSide ||
      st->nb_frames < 0 || st->nb_frames > INT32_MAX)
    return kAviBadFormat;
  info = FileInfo();
  info.frames = static_cast<int32_t>(st->nb_frames);
  info.firstFrame = 0;
  info.lastFrame = info.frames - 1;
  info.width = par->width;
  info.height = par->height;
  info.gopLength = 12;
  // A distance of 0 fails the test in runGop(), which then falls back to 12 and 3.
  info.ipDistance = 0;
  const bool eightBit = par->bits_per_coded_sample == 8 || par->format == AV_PIX_FMT_PAL8 ||
                        par->format == AV_PIX_FMT_GRAY8;
  // Mode 1 makes store() write neutral chroma. A depth of 8 gives 1 and a depth of 24 gives 2;
  // palette pictures of 8 bits count as grey too.
  m_depthMode = par->bits_per_coded_sample > 8 || !eightBit ? 2 : 1;
  return 0;
}

// Works on the object's own handles, so it also ends a session in progress; read() then fails
// until open() is called again.
int32_t AviSource::readInfo(const std::string& path, FileInfo& info) {
  const int32_t status = openFile(path, info);
  endDecoder();
  return status;
}

int32_t AviSource::open(const std::string& path, RunState& state) {
  close();
  m_path = path;
  int32_t status = openFile(path, m_info);
  if (status != 0) return status;
  if (state.cols != m_info.width || state.rows != m_info.height) return kCodeReadError;
  status = startDecoder();
  if (status != 0) return status;
  // Grey sources deliver neutral chroma, so every source gives 4:2:0.
  state.chromaFormat = 1;
  return 0;
}

// Needs m_format and m_stream from openFile() and the size in m_info. On failure, what was
// allocated stays in the members for endDecoder() to free.
int32_t AviSource::startDecoder() {
  const AVCodecParameters* par = m_format->streams[m_stream]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return kCodeReadError;
  m_ctx = avcodec_alloc_context3(codec);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_ctx || !m_frame || !m_packet) return kCodeNoMemory;
  if (avcodec_parameters_to_context(m_ctx, par) < 0) return kCodeNoMemory;
  m_ctx->thread_count = 1;
  if (avcodec_open2(m_ctx, codec, nullptr) < 0) return kCodeReadError;
  try {
    m_pixels.assign(static_cast<size_t>(m_info.width) * m_info.height * 3, 0);
  } catch (const std::bad_alloc&) {
    return kCodeNoMemory;
  }
  m_flushed = false;
  m_next = 0;
  m_current = -1;
  return 0;
}

// Each free call accepts null and clears its pointer, so repeated calls do no harm. m_pixels is
// kept here and refilled by startDecoder().
void AviSource::endDecoder() {
  sws_freeContext(m_sws);
  m_sws = nullptr;
  avcodec_free_context(&m_ctx);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
  avformat_close_input(&m_format);
  m_stream = -1;
  m_flushed = false;
  m_next = 0;
  m_current = -1;
}

void AviSource::close() {
  endDecoder();
  // Swapping with an empty vector releases the memory, which clear() would keep.
  std::vector<uint8_t>().swap(m_pixels);
}

// Returns 1 with the next picture in m_pixels, 0 at the end of the stream, or an error code.
// Packets are fed only when the decoder asks for more.
int32_t AviSource::nextFrame() {
  for (;;) {
    const int rc = avcodec_receive_frame(m_ctx, m_frame);
    if (rc == 0) {
      if (m_frame->width != m_info.width || m_frame->height != m_info.height) return kCodeReadError;
      m_sws = sws_getCachedContext(m_sws, m_frame->width, m_frame->height, static_cast<AVPixelFormat>(m_frame->format),
                                   m_info.width, m_info.height, AV_PIX_FMT_BGR24,
                                   SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
      if (!m_sws) return kCodeReadError;
      uint8_t* dst[4] = {m_pixels.data(), nullptr, nullptr, nullptr};
      int dstStride[4] = {m_info.width * 3, 0, 0, 0};
      const int rows = sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, m_frame->height, dst, dstStride);
      av_frame_unref(m_frame);
      if (rows != m_info.height) return kCodeReadError;
      // After the first picture m_current is 0 and m_next is 1.
      m_current = m_next++;
      return 1;
    }
    if (rc == AVERROR_EOF) return 0;
    if (rc != AVERROR(EAGAIN)) return kCodeReadError;
    if (m_flushed) return 0;
    const int rd = av_read_frame(m_format, m_packet);
    if (rd < 0) {
      m_flushed = true;
      // A null packet puts the decoder into draining mode, so the pictures it still holds come out
      // before the end is reported.
      if (avcodec_send_packet(m_ctx, nullptr) < 0) return 0;
      continue;
    }
    if (m_packet->stream_index != m_stream) {
      av_packet_unref(m_packet);
      continue;
    }
    const int sent = avcodec_send_packet(m_ctx, m_packet);
    av_packet_unref(m_packet);
    // A damaged frame is a missing frame, not a shifted sequence.
    if (sent < 0 && sent != AVERROR(EAGAIN)) return kCodeReadError;
  }
}

void AviSource::store(FrameVolume& volume, int32_t slot, bool lumaOnly) const {
  const int32_t rows = m_info.height, cols = m_info.width;
  uint8_t* y = volume.frame(FrameVolume::kY, slot);
  uint8_t* u = lumaOnly ? nullptr : volume.frame(FrameVolume::kU, slot);
  uint8_t* v = lumaOnly ? nullptr : volume.frame(FrameVolume::kV, slot);
  const size_t stride = static_cast<size_t>(volume.cols());
  const bool grey = m_depthMode == 1;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* p = m_pixels.data() + static_cast<size_t>(r) * cols * 3;
    for (int32_t c = 0; c < cols; ++c, p += 3) {
      const int32_t b = p[0], g = p[1], rr = p[2];
      if (y) y[r * stride + c] = lumaOf(rr, g, b);
      // Chroma 4:2:0 from the pixel at even row and even column.
      if (u && v && (r % 2) == 0 && (c % 2) == 0) {
        // Chroma rows lie a full luma width apart. With 352 columns, pixel (2, 4) goes to 1 * 352
        // + 2 = 354.
        const size_t at = static_cast<size_t>(r / 2) * stride + static_cast<size_t>(c / 2);
        u[at] = grey ? 128 : chromaU(rr, g, b);
        v[at] = grey ? 128 : chromaV(rr, g, b);
      }
    }
  }
}

int32_t AviSource::read(FrameVolume& volume, int32_t firstFrame, int32_t count, bool lumaOnly) {
  if (!m_format || !m_ctx) return kCodeReadError;
  if (volume.rows() != m_info.height || volume.cols() != m_info.width || count < 0 || count > volume.frames())
    return kCodeReadError;
  // Subtracting avoids the overflow that firstFrame + count could cause. With 100 frames and a
  // count of 10, the last valid start is 90.
  if (firstFrame < 0 || count > m_info.frames || firstFrame > m_info.frames - count) return kCodeReadError;
  for (int32_t j = 0; j < count; ++j) {
    const int32_t wanted = firstFrame + j;
    // With frame 7 in m_pixels, a request for 7 reuses it, 12 decodes forward and 5 reopens the
    // file.
    if (wanted < m_current || (wanted != m_current && wanted < m_next)) {
      // Behind the decoder: start the file again.
      const std::string path = m_path;
      // A local FileInfo leaves m_info as open() set it, so the checks above still hold for the
      // rest of the loop.
      FileInfo info;
      int32_t status = openFile(path, info);
      if (status == 0) status = startDecoder();
      if (status != 0) return status == kCodeNoMemory ? status : kCodeReadError;
    }
    while (m_current != wanted) {
      const int32_t status = nextFrame();
      if (status < 0) return status;
      if (status == 0) return kCodeReadError;  // the file ends before the frame
    }
    store(volume, j, lumaOnly);
  }
  return 0;
}

}  // namespace cinetra::codecs

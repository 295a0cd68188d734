/*
 * Turns planar Y, U, V frames into BGR pictures, encodes them and muxes the packets into an AVI
 * file. open() builds the muxer, encoder, picture and converter. write() then takes each frame
 * through m_bgr, swscale and the encoder, and drain() moves finished packets to the file. close()
 * flushes the encoder, writes the trailer and frees everything. A failed open() leaves what it has
 * built to the next release(), and m_headerWritten records whether a trailer is due.
 */
#include "cinetra/io/avi_sink.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "cinetra/io/avi_source.h"

namespace cinetra::codecs {
namespace {

// Rounds halves up and limits before the cast, because converting an out-of-range double to
// uint8_t is undefined: 254.5 gives 255, -0.6 gives 0.
inline uint8_t limit(double x) {
  const double f = std::floor(x + 0.5);
  return static_cast<uint8_t>(f <= 0 ? 0 : f >= 255 ? 255 : f);
}

}  // namespace

bool aviCodecByName(const std::string& name, AviCodec& codec) {
  if (name == "rawvideo") codec = AviCodec::kRawVideo;
  else if (name == "mjpeg") codec = AviCodec::kMjpeg;
  else if (name == "ffv1") codec = AviCodec::kFfv1;
  else if (name == "mpeg4") codec = AviCodec::kMpeg4;
  else return false;
  return true;
}

AviSink::~AviSink() { close(); }

// Works from any stage of open(), since the libav free calls accept null. The output handle lives
// in m_format->pb, so it is closed before the context goes. The swap gives the buffer's memory
// back, which clear() would not.
void AviSink::release() {
  sws_freeContext(m_sws);
  m_sws = nullptr;
  avcodec_free_context(&m_ctx);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
  if (m_format) {
    if (m_format->pb) avio_closep(&m_format->pb);
    avformat_free_context(m_format);
    m_format = nullptr;
  }
  m_headerWritten = false;
  std::vector<uint8_t>().swap(m_bgr);
}

int32_t AviSink::open(const std::string& path, RunState& state) {
  release();
  m_path = path;
  if (!std::getenv("CINETRA_FFMPEG_LOG")) av_log_set_level(AV_LOG_QUIET);
  // The chunk length goes back to the caller through the run state; write() later reads its frame
  // count from the same field.
  state.chunkLength = 12;
  m_rows = state.rows;
  m_cols = state.cols;
  m_pts = 0;
  if (m_rows < 1 || m_cols < 1 || m_rows > kAviMaxSide || m_cols > kAviMaxSide) return kCodeSaveError;
  if (avformat_alloc_output_context2(&m_format, nullptr, "avi", path.c_str()) < 0 || !m_format) return kCodeNoMemory;
  if (avio_open(&m_format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return kAviCreateFailed;

  AVCodecID id = AV_CODEC_ID_RAWVIDEO;
  AVPixelFormat pix = AV_PIX_FMT_BGR24;
  // BGR24 and BGR0 keep every colour sample, while the two 4:2:0 formats halve chroma in both
  // directions before encoding.
  switch (m_codec) {
    case AviCodec::kRawVideo: break;
    case AviCodec::kMjpeg: id = AV_CODEC_ID_MJPEG; pix = AV_PIX_FMT_YUVJ420P; break;
    case AviCodec::kFfv1: id = AV_CODEC_ID_FFV1; pix = AV_PIX_FMT_BGR0; break;
    case AviCodec::kMpeg4: id = AV_CODEC_ID_MPEG4; pix = AV_PIX_FMT_YUV420P; break;
  }
  const AVCodec* codec = avcodec_find_encoder(id);
  if (!codec) return kCodeSaveError;
  AVStream* st = avformat_new_stream(m_format, nullptr);
  m_ctx = avcodec_alloc_context3(codec);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!st || !m_ctx || !m_frame || !m_packet) return kCodeNoMemory;
  AVCodecContext* c = m_ctx;
  c->width = m_cols;
  c->height = m_rows;
  c->pix_fmt = pix;
  // One tick is one frame, so m_pts can simply count pictures.
  c->time_base = AVRational{1, 15};
  c->framerate = AVRational{15, 1};
  c->gop_size = 1;  // every frame a key frame
  c->max_b_frames = 0;
  c->thread_count = 1;
  if (m_codec == AviCodec::kMjpeg || m_codec == AviCodec::kMpeg4) {
    // Finest quantiser: the mark must survive the compression.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    // global_quality is in lambda units, hence the factor; equal qmin and qmax pin the quantiser
    // at 2.
    c->global_quality = FF_QP2LAMBDA * 2;
    c->qmin = c->qmax = 2;
    if (m_codec == AviCodec::kMjpeg) c->color_range = AVCOL_RANGE_JPEG;
  }
  // Must precede avcodec_open2, where the encoder decides whether its headers go into extradata,
  // which the next call copies to the stream.
  if (m_format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c, codec, nullptr) < 0) return kCodeSaveError;
  if (avcodec_parameters_from_context(st->codecpar, c) < 0) return kCodeSaveError;
  st->time_base = c->time_base;
  st->avg_frame_rate = c->framerate;
  if (avformat_write_header(m_format, nullptr) < 0) return kCodeSaveError;
  m_headerWritten = true;
  m_frame->format = pix;
  m_frame->width = m_cols;
  m_frame->height = m_rows;
  if (av_frame_get_buffer(m_frame, 0) < 0) return kCodeNoMemory;
  // Both sizes are equal, so this converts the pixel format only.
  m_sws = sws_getContext(m_cols, m_rows, AV_PIX_FMT_BGR24, m_cols, m_rows, pix,
                         SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  if (!m_sws) return kCodeSaveError;
  try {
    m_bgr.assign(static_cast<size_t>(m_rows) * m_cols * 3, 0);
  } catch (const std::bad_alloc&) {
    return kCodeNoMemory;
  }
  return 0;
}

int32_t AviSink::drain() {
  for (;;) {
    const int rc = avcodec_receive_packet(m_ctx, m_packet);
    // EAGAIN means the encoder wants another frame and EOF that the flush is complete; both end
    // the loop normally.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
    if (rc < 0) return kCodeSaveError;
    m_packet->stream_index = 0;
    m_packet->flags |= AV_PKT_FLAG_KEY;
    // The muxer may replace the stream's time base when it writes the header, so timestamps are
    // converted from the encoder's 1/15.
    av_packet_rescale_ts(m_packet, m_ctx->time_base, m_format->streams[0]->time_base);
    const int wr = av_interleaved_write_frame(m_format, m_packet);
    av_packet_unref(m_packet);
    if (wr < 0) return kCodeSaveError;
  }
}

int32_t AviSink::write(const FrameVolume& volume, const RunState& state) {
  if (!m_headerWritten || !m_sws) return kCodeSaveError;
  if (volume.rows() != m_rows || volume.cols() != m_cols) return kCodeSaveError;
  // The count may be below 12 for a short chunk, and 0 writes nothing.
  const int32_t count = state.chunkLength;
  if (count < 0 || count > volume.frames()) return kCodeSaveError;
  const size_t stride = static_cast<size_t>(m_cols);
  // Chroma at the layout the source delivered (4:2:0 from the coded
  // sources; a raw source may also give 4:2:2 or 4:4:4, or none).
  const int32_t chroma = state.chromaFormat;
  // The pixel at row 5, column 7 takes chroma from (2, 3) in 4:2:0, (5, 3) in 4:2:2 and (5, 7) in
  // 4:4:4.
  auto chromaRow = [chroma](int32_t r) { return chroma == 1 ? r / 2 : r; };
  auto chromaCol = [chroma](int32_t c) { return chroma == 3 ? c : c / 2; };
  for (int32_t j = 0; j < count; ++j) {
    const uint8_t* y = volume.frame(FrameVolume::kY, j);
    const uint8_t* u = chroma >= 1 && chroma <= 3 ? volume.frame(FrameVolume::kU, j) : nullptr;
    const uint8_t* v = u ? volume.frame(FrameVolume::kV, j) : nullptr;
    if (!y) return kCodeSaveError;
    for (int32_t r = 0; r < m_rows; ++r) {
      // Uncompressed frames are stored bottom row first (see close()).
      const int32_t at = m_codec == AviCodec::kRawVideo ? m_rows - 1 - r : r;
      uint8_t* p = m_bgr.data() + static_cast<size_t>(at) * m_cols * 3;
      for (int32_t c = 0; c < m_cols; ++c, p += 3) {
        const double yy = y[r * stride + c];
        // Chroma rows lie a full luminance width apart, even when only half of each is used.
        const size_t chromaAt = static_cast<size_t>(chromaRow(r)) * stride + static_cast<size_t>(chromaCol(c));
        const double uu = u ? u[chromaAt] - 128.0 : 0.0, vv = v ? v[chromaAt] - 128.0 : 0.0;
        // Bytes run B, G, R. Y 100, U 128, V 228 gives R 240, G 29, B 100.
        p[2] = limit(yy + 1.402 * vv);
        p[1] = limit(yy - 0.34414 * uu - 0.71414 * vv);
        p[0] = limit(yy + 1.772 * uu);
      }
    }
    // The encoder may still hold the previous picture's buffer; this gives the frame its own copy
    // in that case.
    if (av_frame_make_writable(m_frame) < 0) return kCodeNoMemory;
    const uint8_t* src[4] = {m_bgr.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {m_cols * 3, 0, 0, 0};
    if (sws_scale(m_sws, src, srcStride, 0, m_rows, m_frame->data, m_frame->linesize) != m_rows)
      return kCodeSaveError;
    // Runs on across chunks, so timestamps keep rising over the whole file.
    m_frame->pts = m_pts++;
    if (avcodec_send_frame(m_ctx, m_frame) < 0) return kCodeSaveError;
    const int32_t status = drain();
    if (status != 0) return status;
  }
  return 0;
}

void AviSink::close() {
  // Read before release(), which clears both values.
  const bool finished = m_headerWritten && m_ctx;
  if (finished) {
    // A null frame starts the flush; the packets still held must be written before the trailer.
    if (avcodec_send_frame(m_ctx, nullptr) >= 0) drain();
    av_write_trailer(m_format);
  }
  release();
  // Comes after release(), because the file is reopened by path and must be closed first.
  if (finished && m_codec == AviCodec::kRawVideo) markBottomUp();
}

// libavformat describes uncompressed RGB as a top-down picture (negative
// height); the frames were written bottom row first, so the format gets
// the usual positive height of a bottom-up picture.
void AviSink::markBottomUp() {
  std::FILE* f = std::fopen(m_path.c_str(), "r+b");
  if (!f) return;
  uint8_t head[4096];
  const size_t n = std::fread(head, 1, sizeof head, f);
  // The bound keeps all four height bytes inside the part of head that was read.
  for (size_t i = 0; i + 24 <= n; ++i) {
    if (std::memcmp(head + i, "strf", 4) != 0) continue;
    const size_t h = i + 16;  // chunk header (8), biSize (4), biWidth (4)
    const int32_t height = static_cast<int32_t>(uint32_t{head[h]} | uint32_t{head[h + 1]} << 8 |
                                                uint32_t{head[h + 2]} << 16 | uint32_t{head[h + 3]} << 24);
    // Only the exact negative height is replaced; any other value stays. For 288 rows, -288
    // becomes the little-endian bytes 32, 1, 0, 0.
    if (height == -m_rows) {
      const uint32_t up = static_cast<uint32_t>(m_rows);
      const uint8_t bytes[4] = {static_cast<uint8_t>(up), static_cast<uint8_t>(up >> 8), static_cast<uint8_t>(up >> 16),
                                static_cast<uint8_t>(up >> 24)};
      // The seek is also what stdio requires between reading and writing one stream.
      if (std::fseek(f, static_cast<long>(h), SEEK_SET) == 0) std::fwrite(bytes, 1, 4, f);
    }
    break;
  }
  std::fclose(f);
}

}  // namespace cinetra::codecs

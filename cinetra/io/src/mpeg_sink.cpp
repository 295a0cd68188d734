#include "cinetra/io/mpeg_sink.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
}

#include "cinetra/io/mpeg_stream.h"

namespace cinetra::codecs {
namespace {

constexpr int32_t kVbvUnits = 112;
// Quantiser scale of a constant-quality encoding (bit rate 0).
constexpr int kConstantQuality = 3;
constexpr uint8_t kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};

}  // namespace

MpegSink::~MpegSink() { close(); }

int32_t MpegSink::open(const std::string& path, RunState& state) {
  close();
  if (!std::getenv("CINETRA_FFMPEG_LOG")) av_log_set_level(AV_LOG_QUIET);
  m_path = path;
  m_n = state.gopLength;
  m_m = state.ipDistance;
  if (m_n < 1 || m_m < 1) return kMpegNoGop;
  if (m_n % m_m != 0) return kMpegGopNotMultiple;
  m_sourceChroma = state.chromaFormat;
  m_chroma = state.chromaFormat == 2 || state.chromaFormat == 3 ? 2 : 1;
  state.chunkLength = m_n;
  m_finished = false;
  m_pts = 0;
  m_wroteSequence = false;
  return 0;
}

int32_t MpegSink::start(const RunState& state) {
  // Odd sizes are fine: the coded picture is padded to whole macroblocks and
  // the sequence header carries the true size.
  if (state.cols < 16 || state.rows < 16 || state.cols > kMpegMaxSide || state.rows > kMpegMaxSide)
    return kMpegBadRange;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  if (!codec) return kMpegOpenFailed;
  m_ctx = avcodec_alloc_context3(codec);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_ctx || !m_frame || !m_packet) return kStatusNoMemory;
  AVCodecContext* c = m_ctx;
  c->width = state.cols;
  c->height = state.rows;
  c->pix_fmt = m_chroma == 2 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{1, 25};
  c->framerate = AVRational{25, 1};
  // Display aspect 4:3 whatever the picture size.
  av_reduce(&c->sample_aspect_ratio.num, &c->sample_aspect_ratio.den, 4LL * state.rows, 3LL * state.cols, 65535);
  c->gop_size = m_n + m_m;  // the I pictures are placed by write()
  c->max_b_frames = m_m - 1;
  if (m_bitRate > 0) {
    c->bit_rate = m_bitRate;
    // No minimum rate: constant-rate stuffing fails outright on small
    // pictures at high rates; the maximum rate and VBV buffer still bound it.
    c->rc_max_rate = m_bitRate;
    c->rc_buffer_size = kVbvUnits * 16384;
    c->rc_initial_buffer_occupancy = c->rc_buffer_size * 3 / 4;
  } else {
    // Bit rate 0: constant quality, every picture at one fine quantiser.
    // With no rate there is no buffer model either: the sequence header
    // carries the variable-rate marker.
    c->bit_rate = 0;
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * kConstantQuality;
  }
  c->qmax = 28;  // the non-linear quantiser scale tops out there
  c->profile = m_chroma == 2 ? FF_PROFILE_MPEG2_422 : FF_PROFILE_MPEG2_MAIN;
  c->level = m_chroma == 2 ? 5 : 8;  // 4:2:2 at Main level, else Main at Main
  c->color_primaries = AVCOL_PRI_BT470BG;
  c->color_trc = AVCOL_TRC_GAMMA28;
  c->colorspace = AVCOL_SPC_BT470BG;
  c->field_order = AV_FIELD_PROGRESSIVE;
  c->thread_count = 1;
  // GOPs of exactly N pictures: the encoder shortens closed GOPs that end
  // in B pictures, so the GOPs stay open.
  av_opt_set(c->priv_data, "mpv_flags", "+strict_gop", 0);
  // Extra I pictures at scene cuts would break the GOP length.
  av_opt_set_int(c, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);
  av_opt_set_int(c->priv_data, "intra_vlc", 1, 0);
  av_opt_set_int(c->priv_data, "non_linear_quant", 1, 0);
  av_opt_set(c->priv_data, "video_format", "pal", 0);
  av_opt_set_int(c->priv_data, "seq_disp_ext", 1, 0);
  if (avcodec_open2(c, codec, nullptr) < 0) return kMpegOpenFailed;
  m_frame->format = c->pix_fmt;
  m_frame->width = c->width;
  m_frame->height = c->height;
  if (av_frame_get_buffer(m_frame, 0) < 0) return kStatusNoMemory;
  m_file.reset(std::fopen(m_path.c_str(), "wb"));
  if (!m_file) return kMpegOpenFailed;
  return 0;
}

int32_t MpegSink::drain() {
  for (;;) {
    const int rc = avcodec_receive_packet(m_ctx, m_packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
    if (rc < 0) return kMpegDecodeFailed;
    const uint8_t* data = m_packet->data;
    const size_t size = static_cast<size_t>(m_packet->size);
    // The encoder repeats the sequence header (and its extensions) before
    // every GOP; the stream carries it once, at its start.
    size_t cutFrom = size, cutTo = size;
    for (size_t i = 0; i + 3 < size; ++i) {
      if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
      const uint8_t code = data[i + 3];
      if (code == 0xB3 && cutFrom == size) {
        if (!m_wroteSequence) {
          m_wroteSequence = true;
          break;
        }
        cutFrom = i;
      } else if (cutFrom != size && code != 0xB3 && code != 0xB5) {
        cutTo = i;
        break;
      }
      if (cutFrom == size && code != 0xB3) break;  // headers only lead a packet
    }
    bool ok = std::fwrite(data, 1, cutFrom, m_file.get()) == cutFrom;
    if (ok && cutTo < size) ok = std::fwrite(data + cutTo, 1, size - cutTo, m_file.get()) == size - cutTo;
    av_packet_unref(m_packet);
    if (!ok) return kMpegOpenFailed;
  }
}

int32_t MpegSink::finish() {
  int32_t status = avcodec_send_frame(m_ctx, nullptr) < 0 ? kMpegDecodeFailed : drain();
  if (status == 0 && std::fwrite(kSequenceEnd, 1, sizeof kSequenceEnd, m_file.get()) != sizeof kSequenceEnd)
    status = kMpegOpenFailed;
  if (std::fclose(m_file.release()) != 0 && status == 0) status = kMpegOpenFailed;
  m_finished = true;
  return status;
}

int32_t MpegSink::write(const FrameVolume& volume, const RunState& state) {
  if (m_finished) return kMpegBadRange;
  if (!m_ctx) {
    const int32_t status = start(state);
    if (status != 0) return status;
  }
  if (volume.rows() != state.rows || volume.cols() != state.cols || volume.frames() < state.chunkLength)
    return kMpegNoPlanes;
  if (m_sourceChroma != 0 && !volume.hasChroma()) return kMpegNoPlanes;
  const int32_t rows = state.rows, cols = state.cols;
  // One chroma sample per started pair (the layout the sources deliver).
  const int32_t cw = (cols + 1) / 2, ch = m_chroma == 2 ? rows : (rows + 1) / 2;
  for (int32_t j = 0; j < state.chunkLength; ++j) {
    if (av_frame_make_writable(m_frame) < 0) return kStatusNoMemory;
    const uint8_t* y = volume.frame(FrameVolume::kY, j);
    if (!y) return kMpegNoPlanes;
    for (int32_t r = 0; r < rows; ++r)
      std::memcpy(m_frame->data[0] + static_cast<ptrdiff_t>(r) * m_frame->linesize[0], y + static_cast<size_t>(r) * cols,
                  static_cast<size_t>(cols));
    for (int p = 1; p <= 2; ++p) {
      const uint8_t* src = m_sourceChroma != 0 ? volume.frame(p, j) : nullptr;
      for (int32_t r = 0; r < ch; ++r) {
        uint8_t* d = m_frame->data[p] + static_cast<ptrdiff_t>(r) * m_frame->linesize[p];
        if (!src) {
          std::memset(d, 128, static_cast<size_t>(cw));
        } else if (m_sourceChroma == 3) {
          // 4:4:4 -> 4:2:2: the sample of the even column.
          const uint8_t* s = src + static_cast<size_t>(r) * cols;
          for (int32_t c = 0; c < cw; ++c) d[c] = s[2 * c];
        } else {
          std::memcpy(d, src + static_cast<size_t>(r) * cols, static_cast<size_t>(cw));
        }
      }
    }
    // I pictures at display numbers k * N, as the GOPs of the reference
    // layout: the first GOP is closed and N - M + 1 frames long, every later
    // GOP starts with the I picture at k * N followed by its leading B pictures.
    m_frame->pict_type = m_pts % m_n == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    m_frame->pts = m_pts++;
    if (avcodec_send_frame(m_ctx, m_frame) < 0) return kMpegDecodeFailed;
    const int32_t status = drain();
    if (status != 0) return status;
  }
  // The chunk that reaches the end of the range ends the stream.
  if (static_cast<int64_t>(state.start) + state.chunkLength - 1 >= state.to) return finish();
  return 0;
}

void MpegSink::close() {
  // A run that ended early keeps what was written; the encoder's delayed
  // pictures are dropped with it.
  m_file.reset();
  avcodec_free_context(&m_ctx);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
}

}  // namespace cinetra::codecs

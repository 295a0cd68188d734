#include "cinetra/io/mpeg_source.h"

#include "cinetra/io/player_colour.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace cinetra::codecs {
namespace {

// Units kept while looking for the GOP of the wanted frame; a stream without
// GOP headers is simply decoded from its start once this many are pending.
constexpr size_t kMaxPendingUnits = 600;

inline uint8_t clip8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

// The row kernels below are plain loops the compiler vectorises; they are
// also built for AVX2, picked at load time where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define CINETRA_ROW_KERNEL __attribute__((target_clones("avx2", "default"), optimize("vect-cost-model=dynamic")))
#else
#define CINETRA_ROW_KERNEL
#endif

// Vertical 1:2 interpolation of a progressive frame (half-sample phase):
// output rows 2j and 2j+1 from input rows j-3..j+3, rows outside the plane
// repeating the edge. Row by row, so that the taps run along whole rows.
CINETRA_ROW_KERNEL void upsampleVertical(const uint8_t* src, int32_t srcStride, int32_t w, int32_t h, uint8_t* dst) {
  auto row = [&](int32_t j) { return src + static_cast<ptrdiff_t>(std::clamp(j, 0, h - 1)) * srcStride; };
  for (int32_t j = 0; j < h; ++j) {
    const uint8_t *m3 = row(j - 3), *m2 = row(j - 2), *m1 = row(j - 1), *p0 = row(j), *p1 = row(j + 1),
                  *p2 = row(j + 2), *p3 = row(j + 3);
    uint8_t* even = dst + static_cast<size_t>(2 * j) * w;
    uint8_t* odd = even + w;
    for (int32_t i = 0; i < w; ++i) {
      const int32_t c = 227 * p0[i] + 128;
      even[i] = clip8((3 * m3[i] - 16 * m2[i] + 67 * m1[i] + c - 32 * p1[i] + 7 * p2[i]) >> 8);
      odd[i] = clip8((3 * p3[i] - 16 * p2[i] + 67 * p1[i] + c - 32 * m1[i] + 7 * m2[i]) >> 8);
    }
  }
}

// Horizontal 1:2 interpolation of one row of @p w samples into @p cols:
// even outputs copy, odd ones take the six-tap filter around them. @p pad is
// scratch of w + 5 samples (the row with its edges repeated).
CINETRA_ROW_KERNEL void upsampleRow(const uint8_t* s, int32_t w, int32_t cols, uint8_t* pad, uint8_t* out) {
  pad[0] = pad[1] = s[0];
  std::memcpy(pad + 2, s, static_cast<size_t>(w));
  pad[w + 2] = pad[w + 3] = pad[w + 4] = s[w - 1];
  const uint8_t* a = pad + 2;  // a[k] = s[clamp(k, 0, w - 1)] for -2 <= k <= w + 2
  const int32_t pairs = cols / 2;
  for (int32_t i = 0; i < pairs; ++i) {
    out[2 * i] = a[i];
    out[2 * i + 1] =
        clip8((21 * (a[i - 2] + a[i + 3]) - 52 * (a[i - 1] + a[i + 2]) + 159 * (a[i] + a[i + 1]) + 128) >> 8);
  }
  if (cols & 1) out[cols - 1] = a[pairs];
}

// JFIF Y of one row through the player's RGB. The integer formula is exact
// but for samples whose decimal value sits on a tie; @p ties marks those
// (1, else 0) so that they are redone with the double expression.
CINETRA_ROW_KERNEL void convertRowY(const PlayerMatrix m, const uint8_t* ys, const uint8_t* us, const uint8_t* vs,
                                    int32_t cols, uint8_t* yo, uint8_t* ties) {
  for (int32_t c = 0; c < cols; ++c) {
    const int32_t uu = us[c] - 128, vv = vs[c] - 128;
    const int32_t yy = 76309 * (ys[c] - 16);
    const int32_t r = std::clamp((yy + m.crv * vv + 32768) >> 16, 0, 255);
    const int32_t g = std::clamp((yy - m.cgu * uu - m.cgv * vv + 32768) >> 16, 0, 255);
    const int32_t b = std::clamp((yy + m.cbu * uu + 32768) >> 16, 0, 255);
    const uint32_t n = static_cast<uint32_t>(299 * r + 587 * g + 114 * b + 500);
    const uint32_t q = n / 1000u;
    ties[c] = static_cast<uint8_t>(q * 1000u == n);
    yo[c] = static_cast<uint8_t>(q);
  }
}

void runGop(const FileInfo& info, int32_t& n, int32_t& m) {
  if (info.gopLength >= 1 && info.ipDistance >= 1 && info.gopLength % info.ipDistance == 0) {
    n = info.gopLength;
    m = info.ipDistance;
  } else {
    n = 12;
    m = 3;
  }
}

MpegSource::MpegSource() = default;
MpegSource::MpegSource(const MpegDecoding& decoding) : m_decoding(decoding) {}
MpegSource::~MpegSource() { close(); }

int32_t MpegSource::readInfo(const std::string& path, FileInfo& info) { return scanMpeg(path, info); }

int32_t MpegSource::open(const std::string& path, RunState& state) {
  close();
  m_path = path;
  m_damaged.clear();
  const int32_t status = scanMpeg(path, m_info, &m_seq);
  if (status != 0) return status;
  if (state.cols != m_info.width || state.rows != m_info.height) return kMpegBadRange;
  int32_t n = 12, m = 3;
  runGop(m_info, n, m);
  state.gopLength = n;
  state.ipDistance = m;
  state.chromaFormat = 1;  // the RGB path delivers 4:2:0
  return 0;
}

void MpegSource::endDecoder() {
  avcodec_free_context(&m_ctx);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
  m_stream.reset();
  m_queue.clear();
  m_flushed = false;
  m_next = 0;
}

void MpegSource::markDamaged(int32_t frame) {
  try {
    m_damaged.insert(frame);
  } catch (const std::bad_alloc&) {
    // The count is a report, not a result: a full memory only loses it.
  }
}

void MpegSource::close() {
  endDecoder();
  m_cacheNumber = -1;
  for (auto& c : m_cache) std::vector<uint8_t>().swap(c);
}

int32_t MpegSource::restart(int32_t target) {
  endDecoder();
  m_stream = std::make_unique<MpegStream>();
  int32_t status = m_stream->open(m_path);
  if (status != 0) return status;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
  if (!codec) return kMpegDecodeFailed;
  m_ctx = avcodec_alloc_context3(codec);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_ctx || !m_frame || !m_packet) return kStatusNoMemory;
  m_ctx->thread_count = 1;
  if (m_decoding.floatIdct) m_ctx->idct_algo = FF_IDCT_FAAN;
  // Each verification level checks what the one before did and more; none
  // of them turns a concealable error into a failure.
  static const int kChecks[6] = {0, AV_EF_BITSTREAM, AV_EF_BITSTREAM | AV_EF_BUFFER,
                                 AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_CAREFUL,
                                 AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_CAREFUL | AV_EF_COMPLIANT,
                                 AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_CAREFUL | AV_EF_COMPLIANT | AV_EF_AGGRESSIVE};
  m_ctx->err_recognition |= kChecks[std::clamp(m_decoding.verificationLevel, 0, 5)];
  if (avcodec_open2(m_ctx, codec, nullptr) < 0) return kMpegDecodeFailed;
  m_needSequence = false;

  // Skip whole GOPs by their headers: keep the current GOP's units until the
  // next GOP header shows whether the wanted frame lies in it, plus the
  // reference pictures of the GOP before it for the leading B pictures of an
  // open GOP.
  std::vector<MpegUnit> prevRefs, cur;
  bool curClosed = true;
  MpegUnit unit;
  for (;;) {
    status = m_stream->next(unit);
    if (status < 0) return status;
    if (status == 0) break;
    if (unit.gopStart && !cur.empty()) {
      if (unit.gopBase > target) {
        m_queue.clear();
        if (!curClosed) m_queue = std::move(prevRefs);
        for (auto& u : cur) m_queue.push_back(std::move(u));
        m_queue.push_back(std::move(unit));
        cur.clear();
        break;
      }
      prevRefs.clear();
      for (auto& u : cur)
        if (u.pictureType == 1 || u.pictureType == 2) prevRefs.push_back(std::move(u));
      cur.clear();
    }
    if (unit.gopStart) curClosed = unit.closedGop;
    cur.push_back(std::move(unit));
    if (cur.size() > kMaxPendingUnits) break;  // no usable GOP structure: decode on from here
  }
  if (!cur.empty()) {
    if (!curClosed) m_queue = std::move(prevRefs);
    for (auto& u : cur) m_queue.push_back(std::move(u));
  }
  if (!m_queue.empty() && !m_queue.front().sequenceHeader) m_needSequence = true;
  m_next = 0;
  return 0;
}

int32_t MpegSource::sendUnit(MpegUnit& unit) {
  std::vector<uint8_t> joined;
  const std::vector<uint8_t>* bytes = &unit.bytes;
  if (m_needSequence) {
    const auto& seq = m_stream->sequenceHeaderBytes();
    joined.reserve(seq.size() + unit.bytes.size());
    joined.insert(joined.end(), seq.begin(), seq.end());
    joined.insert(joined.end(), unit.bytes.begin(), unit.bytes.end());
    bytes = &joined;
    m_needSequence = false;
  }
  if (av_new_packet(m_packet, static_cast<int>(bytes->size())) < 0) return kStatusNoMemory;
  std::memcpy(m_packet->data, bytes->data(), bytes->size());
  m_packet->pts = unit.display;
  m_packet->dts = AV_NOPTS_VALUE;
  const int rc = avcodec_send_packet(m_ctx, m_packet);
  av_packet_unref(m_packet);
  ++m_picturesSent;
  // A damaged picture is skipped by the decoder; the frame number check of
  // the caller notices frames that never come.
  if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) return kMpegDecodeFailed;
  return 0;
}

int32_t MpegSource::nextFrame() {
  for (;;) {
    const int rc = avcodec_receive_frame(m_ctx, m_frame);
    if (rc == 0) return 1;
    if (rc == AVERROR_EOF) return 0;
    if (rc != AVERROR(EAGAIN)) return kMpegDecodeFailed;
    if (m_flushed) return 0;
    MpegUnit unit;
    int32_t status;
    if (!m_queue.empty()) {
      unit = std::move(m_queue.front());
      m_queue.erase(m_queue.begin());
      status = 1;
    } else {
      status = m_stream->next(unit);
    }
    if (status < 0) return status;
    if (status == 0) {
      avcodec_send_packet(m_ctx, nullptr);
      m_flushed = true;
      continue;
    }
    status = sendUnit(unit);
    if (status != 0) return status;
  }
}

int32_t MpegSource::store(FrameVolume& volume, int32_t slot, bool lumaOnly) {
  const int32_t rows = volume.rows(), cols = volume.cols();
  if (m_frame->width != cols || m_frame->height != rows) return kMpegDecodeFailed;
  const AVPixelFormat fmt = static_cast<AVPixelFormat>(m_frame->format);
  int32_t cw, ch;
  if (fmt == AV_PIX_FMT_YUV420P) {
    cw = (cols + 1) / 2;
    ch = (rows + 1) / 2;
  } else if (fmt == AV_PIX_FMT_YUV422P) {
    cw = (cols + 1) / 2;
    ch = rows;
  } else if (fmt == AV_PIX_FMT_YUV444P) {
    cw = cols;
    ch = rows;
  } else {
    return kMpegDecodeFailed;
  }
  uint8_t* y = volume.frame(FrameVolume::kY, slot);
  if (!y) return kMpegNoPlanes;
  if (lumaOnly) {
    for (int32_t r = 0; r < rows; ++r)
      std::memcpy(y + static_cast<size_t>(r) * cols, m_frame->data[0] + static_cast<ptrdiff_t>(r) * m_frame->linesize[0],
                  static_cast<size_t>(cols));
    return 0;
  }
  uint8_t* u = volume.frame(FrameVolume::kU, slot);
  uint8_t* v = volume.frame(FrameVolume::kV, slot);
  if (!u || !v) return kMpegNoPlanes;
  try {
    m_u444.resize(static_cast<size_t>(cols));
    m_v444.resize(static_cast<size_t>(cols));
    m_pad.resize(static_cast<size_t>(cw) + 5);
    m_ties.resize(static_cast<size_t>(cols));
    if (fmt == AV_PIX_FMT_YUV420P) {
      m_uVert.resize(static_cast<size_t>(2 * ch) * cw);
      m_vVert.resize(static_cast<size_t>(2 * ch) * cw);
    }
  } catch (const std::bad_alloc&) {
    return kStatusNoMemory;
  }
  // 4:2:0 chroma is first doubled vertically (all rows at once), then each
  // row is widened just before its samples are converted.
  const uint8_t* uRows = m_frame->data[1];
  const uint8_t* vRows = m_frame->data[2];
  ptrdiff_t uStride = m_frame->linesize[1], vStride = m_frame->linesize[2];
  if (fmt == AV_PIX_FMT_YUV420P) {
    upsampleVertical(uRows, static_cast<int32_t>(uStride), cw, ch, m_uVert.data());
    upsampleVertical(vRows, static_cast<int32_t>(vStride), cw, ch, m_vVert.data());
    uRows = m_uVert.data();
    vRows = m_vVert.data();
    uStride = vStride = cw;
  }
  const PlayerMatrix matrix = playerMatrix(m_seq.matrixCoefficients);
  // RGB, then back to JFIF YCbCr; chroma at [row/2][col/2] from the pixel
  // with even row and column.
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* ys = m_frame->data[0] + static_cast<ptrdiff_t>(r) * m_frame->linesize[0];
    const uint8_t* us = uRows + static_cast<ptrdiff_t>(r) * uStride;
    const uint8_t* vs = vRows + static_cast<ptrdiff_t>(r) * vStride;
    if (fmt != AV_PIX_FMT_YUV444P) {
      upsampleRow(us, cw, cols, m_pad.data(), m_u444.data());
      upsampleRow(vs, cw, cols, m_pad.data(), m_v444.data());
      us = m_u444.data();
      vs = m_v444.data();
    }
    uint8_t* yo = y + static_cast<size_t>(r) * cols;
    uint8_t* ties = m_ties.data();
    convertRowY(matrix, ys, us, vs, cols, yo, ties);
    for (const void* hit = std::memchr(ties, 1, static_cast<size_t>(cols)); hit;
         hit = std::memchr(static_cast<const uint8_t*>(hit) + 1, 1,
                           static_cast<size_t>(ties + cols - static_cast<const uint8_t*>(hit) - 1))) {
      const int32_t c = static_cast<int32_t>(static_cast<const uint8_t*>(hit) - ties);
      int32_t R, G, B;
      playerRgb(matrix, ys[c], us[c], vs[c], R, G, B);
      yo[c] = jfifY(R, G, B);
    }
    if (r & 1) continue;
    uint8_t* uo = u + static_cast<size_t>(r / 2) * cols;
    uint8_t* vo = v + static_cast<size_t>(r / 2) * cols;
    for (int32_t c = 0; c < cols; c += 2) {
      int32_t R, G, B;
      playerRgb(matrix, ys[c], us[c], vs[c], R, G, B);
      uo[c / 2] = jfifU(R, G, B);
      vo[c / 2] = jfifV(R, G, B);
    }
  }
  return 0;
}

int32_t MpegSource::read(FrameVolume& volume, int32_t firstFrame, int32_t count, bool lumaOnly) {
  if (count < 1 || firstFrame < 0 || static_cast<int64_t>(firstFrame) + count - 1 > m_info.lastFrame) return kMpegBadRange;
  if (volume.frames() < count || volume.sampleSize() != 1) return kMpegNoPlanes;
  if (!lumaOnly && !volume.hasChroma()) return kMpegNoPlanes;
  if (volume.rows() != m_info.height || volume.cols() != m_info.width) return kMpegBadRange;
  const int32_t last = firstFrame + count - 1;
  const int planes = lumaOnly ? 1 : 3;
  int32_t have = 0;  // slots filled, in order
  if (m_cacheNumber == firstFrame && m_cacheLuma == lumaOnly) {
    for (int p = 0; p < planes; ++p) std::memcpy(volume.frame(p, 0), m_cache[p].data(), volume.frameBytes());
    have = 1;
  }
  // A damaged stream may never deliver some pictures (a lost header, a cut
  // tail). Like a player, the run goes on with the picture shown before:
  // slot `have` may hold a stand-in (the last frame decoded before it), and
  // a gap repeats it. Only a frame with nothing decoded before it fails.
  bool standIn = false;
  if (have == 0 && m_cacheNumber >= 0 && m_cacheNumber < firstFrame && m_cacheLuma == lumaOnly) {
    for (int p = 0; p < planes; ++p) std::memcpy(volume.frame(p, 0), m_cache[p].data(), volume.frameBytes());
    standIn = true;
  }
  auto repeatInto = [&](int32_t upTo) {  // fills slots have..upTo-1 from the picture before
    for (; have < upTo; ++have) {
      if (!standIn)  // callers make sure a slot before exists
        for (int p = 0; p < planes; ++p) std::memcpy(volume.frame(p, have), volume.frame(p, have - 1), volume.frameBytes());
      standIn = false;
      markDamaged(firstFrame + have);
    }
  };
  const int32_t need = firstFrame + have;
  if (need <= last) {
    if (!m_ctx || need < m_next) {
      const int32_t status = restart(need);
      if (status != 0) return status;
    }
    while (have < count) {
      const int32_t status = nextFrame();
      if (status < 0) return status;
      if (status == 0) {  // the stream ended early
        if (have == 0 && !standIn) return kMpegDecodeFailed;
        repeatInto(count);
        break;
      }
      const int64_t pts = m_frame->pts != AV_NOPTS_VALUE ? m_frame->pts : m_frame->best_effort_timestamp;
      if (pts == AV_NOPTS_VALUE) {
        av_frame_unref(m_frame);
        continue;
      }
      m_next = static_cast<int32_t>(std::min<int64_t>(pts + 1, INT32_MAX));
      const bool concealed = (m_frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || m_frame->decode_error_flags != 0;
      if (pts < firstFrame + have) {
        // Before the wanted frame: kept as the stand-in of the slot.
        const int32_t status2 = store(volume, have, lumaOnly);
        av_frame_unref(m_frame);
        if (status2 != 0) return status2;
        standIn = true;
        continue;
      }
      const int64_t slot = pts - firstFrame;
      if (slot > have) {
        if (have == 0 && !standIn) {
          av_frame_unref(m_frame);
          return kMpegDecodeFailed;
        }
        repeatInto(static_cast<int32_t>(std::min<int64_t>(slot, count)));
      }
      if (slot >= count) {
        av_frame_unref(m_frame);
        break;
      }
      const int32_t status2 = store(volume, have, lumaOnly);
      av_frame_unref(m_frame);
      if (status2 != 0) return status2;
      if (concealed) markDamaged(firstFrame + have);
      standIn = false;
      ++have;
    }
  }
  try {
    for (int p = 0; p < 3; ++p) {
      if (lumaOnly && p > 0) break;
      const uint8_t* src = volume.frame(p, count - 1);
      m_cache[p].assign(src, src + volume.frameBytes());
    }
    m_cacheNumber = last;
    m_cacheLuma = lumaOnly;
  } catch (const std::bad_alloc&) {
    m_cacheNumber = -1;
  }
  return 0;
}

}  // namespace cinetra::codecs

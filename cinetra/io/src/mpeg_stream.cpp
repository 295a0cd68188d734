/*
 * Splits an MPEG-1 or MPEG-2 video stream into units of one coded frame each, with the headers
 * that precede it. fill() appends bytes to one buffer, either straight from a file or from the
 * video packets of a program stream; findStartCode() searches that buffer and parseHeader() takes
 * the few header fields needed. next() ties them together: it walks from start code to start code
 * until the following frame begins, then moves the read position there. open() has to succeed
 * before next() can deliver anything. scanMpeg() runs the whole loop once to count frames and
 * describe the file.
 */
#include "cinetra/io/mpeg_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace cinetra::codecs {
namespace {

// Values of the fourth byte of a start code, the one after the prefix 00 00 01.
constexpr uint8_t kPictureCode = 0x00;
constexpr uint8_t kSequenceCode = 0xB3;
constexpr uint8_t kExtensionCode = 0xB5;
constexpr uint8_t kSequenceEndCode = 0xB7;
constexpr uint8_t kGopCode = 0xB8;
constexpr size_t kReadBlock = 1u << 16;
// Bytes after a start code that the header fields we read can span.
constexpr size_t kHeaderBytes = 12;

}  // namespace

MpegStream::MpegStream() {
  // The codec libraries stay silent unless a developer asks for their log.
  if (!std::getenv("CINETRA_FFMPEG_LOG")) av_log_set_level(AV_LOG_QUIET);
}

MpegStream::~MpegStream() {
  av_packet_free(&m_packet);
  if (m_format) avformat_close_input(&m_format);
}

// Picks the reading path from the first four bytes: 0x47 is the sync byte of a transport stream,
// 00 00 01 B3 a bare video stream, and BA or E0 in the last place a program stream. Only the last
// two are read on.
int32_t MpegStream::open(const std::string& path) {
  m_file.reset(std::fopen(path.c_str(), "rb"));
  if (!m_file) return kMpegOpenFailed;
  uint8_t head[4] = {0, 0, 0, 0};
  const size_t got = std::fread(head, 1, 4, m_file.get());
  if (got >= 1 && head[0] == 0x47) return kMpegTransportStream;
  if (got < 4 || head[0] != 0 || head[1] != 0 || head[2] != 1) return kMpegBadStartCode;
  if (head[3] == kSequenceCode) {
    // These four bytes are already consumed from the file, so they go into the buffer first;
    // without them the first sequence header would be lost.
    m_buf.assign(head, head + 4);
    return 0;
  }
  if (head[3] != 0xBA && head[3] != 0xE0) return kMpegBadStartCode;
  // A program stream: the demultiplexer hands over the payload of the video
  // packets; start codes may straddle packets, so they are joined first.
  m_file.reset();
  const AVInputFormat* ps = av_find_input_format("mpeg");
  if (!ps) return kMpegOpenFailed;
  if (avformat_open_input(&m_format, path.c_str(), ps, nullptr) < 0) {
    m_format = nullptr;
    return kMpegOpenFailed;
  }
  m_packet = av_packet_alloc();
  if (!m_packet) return kStatusNoMemory;
  return 0;
}

// Appends one more piece of input to the buffer and returns false once there is none. The end is
// remembered in m_eof, so later calls return at once. Appending may move the buffer, so callers
// keep offsets and fetch pointers again after a call.
bool MpegStream::fill() {
  if (m_eof) return false;
  if (m_file) {
    uint8_t block[kReadBlock];
    const size_t n = std::fread(block, 1, sizeof block, m_file.get());
    if (n == 0) {
      m_eof = true;
      return false;
    }
    m_buf.insert(m_buf.end(), block, block + n);
    return true;
  }
  if (!m_format) {
    m_eof = true;
    return false;
  }
  while (av_read_frame(m_format, m_packet) >= 0) {
    const AVStream* st = m_format->streams[m_packet->stream_index];
    const bool video = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                       (st->codecpar->codec_id == AV_CODEC_ID_MPEG1VIDEO || st->codecpar->codec_id == AV_CODEC_ID_MPEG2VIDEO);
    // The first MPEG video stream met is kept for the rest of the file; packets of other streams
    // are dropped, since mixing two streams would garble the joined bytes.
    if (video && m_videoIndex < 0) m_videoIndex = m_packet->stream_index;
    if (video && m_packet->stream_index == m_videoIndex && m_packet->size > 0) {
      m_buf.insert(m_buf.end(), m_packet->data, m_packet->data + m_packet->size);
      av_packet_unref(m_packet);
      return true;
    }
    av_packet_unref(m_packet);
  }
  m_eof = true;
  return false;
}

// Returns the offset of the next 00 00 01 at or after from, -1 when the input ends without one, or
// -2 when too many unconsumed bytes have piled up. After each fill() the search starts again at
// from, so a prefix split between two reads is still found.
std::ptrdiff_t MpegStream::findStartCode(size_t from) {
  for (;;) {
    for (size_t i = from; i + 3 <= m_buf.size(); ++i) {
      // A byte above 1 cannot belong to the prefix, so no match can start at i, i+1 or i+2. Adding
      // 2 here and 1 in the loop header skips all three.
      if (m_buf[i + 2] > 1) {
        i += 2;
        continue;
      }
      if (m_buf[i] == 0 && m_buf[i + 1] == 0 && m_buf[i + 2] == 1) return static_cast<std::ptrdiff_t>(i);
    }
    if (m_buf.size() - m_pos > kMpegMaxUnit + kReadBlock) return -2;
    if (!fill()) return -1;
  }
}

void MpegStream::parseHeader(const uint8_t* p, size_t n, MpegUnit& unit, int32_t& pictureStructure) {
  const uint8_t code = p[3];
  if (code == kSequenceCode && n >= 8) {
    // Width and height are 12 bits each and share the middle byte: 16 01 20 gives 0x160 = 352 by
    // 0x120 = 288.
    m_seq.width = (p[4] << 4) | (p[5] >> 4);
    m_seq.height = ((p[5] & 0x0F) << 8) | p[6];
    // Each sequence header starts out as MPEG-1 with 4:2:0 chroma; a sequence extension behind it
    // switches to MPEG-2 and sets the real chroma format.
    m_seq.mpeg2 = false;
    m_seq.chromaFormat = 1;
    m_haveSequence = true;
    unit.sequenceHeader = true;
  } else if (code == kExtensionCode && n >= 6) {
    const int id = p[4] >> 4;
    if (id == 1) {
      m_seq.mpeg2 = true;
      m_seq.chromaFormat = (p[5] >> 1) & 3;
    } else if (id == 2 && n >= 8 && (p[4] & 1)) {
      m_seq.matrixCoefficients = p[7];
    } else if (id == 8 && n >= 7) {
      pictureStructure = p[6] & 3;
    }
  } else if (code == kGopCode && n >= 8) {
    // Temporal references restart in every GOP, so the base moves on by the number of display
    // places the last one used: a highest reference of 9 adds 10. Setting m_maxTr to -1 makes a
    // GOP without pictures add 0.
    if (!m_firstGop) m_base += m_maxTr + 1;
    m_firstGop = false;
    m_maxTr = -1;
    unit.gopStart = true;
    unit.closedGop = (p[7] & 0x40) != 0;
  } else if (code == kPictureCode && n >= 6) {
    // The temporal reference is 10 bits, eight from p[4] and the top two of p[5]; the next three
    // bits are the picture type, 1 for I, 2 for P and 3 for B.
    const int32_t tr = (p[4] << 2) | (p[5] >> 6);
    unit.pictureType = (p[5] >> 3) & 7;
    unit.display = m_base + tr;
    unit.gopBase = m_base;
    m_maxTr = std::max(m_maxTr, tr);
    pictureStructure = 3;  // MPEG-1, or until a picture coding extension says otherwise
  }
}

// Returns 1 with a filled unit, 0 at the end of the stream, or an error status. Sequence and GOP
// headers go with the picture after them, because they end a unit only once it holds a picture.
int32_t MpegStream::next(MpegUnit& unit) {
  unit = MpegUnit{};
  try {
    // Positions below stay valid for the whole call: the buffer only drops
    // consumed bytes here.
    if (m_pos > (1u << 20)) {
      m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(m_pos));
      m_pos = 0;
    }
    const std::ptrdiff_t s = findStartCode(m_pos);
    if (s == -2) return kStatusNoMemory;
    if (s < 0) return 0;
    m_pos = static_cast<size_t>(s);
    const size_t begin = m_pos;
    size_t cur = begin;
    int pictures = 0;
    int32_t structure = 3;
    int32_t seqStart = -1;
    for (;;) {
      // Enough bytes for the header fields after this start code.
      while (m_buf.size() - cur < kHeaderBytes && fill()) {
      }
      const uint8_t* p = m_buf.data() + cur;
      const size_t avail = m_buf.size() - cur;
      if (avail < 4) {
        cur = m_buf.size();
        break;
      }
      const uint8_t code = p[3];
      // A structure other than 3 means the picture was a single field, so one more picture header
      // still belongs to this frame.
      const bool firstFieldDone = pictures == 1 && structure != 3;
      if (pictures > 0 && (code == kSequenceCode || code == kGopCode || code == kSequenceEndCode ||
                           (code == kPictureCode && !firstFieldDone))) {
        break;
      }
      if (code == kSequenceEndCode) {
        // An end code before any picture is stepped over and the unit starts afresh behind it.
        // After a picture it ends the unit above and is met here by the next call.
        m_pos = cur + 4;
        return next(unit);
      }
      if (code == kPictureCode) {
        if (!m_haveSequence || m_seq.width < 1 || m_seq.height < 1 || m_seq.width > kMpegMaxSide ||
            m_seq.height > kMpegMaxSide)
          return kMpegBadStartCode;
        // The sequence header and its extensions, up to the GOP or picture header that follows,
        // are kept apart in m_seqBytes.
        if (seqStart >= 0) {
          m_seqBytes.assign(m_buf.begin() + seqStart, m_buf.begin() + static_cast<std::ptrdiff_t>(cur));
          seqStart = -1;
        }
        if (pictures == 1) {
          pictures = 2;  // second field: same frame
        } else {
          pictures = 1;
          parseHeader(p, avail, unit, structure);
        }
      } else {
        if (code == kGopCode && seqStart >= 0) {
          m_seqBytes.assign(m_buf.begin() + seqStart, m_buf.begin() + static_cast<std::ptrdiff_t>(cur));
          seqStart = -1;
        }
        if (code == kSequenceCode) seqStart = static_cast<int32_t>(cur);
        int32_t ignored = 3;
        // Only an extension may change the structure of the current picture; other headers write
        // to a throwaway variable.
        parseHeader(p, avail, unit, code == kExtensionCode ? structure : ignored);
      }
      // The next start code begins after this one's four bytes: its code byte
      // may be 0x00 and must not be read as the first byte of another prefix.
      const std::ptrdiff_t t = findStartCode(cur + 4);
      if (t == -2) return kStatusNoMemory;
      if (t < 0) {
        cur = m_buf.size();
        break;
      }
      cur = static_cast<size_t>(t);
    }
    // Headers at the end with no picture behind them are a normal end, provided a sequence header
    // was seen at some time.
    if (pictures == 0) {
      m_pos = cur;
      return m_haveSequence ? 0 : kMpegBadStartCode;
    }
    unit.bytes.assign(m_buf.begin() + static_cast<std::ptrdiff_t>(begin), m_buf.begin() + static_cast<std::ptrdiff_t>(cur));
    m_pos = cur;
    return 1;
  } catch (const std::bad_alloc&) {
    return kStatusNoMemory;
  }
}

// Fills info only when the whole stream could be read; sequence may be null.
int32_t scanMpeg(const std::string& path, FileInfo& info, MpegSequence* sequence) {
  MpegStream stream;
  int32_t status = stream.open(path);
  if (status != 0) return status;
  MpegUnit unit;
  int32_t frames = 0, n = 0, m = 0;
  bool seenFirst = false, seenI = false, seenP = false;
  while ((status = stream.next(unit)) == 1) {
    ++frames;
    if (seenFirst && !seenI && unit.pictureType == 1) {
      n = unit.display;
      seenI = true;
    }
    if (!seenP && unit.pictureType == 2) {
      m = unit.display;
      seenP = true;
    }
    seenFirst = true;
  }
  if (status < 0) return status;
  if (frames == 0) return kMpegBadStartCode;
  info = FileInfo{};
  info.frames = frames;
  info.firstFrame = 0;
  info.lastFrame = frames - 1;
  info.width = stream.sequence().width;
  info.height = stream.sequence().height;
  info.gopLength = n;
  info.ipDistance = m;
  info.uvMode = stream.sequence().chromaFormat;
  if (sequence) *sequence = stream.sequence();
  return 0;
}

}  // namespace cinetra::codecs

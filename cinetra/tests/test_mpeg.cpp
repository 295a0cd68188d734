// MPEG-1/MPEG-2 sources and the MPEG-2 sink on small generated clips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "cinetra/app/cli.h"
#include "cinetra/app/file_info.h"
#include "cinetra/engine/cast.h"
#include "cinetra/io/mpeg_sink.h"
#include "cinetra/io/mpeg_source.h"
#include "cinetra/io/mpeg_stream.h"
#include "cinetra/run/cast_range.h"
#include "cmdline/exit_status.h"
#include "fixtures.h"

namespace cinetra {
namespace {

using testing::Frame;
using wmtest::ScratchDir;

// 176x144 is 11 x 9 whole macroblocks, so the clips from encodeClip need no padding; the tests
// further down that write their own raw clips cover sizes such as 65x41.
constexpr int32_t kRows = 144, kCols = 176;

// Encodes moving frames with libavcodec: I pictures at k * n, m - 1 B pictures.
// With @p programStream the pictures go into an MPEG program stream.
void encodeClip(const std::string& path, AVCodecID id, int32_t n, int32_t m, int32_t frames,
                bool programStream = false) {
  // ASSERT_* returns from the enclosing function, so this helper has to return void. A failed
  // setup leaves only the helper; the calling test goes on and fails at its own checks of the
  // file.
  const AVCodec* codec = avcodec_find_encoder(id);
  ASSERT_NE(codec, nullptr);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = kCols;
  c->height = kRows;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{1, 25};
  c->framerate = AVRational{25, 1};
  c->gop_size = n + m;
  // Between two reference pictures lie m - 1 B pictures: m = 3 gives I B B P, m = 1 gives a clip
  // without B pictures.
  c->max_b_frames = m - 1;
  c->bit_rate = 2000000;
  c->thread_count = 1;
  av_opt_set_int(c, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);
  av_opt_set(c->priv_data, "mpv_flags", "+strict_gop", 0);
  ASSERT_EQ(avcodec_open2(c, codec, nullptr), 0);
  AVFrame* f = av_frame_alloc();
  f->format = c->pix_fmt;
  f->width = kCols;
  f->height = kRows;
  ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
  AVPacket* p = av_packet_alloc();
  // One of two outputs is used: a plain file for the bare elementary stream, or the muxer context
  // oc for a program stream. Later code picks the path by testing oc.
  std::FILE* out = programStream ? nullptr : std::fopen(path.c_str(), "wb");
  AVFormatContext* oc = nullptr;
  AVStream* st = nullptr;
  if (programStream) {
    ASSERT_GE(avformat_alloc_output_context2(&oc, nullptr, "mpeg", path.c_str()), 0);
    st = avformat_new_stream(oc, nullptr);
    avcodec_parameters_from_context(st->codecpar, c);
    st->time_base = c->time_base;
    ASSERT_GE(avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    // Writing the header may replace st->time_base with the one the muxer wants, which is why
    // drain rescales from the codec's time base to the stream's and does not assume they are
    // equal.
    ASSERT_GE(avformat_write_header(oc, nullptr), 0);
  } else {
    ASSERT_NE(out, nullptr);
  }
  const auto pics = testing::movingFrames(kRows, kCols, frames);
  // Takes every packet the encoder has ready. With B pictures a frame sent in may yield no packet
  // at first and several later, so this runs after each send and once more after the flush. A
  // nonzero result ends the loop, whether the encoder wants more input or is finished.
  auto drain = [&] {
    while (avcodec_receive_packet(c, p) == 0) {
      if (oc) {
        p->stream_index = 0;
        av_packet_rescale_ts(p, c->time_base, st->time_base);
        av_interleaved_write_frame(oc, p);
      } else {
        std::fwrite(p->data, 1, static_cast<size_t>(p->size), out);
      }
      av_packet_unref(p);
    }
  };
  for (int32_t i = 0; i < frames; ++i) {
    // The encoder may still hold a reference to the previous picture's buffer while it reorders B
    // pictures. Without this call the copy below could overwrite a frame that is not encoded yet.
    ASSERT_EQ(av_frame_make_writable(f), 0);
    // Copied row by row because linesize may be larger than the picture width.
    for (int32_t r = 0; r < kRows; ++r) std::memcpy(f->data[0] + r * f->linesize[0], &pics[i][r * kCols], kCols);
    // Chroma is constant, 110 in one plane and 150 in the other, so the motion is in the luminance
    // alone.
    for (int pl = 1; pl <= 2; ++pl)
      for (int32_t r = 0; r < kRows / 2; ++r) std::memset(f->data[pl] + r * f->linesize[pl], pl == 1 ? 110 : 150, kCols / 2);
    // Frames 0, n, 2n and so on are forced to I; AV_PICTURE_TYPE_NONE leaves the choice between P
    // and B to the encoder.
    f->pict_type = i % n == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    f->pts = i;
    ASSERT_EQ(avcodec_send_frame(c, f), 0);
    drain();
  }
  // A null frame puts the encoder into draining mode. Without it the pictures held back for
  // reordering would be absent from the end of the clip and the frame counts would come out short.
  avcodec_send_frame(c, nullptr);
  drain();
  if (oc) {
    // The trailer is written through oc->pb, so it has to come before the close, and the context
    // is freed last.
    av_write_trailer(oc);
    avio_closep(&oc->pb);
    avformat_free_context(oc);
  } else {
    std::fclose(out);
  }
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&c);
}

int runCli(const std::vector<std::string>& args, std::string* outText = nullptr) {
  std::ostringstream out, err;
  const int rc = app::runCli(args, out, err);
  // Standard output comes first and the error text is appended, so a test can search one string
  // for results and messages alike.
  if (outText) *outText = out.str() + err.str();
  return rc;
}

int countCode(const Frame& bytes, uint8_t code) {
  // The bound i + 3 < size keeps the four-byte look-ahead inside the buffer and gives 0 for input
  // shorter than a start code. Counting raw bytes works because MPEG video keeps the 00 00 01
  // prefix out of its coded data.
  int count = 0;
  for (size_t i = 0; i + 3 < bytes.size(); ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == code) ++count;
  return count;
}

TEST(MpegScan, FramesGopLengthAndIpDistance) {
  wmtest::ScratchDir dir;
  struct Case {
    AVCodecID id;
    int32_t n, m, frames;
  };
  for (const Case& c : {Case{AV_CODEC_ID_MPEG2VIDEO, 12, 3, 30}, Case{AV_CODEC_ID_MPEG2VIDEO, 15, 4, 33},
                        Case{AV_CODEC_ID_MPEG1VIDEO, 12, 3, 26}, Case{AV_CODEC_ID_MPEG2VIDEO, 6, 1, 14}}) {
    SCOPED_TRACE(std::to_string(c.n) + "/" + std::to_string(c.m));
    const std::string path = dir.file("clip.m2v");
    encodeClip(path, c.id, c.n, c.m, c.frames);
    FileInfo info;
    ASSERT_EQ(codecs::scanMpeg(path, info), 0);
    EXPECT_EQ(info.frames, c.frames);
    EXPECT_EQ(info.lastFrame, c.frames - 1);
    EXPECT_EQ(info.width, kCols);
    EXPECT_EQ(info.height, kRows);
    EXPECT_EQ(info.gopLength, c.n);
    EXPECT_EQ(info.ipDistance, c.m == 1 ? 1 : c.m);
    // The same facts again through the text the program shows; the double space before IP is part
    // of the expected string.
    const app::FileInfoResult r = app::readFileInfo(kTypeMpeg, path, RawFormat{});
    EXPECT_EQ(r.text, "Format: MPEG, \nFrames 0 ... " + std::to_string(c.frames - 1) + "\nFrame Size 176x144\nGOP=" +
                          std::to_string(c.n) + "  IP=" + std::to_string(c.m));
  }
}

TEST(MpegScan, ProgramStreamIsDemultiplexed) {
  wmtest::ScratchDir dir;
  const std::string es = dir.file("clip.m2v"), ps = dir.file("clip.mpg");
  encodeClip(es, AV_CODEC_ID_MPEG2VIDEO, 12, 3, 30);
  encodeClip(ps, AV_CODEC_ID_MPEG2VIDEO, 12, 3, 30, true);
  // 00 00 01 BA opens a program stream pack. Checking it proves the muxer was used; otherwise the
  // comparison below would set one elementary stream against another.
  ASSERT_EQ(testing::readFile(ps)[3], 0xBA);
  FileInfo info;
  ASSERT_EQ(codecs::scanMpeg(ps, info), 0);
  EXPECT_EQ(info.frames, 30);
  EXPECT_EQ(info.gopLength, 12);
  EXPECT_EQ(info.ipDistance, 3);
  RunState state;
  state.cols = kCols;
  state.rows = kRows;
  codecs::MpegSource a, b;
  ASSERT_EQ(a.open(es, state), 0);
  ASSERT_EQ(b.open(ps, state), 0);
  FrameVolume va, vb;
  ASSERT_EQ(va.allocate(1, 1, 13, kRows, kCols), 0);
  ASSERT_EQ(vb.allocate(1, 1, 13, kRows, kCols), 0);
  // Frames 17 to 29 are the last 13 of the clip and start inside the GOP of frame 12, so both
  // sources have to decode earlier reference pictures before the first frame they deliver. The
  // wrapper around the stream must not change a single luminance byte.
  ASSERT_EQ(a.read(va, 17, 13, true), 0);
  ASSERT_EQ(b.read(vb, 17, 13, true), 0);
  for (int32_t j = 0; j < 13; ++j) EXPECT_EQ(std::memcmp(va.frame(0, j), vb.frame(0, j), va.frameBytes()), 0) << j;
}

TEST(MpegScan, BadInputGivesItsStatus) {
  wmtest::ScratchDir dir;
  const std::string good = dir.file("good.m2v");
  encodeClip(good, AV_CODEC_ID_MPEG2VIDEO, 12, 3, 13);
  const Frame bytes = testing::readFile(good);
  struct Case {
    const char* name;
    Frame data;
    int32_t status;
  };
  // Each entry spoils the start of the stream in another way. A sequence header without quantiser
  // matrices is 12 bytes long with its start code, so dropping 12 bytes leaves a stream that opens
  // with a valid start code of the wrong kind. The zero-size entry has to stay last, because the
  // lines below patch it through cases.back().
  std::vector<Case> cases = {
      {"transport", Frame{0x47, 0x40, 0x00, 0x10}, kMpegTransportStream},
      {"empty", Frame{}, kMpegBadStartCode},
      {"no start code", Frame(100, 0x55), kMpegBadStartCode},
      {"no sequence header", Frame(bytes.begin() + 12, bytes.end()), kMpegBadStartCode},
      {"zero size", bytes, kMpegBadStartCode},
  };
  // The width takes the 12 bits after the start code: byte 4 and the high half of byte 5. The low
  // half of byte 5 belongs to the height and is kept. For 176 = 0x0B0, byte 4 goes from 0x0B to 0.
  cases.back().data[4] = 0;
  cases.back().data[5] &= 0x0F;  // width 0
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("bad.m2v");
    testing::writeFile(path, c.data.data(), c.data.size());
    FileInfo info;
    EXPECT_EQ(codecs::scanMpeg(path, info), c.status);
  }
  FileInfo info;
  EXPECT_EQ(codecs::scanMpeg(dir.file("missing.m2v"), info), kMpegOpenFailed);
  // The loop reuses one file name, so bad.m2v now holds the zero-size case. The caller sees a
  // general text and message here instead of the scan's status.
  const app::FileInfoResult r = app::readFileInfo(kTypeMpeg, dir.file("bad.m2v"), RawFormat{});
  EXPECT_EQ(r.text, "File Error");
  EXPECT_EQ(r.message, "Error reading MPEG header");
  // Truncated anywhere: a status or fewer frames, never a crash; reading
  // past what is left fails with a status.
  for (size_t cut : {size_t{20}, bytes.size() / 3, bytes.size() - 7}) {
    SCOPED_TRACE(cut);
    const std::string path = dir.file("cut.m2v");
    testing::writeFile(path, bytes.data(), cut);
    codecs::MpegSource source;
    RunState state;
    state.cols = kCols;
    state.rows = kRows;
    // A cut may leave too little to open at all, which is an accepted result; the checks below
    // apply only to a source that did open.
    if (source.open(path, state) != 0) continue;
    EXPECT_LT(source.lastFrame(), 13);
    FrameVolume v;
    // Room for 14 frames: the last frame is at most 12, so the deliberate overlong request of
    // lastFrame() + 2 frames still fits the volume. The refusal then comes from the stream's range
    // and not from the buffer.
    ASSERT_EQ(v.allocate(1, 2, 14, kRows, kCols), 0);
    source.read(v, 0, source.lastFrame() + 1, false);  // concealed or a status
    EXPECT_EQ(source.read(v, 0, source.lastFrame() + 2, false), kMpegBadRange);
  }
}

TEST(MpegScan, ACodeByteOfZeroDoesNotStartTheNextStartCode) {
  // A picture start code (00 00 01 00) followed by 00 01: the code byte and
  // the next two bytes look like another prefix. Every unit must still hold
  // its whole start code, and its header is its own.
  const Frame bytes = {0x00, 0x00, 0x01, 0xb3, 0x02, 0x00, 0x20, 0x23, 0x00, 0xbb, 0xa3, 0x80,
                       0x00, 0x00, 0x01, 0xb8, 0x00, 0x08, 0x00, 0x40,
                       0x00, 0x00, 0x01, 0x00, 0x00, 0x0f, 0xff, 0xf8, 0x00, 0x00, 0x01, 0x01, 0x12, 0x34,
                       0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x50, 0xff, 0xf8, 0x00, 0x00, 0x01, 0x01, 0x12, 0x34,
                       0x00, 0x00, 0x01, 0xb7};
  ScratchDir dir;
  const std::string path = dir.file("overlap.m1v");
  testing::writeFile(path, bytes.data(), bytes.size());
  codecs::MpegStream stream;
  ASSERT_EQ(stream.open(path), 0);
  codecs::MpegUnit unit;
  int units = 0;
  int32_t status;
  // next() gives 1 for each unit it delivers, and any other value ends the loop.
  while ((status = stream.next(unit)) == 1) {
    ++units;
    ASSERT_GE(unit.bytes.size(), 4u);
    EXPECT_EQ(unit.bytes[0], 0);
    EXPECT_EQ(unit.bytes[1], 0);
    EXPECT_EQ(unit.bytes[2], 1);
  }
  // One unit for each of the two pictures; the sequence header, GOP header and end code add none.
  // A scanner that resumed its search at the second picture's code byte would read 00 00 01 there
  // and cut that picture in two.
  EXPECT_EQ(units, 2);
}

TEST(MpegSource, GopSkippingGivesTheFramesOfAFullDecode) {
  wmtest::ScratchDir dir;
  const std::string path = dir.file("clip.m2v");
  encodeClip(path, AV_CODEC_ID_MPEG2VIDEO, 12, 3, 40);
  RunState state;
  state.cols = kCols;
  state.rows = kRows;
  codecs::MpegSource full;
  ASSERT_EQ(full.open(path, state), 0);
  FrameVolume all;
  ASSERT_EQ(all.allocate(1, 1, 40, kRows, kCols), 0);
  // One forward read from frame 0 is the reference that the skipping sources are compared with.
  ASSERT_EQ(full.read(all, 0, 40, true), 0);
  for (int32_t first : {0, 11, 12, 25, 27, 36}) {
    SCOPED_TRACE(first);
    codecs::MpegSource skip;
    ASSERT_EQ(skip.open(path, state), 0);
    FrameVolume v;
    // Near the end fewer than 13 frames are left: from 36 only 40 - 36 = 4 can be read.
    const int32_t count = std::min(13, 40 - first);
    ASSERT_EQ(v.allocate(1, 1, 13, kRows, kCols), 0);
    ASSERT_EQ(skip.read(v, first, count, true), 0);
    for (int32_t j = 0; j < count; ++j)
      ASSERT_EQ(std::memcmp(v.frame(0, j), all.frame(0, first + j), v.frameBytes()), 0) << "frame " << first + j;
    // Frames from 25 on do not need the GOP of frames 0 to 11, so at least 12 of the 40 pictures
    // can be passed over. The count is taken before the backward read below, which decodes more.
    if (first >= 25) {
      EXPECT_LT(skip.picturesDecoded(), 40 - 12);  // at least one GOP never reached the decoder
    }
    // A read behind the decoder restarts the stream.
    ASSERT_EQ(skip.read(v, 2, 3, true), 0);
    EXPECT_EQ(std::memcmp(v.frame(0, 0), all.frame(0, 2), v.frameBytes()), 0);
  }
  codecs::MpegSource src;
  ASSERT_EQ(src.open(path, state), 0);
  FrameVolume v;
  ASSERT_EQ(v.allocate(1, 1, 13, kRows, kCols), 0);
  // Frames 35 to 40 are asked for but 39 is the last one, so the whole request is refused; a
  // negative first frame is refused too.
  EXPECT_EQ(src.read(v, 35, 6, true), kMpegBadRange);
  EXPECT_EQ(src.read(v, -1, 2, true), kMpegBadRange);
}

TEST(MpegSource, CastingReadsReuseTheOverlapFrame) {
  wmtest::ScratchDir dir;
  const std::string path = dir.file("clip.m2v");
  encodeClip(path, AV_CODEC_ID_MPEG2VIDEO, 12, 3, 30);
  RunState state;
  state.cols = kCols;
  state.rows = kRows;
  codecs::MpegSource src;
  ASSERT_EQ(src.open(path, state), 0);
  // open() fills the run state from the stream: chroma format 1 is 4:2:0, and the GOP length and
  // reference distance are the n and m the clip was encoded with.
  EXPECT_EQ(state.chromaFormat, 1);
  EXPECT_EQ(state.gopLength, 12);
  EXPECT_EQ(state.ipDistance, 3);
  FrameVolume a, b;
  ASSERT_EQ(a.allocate(1, 2, 13, kRows, kCols), 0);
  ASSERT_EQ(b.allocate(1, 2, 13, kRows, kCols), 0);
  ASSERT_EQ(src.read(a, 0, 13, false), 0);
  const int64_t sent = src.picturesDecoded();
  // The two reads share frame 12, the last of the first and the first of the second, so only
  // frames 13 to 24 are new. All three planes of the shared frame must come out the same both
  // times.
  ASSERT_EQ(src.read(b, 12, 13, false), 0);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(std::memcmp(a.frame(p, 12), b.frame(p, 0), a.frameBytes()), 0);
  EXPECT_LE(src.picturesDecoded() - sent, 13);  // strictly forward, no restart
  // The RGB round trip keeps the picture: the decoder's RGB is full range,
  // so the luminance comes back stretched from 16..235 to 0..255.
  codecs::MpegSource direct;
  ASSERT_EQ(direct.open(path, state), 0);
  FrameVolume y;
  ASSERT_EQ(y.allocate(1, 1, 1, kRows, kCols), 0);
  ASSERT_EQ(direct.read(y, 12, 1, true), 0);
  double diff = 0;
  for (size_t i = 0; i < y.frameBytes(); ++i) {
    // Maps 16 to 0 and 235 to 255; 126, for example, becomes 110 * 255 / 219 = 128.1. The clamp
    // covers samples outside the nominal range. The mean may differ by up to 2 levels, which
    // leaves room for rounding on the way through RGB.
    const double stretched = std::clamp((y.frame(0, 0)[i] - 16) * 255.0 / 219.0, 0.0, 255.0);
    diff += std::abs(stretched - b.frame(0, 0)[i]);
  }
  EXPECT_LT(diff / double(y.frameBytes()), 2.0);
}

// n and m describe the input clip, from and to the inclusive cast range; chunks, wantN and wantM
// are what the outcome and a scan of the output must show.
struct CastCase {
  int32_t n, m, from, to, chunks, wantN, wantM;
};

TEST(MpegSink, CastWritesChunksOfNWithOneHeaderAndOneEndCode) {
  wmtest::ScratchDir dir;
  for (const CastCase& c : {CastCase{12, 3, 0, 29, 3, 12, 3}, CastCase{15, 4, 0, 29, 3, 12, 3},
                            CastCase{12, 3, 24, 35, 1, 0, 3}}) {  // one GOP: no second I picture
    SCOPED_TRACE(std::to_string(c.n) + "/" + std::to_string(c.m) + " from " + std::to_string(c.from));
    const std::string in = dir.file("in.m2v"), out = dir.file("out.m2v");
    encodeClip(in, AV_CODEC_ID_MPEG2VIDEO, c.n, c.m, 36);
    codecs::MpegSource source;
    codecs::MpegSink sink(5000000);
    const CastOutcome outcome = castRange(source, sink, in, out, kCols, kRows, c.from, c.to, 246813579, 3, nullptr);
    ASSERT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.chunks, c.chunks);
    const Frame bytes = testing::readFile(out);
    // The output is written in several chunks but has to read as one sequence: one header, one end
    // code, and that end code as the very last bytes. A header or end code written per chunk would
    // show up here as 3.
    EXPECT_EQ(countCode(bytes, 0xB3), 1);
    EXPECT_EQ(countCode(bytes, 0xB7), 1);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[bytes.size() - 1], 0xB7);
    FileInfo info;
    ASSERT_EQ(codecs::scanMpeg(out, info), 0);
    // Frames 0 to 29 must give exactly 30, so a frame on a chunk border is neither lost nor
    // written twice.
    EXPECT_EQ(info.frames, c.to - c.from + 1);
    EXPECT_EQ(info.gopLength, c.wantN);
    EXPECT_EQ(info.ipDistance, c.wantM);
  }
}

TEST(MpegSink, CastFromFrame24StartsWithFrame24) {
  wmtest::ScratchDir dir;
  const std::string in = dir.file("in.m2v"), out = dir.file("out.m2v");
  encodeClip(in, AV_CODEC_ID_MPEG2VIDEO, 12, 3, 36);
  codecs::MpegSource source;
  codecs::MpegSink sink(5000000);
  ASSERT_EQ(castRange(source, sink, in, out, kCols, kRows, 24, 35, 246813579, 0, nullptr).code, 0);
  RunState state;
  state.cols = kCols;
  state.rows = kRows;
  codecs::MpegSource a, b;
  ASSERT_EQ(a.open(in, state), 0);
  ASSERT_EQ(b.open(out, state), 0);
  FrameVolume va, vb;
  ASSERT_EQ(va.allocate(1, 1, 2, kRows, kCols), 0);
  ASSERT_EQ(vb.allocate(1, 1, 1, kRows, kCols), 0);
  // Frames 23 and 24 are read together, so va.frame(0, 0) is the neighbour before the range and
  // va.frame(0, 1) the frame that should come first in the output.
  ASSERT_EQ(a.read(va, 23, 2, true), 0);
  ASSERT_EQ(b.read(vb, 0, 1, true), 0);
  // Mean absolute luminance difference to the first output frame. Coding and the mark both change
  // samples, so equality cannot be asked for; the content moves from frame to frame, so the right
  // frame is still the nearer one. The fixed limit of 6 rules out that both are merely bad
  // matches.
  auto mad = [&](const uint8_t* x) {
    double d = 0;
    for (size_t i = 0; i < vb.frameBytes(); ++i) d += std::abs(int(x[i]) - int(vb.frame(0, 0)[i]));
    return d / double(vb.frameBytes());
  };
  EXPECT_LT(mad(va.frame(0, 1)), mad(va.frame(0, 0)));  // output frame 0 is input frame 24, not 23
  EXPECT_LT(mad(va.frame(0, 1)), 6.0);
}

TEST(MpegCli, EveryCombinationCastsAndIsDetectedWithTheKeyOnly) {
  wmtest::ScratchDir dir;
  const std::string raw = dir.file("clip");
  ASSERT_EQ(app::writeSampleSequence(raw, 288, 352, 30, 1), 0);
  const std::string sizes[] = {"--width", "352", "--height", "288"};
  struct Combo {
    std::string in, out, detectOn;
  };
  const std::string mpg = dir.file("a.mpg"), m2v = dir.file("b.m2v"), back = dir.file("back.Y");
  // The combinations form a chain in which each output is the next input, so their order matters.
  // Raw output is given as back.Y, but detection takes the base name without the extension.
  for (const Combo& c : {Combo{raw, mpg, mpg}, Combo{mpg, m2v, m2v}, Combo{m2v, back, dir.file("back")}}) {
    SCOPED_TRACE(c.in + " -> " + c.out);
    std::vector<std::string> args = {"cast", "--key", "246813579", "--verify"};
    // Raw frames carry no size of their own, so width and height go with raw files only; the coded
    // formats are cast and tested without them.
    if (c.in == raw) args.insert(args.end(), std::begin(sizes), std::end(sizes));
    args.push_back(c.in);
    args.push_back(c.out);
    std::string text;
    ASSERT_EQ(runCli(args, &text), 0) << text;
    EXPECT_NE(text.find("Watermark has been found in"), std::string::npos) << text;
    std::vector<std::string> detect = {"detect", "--key", "246813579"};
    std::vector<std::string> other = {"detect", "--key", "135792468"};
    if (c.out == back) {
      detect.insert(detect.end(), std::begin(sizes), std::end(sizes));
      other.insert(other.end(), std::begin(sizes), std::end(sizes));
    }
    detect.push_back(c.detectOn);
    other.push_back(c.detectOn);
    // Exit status 0 means the mark of this key was found and 1 that it was not.
    EXPECT_EQ(runCli(detect, &text), 0) << text;
    EXPECT_EQ(runCli(other, &text), 1) << text;
  }
  std::string text;
  // A coded output numbers the cast frames from 0; the verification checks them there.
  ASSERT_EQ(runCli({"cast", "--key", "246813579", "--verify", "--from", "5", "--to", "28", m2v, dir.file("part.m2v")}, &text), 0)
      << text;
  EXPECT_NE(text.find("Watermark has been found in 24 of 24 frames"), std::string::npos) << text;
  EXPECT_EQ(runCli({"info", mpg}, &text), 0);
  EXPECT_EQ(text, "File Info : Format: MPEG, \nFrames 0 ... 29\nFrame Size 352x288\nGOP=12  IP=3\n");
  // The same four bytes for which the scan test expects kMpegTransportStream; here the status has
  // to reach the user's message, and both info and detect must end as Failed.
  const uint8_t ts[] = {0x47, 0x40, 0, 0x10};
  testing::writeFile(dir.file("t.mpg"), ts, sizeof ts);
  EXPECT_EQ(runCli({"info", dir.file("t.mpg")}, &text), cmdline::code(cmdline::ExitStatus::Failed));
  EXPECT_NE(text.find("Error reading MPEG header (status -554)"), std::string::npos) << text;
  EXPECT_EQ(runCli({"detect", "--key", "246813579", dir.file("t.mpg")}, &text), cmdline::code(cmdline::ExitStatus::Failed));
}

}  // namespace
}  // namespace cinetra

namespace cinetra {
namespace {

TEST(MpegCli, OddSizesCastAndDetectInEveryFormatCombination) {
  wmtest::ScratchDir dir;
  const std::string raw = dir.file("odd");
  ASSERT_EQ(app::writeSampleSequence(raw, 41, 65, 14, 1), 0);
  const std::vector<std::string> sizes = {"--width", "65", "--height", "41"};
  struct Combo {
    std::string in, out, detectOn;
  };
  const std::string mpg = dir.file("a.mpg"), avi = dir.file("a.avi"), fromMpg = dir.file("fm.Y"),
                    fromAvi = dir.file("fa.Y"), rawOut = dir.file("rr.Y"), mpgToAvi = dir.file("b.avi"),
                    aviToMpg = dir.file("b.m2v");
  // The first two entries create a.mpg and a.avi, which later entries read, so they have to stay
  // in front.
  const Combo combos[] = {
      {raw, mpg, mpg},           {raw, avi, avi},          {raw, rawOut, dir.file("rr")},
      {mpg, fromMpg, dir.file("fm")}, {avi, fromAvi, dir.file("fa")}, {mpg, mpgToAvi, mpgToAvi},
      {avi, aviToMpg, aviToMpg},
  };
  for (const Combo& c : combos) {
    SCOPED_TRACE(c.in + " -> " + c.out);
    // A detection target is raw when its file name has no dot: "rr" is raw, "a.avi" is not. Only
    // the last path component is examined, since a directory name may contain dots.
    const bool rawIn = c.in == raw,
               rawOutput = std::filesystem::path(c.detectOn).filename().string().find('.') == std::string::npos;
    std::vector<std::string> args = {"cast", "--key", "246813579", "--verify"};
    if (rawIn) args.insert(args.end(), sizes.begin(), sizes.end());
    args.push_back(c.in);
    args.push_back(c.out);
    std::string text;
    ASSERT_EQ(runCli(args, &text), 0) << text;
    EXPECT_NE(text.find("Watermark has been found in"), std::string::npos) << text;
    for (const auto& [key, exit] : {std::pair<const char*, int>{"246813579", 0}, {"135792468", 1}}) {
      std::vector<std::string> detect = {"detect", "--key", key};
      if (rawOutput) detect.insert(detect.end(), sizes.begin(), sizes.end());
      detect.push_back(c.detectOn);
      EXPECT_EQ(runCli(detect, &text), exit) << key << ": " << text;
    }
  }
  // Raw chroma of an odd size holds rows/2 x cols/2 samples.
  EXPECT_EQ(std::filesystem::file_size(dir.file("fm0.U")), 20u * 32u);
  EXPECT_EQ(std::filesystem::file_size(dir.file("fm0.Y")), 41u * 65u);
  std::string text;
  EXPECT_EQ(runCli({"info", mpg}, &text), 0);
  // The true size is reported, not the 80x48 that whole macroblocks would cover.
  EXPECT_NE(text.find("Frame Size 65x41"), std::string::npos) << text;
}

TEST(MpegCli, OddHeightOfAWidescreenClipCastsToMpeg) {
  wmtest::ScratchDir dir;
  const std::string raw = dir.file("wide");
  // 405 is odd and also 5 rows more than 25 macroblocks, so both the halved chroma and the padding
  // of the last macroblock row are exercised at a common width.
  ASSERT_EQ(app::writeSampleSequence(raw, 405, 720, 13, 1), 0);
  const std::string mpg = dir.file("wide.mpg");
  std::string text;
  ASSERT_EQ(runCli({"cast", "--key", "246813579", "--width", "720", "--height", "405", raw, mpg}, &text), 0) << text;
  EXPECT_EQ(runCli({"info", mpg}, &text), 0);
  EXPECT_NE(text.find("Frame Size 720x405"), std::string::npos) << text;
  EXPECT_EQ(runCli({"detect", "--key", "246813579", mpg}, &text), 0) << text;
  EXPECT_EQ(runCli({"detect", "--key", "135792468", mpg}, &text), 1) << text;
}

TEST(MpegCli, BitRateZeroIsConstantQuality) {
  wmtest::ScratchDir dir;
  const std::string raw = dir.file("clip");
  ASSERT_EQ(app::writeSampleSequence(raw, 144, 176, 14, 1), 0);
  const std::vector<std::string> sizes = {"--width", "176", "--height", "144"};
  std::string text;
  // The loop at the end replaces args[4], the value after --bit-rate, so these first five entries
  // have to keep their places.
  std::vector<std::string> args = {"cast", "--key", "246813579", "--bit-rate", "0"};
  args.insert(args.end(), sizes.begin(), sizes.end());
  args.push_back(raw);
  args.push_back(dir.file("q.mpg"));
  ASSERT_EQ(runCli(args, &text), 0) << text;
  EXPECT_EQ(runCli({"detect", "--key", "246813579", dir.file("q.mpg")}, &text), 0) << text;
  EXPECT_EQ(runCli({"detect", "--key", "135792468", dir.file("q.mpg")}, &text), 1) << text;
  // The sequence header declares the variable-rate marker (all 18 bits set).
  const Frame bytes = testing::readFile(dir.file("q.mpg"));
  ASSERT_GE(bytes.size(), 12u);
  // The file opens with a sequence header rather than a pack header, so although it is named .mpg
  // the header bytes can be read at fixed offsets.
  ASSERT_EQ(bytes[3], 0xB3);
  // The rate is the 18 bits after the size, aspect and frame rate fields: bytes 8 and 9 and the
  // top two bits of byte 10. All ones give 261120 + 1020 + 3 = 262143 = 0x3FFFF.
  const uint32_t rate = (uint32_t{bytes[8]} << 10) | (uint32_t{bytes[9]} << 2) | (bytes[10] >> 6);
  EXPECT_EQ(rate, 0x3FFFFu);
  // Everything else in args has just worked, so the bit rate alone can cause the usage error. Zero
  // is allowed, while negative values and text are not.
  for (const char* bad : {"-1", "-5000000", "x"}) {
    SCOPED_TRACE(bad);
    args[4] = bad;
    EXPECT_EQ(runCli(args, &text), cmdline::code(cmdline::ExitStatus::Usage)) << text;
    EXPECT_NE(text.find("Invalid encoding parameters"), std::string::npos) << text;
  }
  EXPECT_EQ(runCli({"--help"}, &text), 0);
  EXPECT_NE(text.find("0 encodes at constant quality"), std::string::npos) << text;
}

}  // namespace
}  // namespace cinetra

namespace cinetra {
namespace {

// Start code positions of pictures (00 00 01 00) in coding order.
std::vector<size_t> pictureStarts(const Frame& b) {
  std::vector<size_t> at;
  // Collects offsets in the order of the file, which with B pictures is not the display order, so
  // an index here is not a frame number.
  for (size_t i = 0; i + 3 < b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0) at.push_back(i);
  return at;
}

TEST(MpegDamage, CorruptMiddleAndCutTailAreDecodedAsFarAsTheyGo) {
  wmtest::ScratchDir dir;
  ASSERT_EQ(app::writeSampleSequence(dir.file("clip"), 144, 176, 30, 1), 0);
  std::string text;
  ASSERT_EQ(runCli({"cast", "--key", "246813579", "--width", "176", "--height", "144", dir.file("clip"), dir.file("a.mpg")},
                   &text), 0) << text;
  Frame bytes = testing::readFile(dir.file("a.mpg"));
  const auto pics = pictureStarts(bytes);
  // The indexes 14, 28 and 29 used below rely on this count.
  ASSERT_EQ(pics.size(), 30u);
  // Garble slice data of a middle picture (no zero bytes: no start codes),
  // then cut the stream inside a picture near its end.
  std::mt19937 random(5);
  // Offset 40 lies past the picture's start code and headers. 1 + random() % 255 gives 1 to 255,
  // and the fixed seed makes the damage the same in every run.
  for (size_t i = pics[14] + 40; i < pics[14] + 440; ++i) bytes[i] = static_cast<uint8_t>(1 + random() % 255);
  // Ends halfway between pictures 28 and 29: picture 29 is gone, 28 is half there, and 29 pictures
  // are left that still have a start code.
  const Frame damaged(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(pics[28] + (pics[29] - pics[28]) / 2));
  testing::writeFile(dir.file("bad.mpg"), damaged.data(), damaged.size());

  // Reads the integer after the first "name": in the text, or gives -1 if the key is absent. The +
  // 3 skips two quotes and the colon: for "code":0 the number starts 4 + 3 = 7 characters on.
  // Because the closing quote is part of the search, "frames" does not match "frames_detected".
  auto field = [](const std::string& json, const std::string& name) {
    const size_t at = json.find("\"" + name + "\":");
    return at == std::string::npos ? -1 : std::atoi(json.c_str() + at + name.size() + 3);
  };
  ASSERT_EQ(runCli({"detect", "--key", "246813579", "--json", dir.file("bad.mpg")}, &text), 0) << text;
  EXPECT_EQ(field(text, "code"), 0) << text;
  // At least the garbled and the cut picture count as damaged. These are lower bounds because
  // damage can spread to pictures predicted from a broken one; of the 29 frames, at least 25 must
  // still show the mark.
  EXPECT_GE(field(text, "damaged_frames"), 2) << text;
  EXPECT_GE(field(text, "frames_detected"), 25) << text;
  EXPECT_NE(text.find("damaged frame(s) in"), std::string::npos) << text;
  EXPECT_EQ(runCli({"detect", "--key", "135792468", dir.file("bad.mpg")}, &text), 1) << text;

  // A damaged clip can also be the input of a new cast, here with another key. The 29 frames all
  // reach the output, the half picture's included, and the new file passes its own verification.
  ASSERT_EQ(runCli({"cast", "--key", "97531", "--json", "--verify", dir.file("bad.mpg"), dir.file("again.mpg")}, &text), 0)
      << text;
  EXPECT_EQ(field(text, "code"), 0) << text;
  EXPECT_GE(field(text, "damaged_frames"), 2) << text;
  EXPECT_EQ(field(text, "frames"), 29) << text;
  EXPECT_NE(text.find("\"verification\":{\"code\":0"), std::string::npos) << text;

  // Nothing decodes before the first frame: with its picture lost the range
  // cannot start, and that is an error.
  Frame headless(bytes.begin(), bytes.end());
  // Keeps the first picture's start code but overwrites everything up to the next picture, again
  // without zero bytes, so no new start code appears.
  for (size_t i = pics[0] + 4; i < pics[1]; ++i) headless[i] = static_cast<uint8_t>(1 + random() % 255);
  testing::writeFile(dir.file("headless.mpg"), headless.data(), headless.size());
  const int rc = runCli({"detect", "--key", "246813579", dir.file("headless.mpg")}, &text);
  // Nothing could be examined, so the run must end as Failed with an error text and not with a
  // verdict that no mark was found.
  EXPECT_EQ(rc, cmdline::code(cmdline::ExitStatus::Failed)) << text;
  EXPECT_NE(text.find("Error"), std::string::npos) << text;
}

}  // namespace
}  // namespace cinetra

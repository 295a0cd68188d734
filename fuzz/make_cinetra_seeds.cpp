// Writes the seed inputs of the video fuzz targets into two folders:
//   make_cinetra_seeds <mpeg_scan folder> <avi folder>
// Real streams come from the program's own sinks (small pictures, few frames,
// so each seed stays a few kB); hand-made streams add what the sinks never
// write: MPEG-1 headers, field pictures, a program stream, a grey AVI.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cinetra/io/avi_sink.h"
#include "cinetra/io/mpeg_sink.h"
#include "cinetra/engine/frame_volume.h"

using namespace cinetra;
using Bytes = std::vector<uint8_t>;

namespace {


// Paints a checkerboard of 8 x 8 luma tiles, 200 and 40, that climbs one row per frame, so
// successive pictures differ by plain motion. At row 7, column 0, frame 0 gives 0 + 0, even, so
// 40; frame 1 gives 8 / 8 + 0 = 1, odd, so 200.
void fillFrames(FrameVolume& v, int32_t frames) {
  const int32_t rows = v.rows(), cols = v.cols();
  for (int32_t f = 0; f < frames; ++f) {
    uint8_t* y = v.frame(FrameVolume::kY, f);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c) y[r * cols + c] = static_cast<uint8_t>(((r + f) / 8 + c / 8) % 2 ? 200 : 40);
    // Chroma stays constant over the clip, so only luma carries motion. A volume without chroma
    // planes skips this.
    if (v.hasChroma()) {
      std::memset(v.frame(FrameVolume::kU, f), 100, v.frameBytes());
      std::memset(v.frame(FrameVolume::kV, f), 150, v.frameBytes());
    }
  }
}

// A file that cannot be opened gives an empty vector, not an error.
Bytes readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  std::printf("%s: %zu bytes\n", path.c_str(), b.size());
}

// Drives any sink through open, one write per chunk, then close, with a single RunState carrying
// the position. The volume is painted once, so each chunk holds the same pictures. The first
// nonzero code from a step ends the clip with false.
bool sinkClip(FrameSink& sink, const std::string& path, int32_t rows, int32_t cols, int32_t frames) {
  RunState state;
  state.rows = rows;
  state.cols = cols;
  state.chromaFormat = 1;
  state.gopLength = 6;
  state.ipDistance = 3;
  state.from = 0;
  // The last frame is inclusive: 12 frames run from 0 to 11.
  state.to = frames - 1;
  if (sink.open(path, state) != 0) return false;
  FrameVolume v;
  if (v.allocate(1, 2, state.chunkLength, rows, cols) != 0) return false;
  fillFrames(v, state.chunkLength);
  // The loop rounds up to whole chunks: 2 frames with a chunk of 12 still take one write, at start
  // 0.
  for (state.start = 0; state.start < frames; state.start += state.chunkLength) {
    if (sink.write(v, state) != 0) return false;
    ++state.chunkIndex;
  }
  // The caller reads the finished file back by path, so it has to be closed before this returns.
  sink.close();
  return true;
}

// Braces reject narrowing, which is why computed values are cast to uint8_t at each call.
void put(Bytes& b, std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); }

// Hand-made MPEG video headers (no picture data; the scan reads headers only).
void sequenceHeader(Bytes& b, int w, int h) {
  // Width and height are 12 bits each, packed into three bytes, so both must stay below 4096. 48 x
  // 32 becomes 03 00 20.
  put(b, {0, 0, 1, 0xB3, uint8_t(w >> 4), uint8_t((w & 15) << 4 | h >> 8), uint8_t(h), 0x13, 0xFF, 0xFF, 0xE0, 0x18});
}
// 0x40 is the closed-group bit, which follows the 25-bit time code.
void gopHeader(Bytes& b, bool closed) { put(b, {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, uint8_t(closed ? 0x40 : 0x00)}); }
void pictureHeader(Bytes& b, int tr, int type) {
  // The 10-bit display position is split 8 + 2, and the 3-bit type (1 = I, 2 = P, 3 = B) follows
  // it. Position 5 with type 2 gives 01 50.
  put(b, {0, 0, 1, 0x00, uint8_t(tr >> 2), uint8_t((tr & 3) << 6 | type << 3), 0xFF, 0xF8});
}
// The four filler bytes contain no start code, so the next header is the next one found.
void slice(Bytes& b) { put(b, {0, 0, 1, 0x01, 0x12, 0x34, 0x56, 0x78}); }
void sequenceExtension(Bytes& b, int chroma) {
  // The top four bits after B5 tell the extensions apart: 1 here, 2 for display, 8 for picture
  // coding. The chroma format sits in bits 1 and 2, so format 2 (4:2:2) gives 0x84 and format 1
  // (4:2:0) gives 0x82.
  put(b, {0, 0, 1, 0xB5, 0x14, uint8_t(0x80 | chroma << 1), 0x00, 0x01, 0x00, 0x00});
}
void displayExtension(Bytes& b) { put(b, {0, 0, 1, 0xB5, 0x23, 0x05, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00}); }
// The low two bits of the third byte after B5 hold the structure: 1 top field, 2 bottom field, 3
// whole frame.
void pictureCodingExtension(Bytes& b, int structure) {
  put(b, {0, 0, 1, 0xB5, 0x8F, 0xFF, uint8_t(0xC0 | structure), 0x80, 0x00});
}

Bytes mpeg1Headers() {
  Bytes b;
  sequenceHeader(b, 48, 32);
  const int types[] = {1, 3, 3, 2, 3, 3};
  const int trs[] = {2, 0, 1, 5, 3, 4};
  for (int g = 0; g < 2; ++g) {
    // Only the first group is closed; the leading B pictures of the second may refer back across
    // the group border.
    gopHeader(b, g == 0);
    for (int i = 0; i < 6; ++i) {
      pictureHeader(b, trs[i], types[i]);
      slice(b);
    }
  }
  put(b, {0, 0, 1, 0xB7});
  return b;
}

// Four pictures are stored as pairs of fields, then a second sequence begins with another chroma
// format and one whole-frame picture, so the scan meets a format change in mid-stream.
Bytes mpeg2Fields() {
  Bytes b;
  sequenceHeader(b, 64, 48);
  sequenceExtension(b, 2);
  displayExtension(b);
  gopHeader(b, true);
  for (int i = 0; i < 4; ++i) {
    // Both fields of a picture repeat the same display position, so eight picture headers stand
    // for four pictures.
    for (int field = 1; field <= 2; ++field) {
      pictureHeader(b, i, i == 0 ? 1 : 2);
      pictureCodingExtension(b, field);
      slice(b);
    }
  }
  sequenceHeader(b, 64, 48);
  sequenceExtension(b, 1);
  gopHeader(b, false);
  pictureHeader(b, 0, 1);
  pictureCodingExtension(b, 3);
  slice(b);
  put(b, {0, 0, 1, 0xB7});
  return b;
}

// An MPEG-1 program stream: a pack header and a video packet per piece of
// the elementary stream, cut anywhere (start codes straddle packets).
Bytes programStream(const Bytes& es) {
  Bytes b;
  for (size_t at = 0; at < es.size();) {
    const size_t n = std::min<size_t>(700, es.size() - at);
    put(b, {0, 0, 1, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x83});
    // The packet length counts what follows the length field: the 0x0F byte (no time stamps) and
    // the payload. A full piece of 700 gives 701, stored high byte first as 02 BD.
    const size_t len = n + 1;
    put(b, {0, 0, 1, 0xE0, uint8_t(len >> 8), uint8_t(len), 0x0F});
    b.insert(b.end(), es.begin() + static_cast<std::ptrdiff_t>(at), es.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  put(b, {0, 0, 1, 0xB9});
  return b;
}

// AVI numbers are little-endian, unlike the big-endian fields of the MPEG headers above.
void le16(Bytes& b, uint32_t v) { put(b, {uint8_t(v), uint8_t(v >> 8)}); }
void le32(Bytes& b, uint32_t v) { put(b, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
// Copies exactly four characters without the terminator, so the string must have at least four.
void tag(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }

// An uncompressed 8-bit AVI with a grey-ramp palette: 8x6, three frames.
Bytes greyAvi() {
  // DIB rows are padded to a multiple of four bytes; a width of 8 needs no padding, so a frame is
  // just 48 bytes.
  const uint32_t w = 8, h = 6, frames = 3, frameBytes = w * h;
  Bytes strf;
  le32(strf, 40); le32(strf, w); le32(strf, h); le16(strf, 1); le16(strf, 8);
  le32(strf, 0); le32(strf, frameBytes); le32(strf, 0); le32(strf, 0); le32(strf, 256); le32(strf, 0);
  // Palette entries are four bytes each, and entry i is grey level i, so a pixel's index is also
  // its brightness.
  for (int i = 0; i < 256; ++i) put(strf, {uint8_t(i), uint8_t(i), uint8_t(i), 0});
  Bytes strh;
  tag(strh, "vids"); le32(strh, 0); le32(strh, 0); le32(strh, 0); le32(strh, 0);
  // Scale 1 and rate 15 mean 15 frames per second; the 66666 microseconds per frame in the main
  // header must agree with that.
  le32(strh, 1); le32(strh, 15); le32(strh, 0); le32(strh, frames); le32(strh, frameBytes);
  le32(strh, 0xFFFFFFFF); le32(strh, 0); le16(strh, 0); le16(strh, 0); le16(strh, w); le16(strh, h);
  Bytes avih;
  le32(avih, 66666); le32(avih, 0); le32(avih, 0); le32(avih, 0x10); le32(avih, frames); le32(avih, 0);
  le32(avih, 1); le32(avih, frameBytes); le32(avih, w); le32(avih, h); le32(avih, 0); le32(avih, 0); le32(avih, 0); le32(avih, 0);
  auto chunk = [](Bytes& out, const char* t, const Bytes& body) {
    tag(out, t); le32(out, static_cast<uint32_t>(body.size())); out.insert(out.end(), body.begin(), body.end());
    // RIFF chunks start at even offsets; the pad byte is not counted in the size written before
    // it.
    if (body.size() & 1) out.push_back(0);
  };
  auto list = [&](Bytes& out, const char* t, const Bytes& body) {
    // The list type is part of the body, so the LIST size includes its four bytes.
    Bytes l; tag(l, t); l.insert(l.end(), body.begin(), body.end());
    chunk(out, "LIST", l);
  };
  Bytes strl; chunk(strl, "strh", strh); chunk(strl, "strf", strf);
  Bytes hdrl; chunk(hdrl, "avih", avih); list(hdrl, "strl", strl);
  Bytes movi, idx;
  // Index offsets count from the "movi" tag itself, so the first frame is at 4. Each frame adds an
  // 8-byte chunk header and 48 pixels, giving 4, 60 and 116.
  uint32_t offset = 4;
  for (uint32_t f = 0; f < frames; ++f) {
    Bytes pixels(frameBytes);
    for (uint32_t i = 0; i < frameBytes; ++i) pixels[i] = static_cast<uint8_t>((i * 5 + f * 40) & 255);
    chunk(movi, "00db", pixels);
    tag(idx, "00db"); le32(idx, 0x10); le32(idx, offset); le32(idx, frameBytes);
    offset += 8 + frameBytes;
  }
  // The index comes after the movie list, and the "AVI " form type counts towards the RIFF size.
  Bytes body; tag(body, "AVI "); list(body, "hdrl", hdrl); list(body, "movi", movi); chunk(body, "idx1", idx);
  Bytes riff; chunk(riff, "RIFF", body);
  return riff;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <mpeg_scan folder> <avi folder>\n", argv[0]);
    return 2;
  }
  const std::string mpegDir = argv[1], aviDir = argv[2];
  const std::string es = mpegDir + "/sink_gop6.m2v";
  codecs::MpegSink mpegSink(300000);
  if (!sinkClip(mpegSink, es, 32, 32, 12)) {
    std::fprintf(stderr, "MPEG sink failed\n");
    return 1;
  }
  std::printf("%s: %zu bytes\n", es.c_str(), readAll(es).size());
  // The same elementary stream is reused inside a program stream, so this must follow the sink's
  // run.
  writeAll(mpegDir + "/sink_gop6.mpg", programStream(readAll(es)));
  writeAll(mpegDir + "/mpeg1_headers.m1v", mpeg1Headers());
  writeAll(mpegDir + "/mpeg2_fields.m2v", mpeg2Fields());
  // Five bytes beginning with the transport stream sync byte 0x47, far short of a full 188-byte
  // packet.
  writeAll(mpegDir + "/transport.ts", Bytes{0x47, 0x40, 0x00, 0x10, 0x00});

  for (const char* name : {"rawvideo", "mjpeg", "ffv1", "mpeg4"}) {
    codecs::AviCodec codec{};
    if (!codecs::aviCodecByName(name, codec)) return 1;
    codecs::AviSink sink(codec);
    const std::string path = aviDir + "/" + name + ".avi";
    // The sink writes whole chunks of 12 frames, so the pictures stay tiny.
    if (!sinkClip(sink, path, 8, 8, 2)) {
      std::fprintf(stderr, "AVI sink (%s) failed\n", name);
      return 1;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), readAll(path).size());
  }
  writeAll(aviDir + "/grey8.avi", greyAvi());
  return 0;
}

// WAV and RAW sample I/O: conversion between the file encodings and the
// signed 16-bit interleaved samples the engines work on.
#include "sonidra/io/sample_io.h"

#include <cstdio>
#include <cstdlib>
#include <bit>
#include <cstring>
#include <sys/stat.h>

namespace sonidra {

namespace {

// Null until sonidra_setdiag installs a sink. diag tests this pointer on each call, and
// g_diagContext goes to the sink unread, so the two must be set as a pair.
void (*g_diagSink)(void*, const char*) = nullptr;
void* g_diagContext = nullptr;

// A short read counts as failure, though the bytes that did arrive are consumed and the stream
// does not move back.
bool readExact(FILE* fp, void* buffer, size_t n) { return std::fread(buffer, 1, n, fp) == n; }

// Builds the value byte by byte, so the result does not depend on the host's byte order: 44 AC 00
// 00 gives 0xAC44, which is 44100. The casts come before the shifts because b[3] << 24 on a
// promoted int could reach the sign bit. On failure value stays as it was.
bool readU32(FILE* fp, uint32_t& value) {
  unsigned char b[4];
  if (!readExact(fp, b, 4)) return false;
  value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
          static_cast<uint32_t>(b[3]) << 24;
  return true;
}

bool readU16(FILE* fp, uint16_t& value) {
  unsigned char b[2];
  if (!readExact(fp, b, 2)) return false;
  value = static_cast<uint16_t>(b[0] | b[1] << 8);
  return true;
}

}  // namespace
// Mirror of readU32: 44100 is stored as 44 AC 00 00 on any host. The caller provides four writable
// bytes.
void putU32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Takes a 32-bit value but stores its low 16 bits, so the caller keeps v below 65536.
void putU16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
namespace {

// Skips n bytes forward; false when that passes the end of the file.
bool skipBytes(FILE* fp, uint64_t n) {
  if (n == 0) return true;
  const long here = std::ftell(fp);
  struct stat st {};
  // On a regular file fseek may move past the end and still succeed, so the target is compared
  // with the file size first. The sum is 64-bit, which a chunk length of nearly 4 GiB cannot wrap.
  if (here >= 0 && fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<uint64_t>(here) + n > static_cast<uint64_t>(st.st_size)) {
      // Leaves the stream at the end, so a read after the failed skip finds no data instead of
      // chunk contents.
      std::fseek(fp, 0, SEEK_END);
      return false;
    }
    return std::fseek(fp, static_cast<long>(n), SEEK_CUR) == 0;
  }
  // Not a regular file: read through.
  unsigned char scratch[4096];
  // Pipes cannot seek, so the bytes are read and thrown away in pieces of at most 4096. A short
  // piece means the input ended inside the skipped range.
  while (n > 0) {
    const size_t chunk = n < sizeof scratch ? static_cast<size_t>(n) : sizeof scratch;
    if (std::fread(scratch, 1, chunk, fp) != chunk) return false;
    n -= chunk;
  }
  return true;
}

// Bytes from the current position to the end of a regular file, or -1.
long long bytesLeft(FILE* fp) {
  const long here = std::ftell(fp);
  struct stat st {};
  if (here < 0 || fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size) - here;
}

// Supplies text for diag and decides nothing: parseWavHeader rejects every tag other than 1,
// listed here or not.
const char* formatTagMessage(unsigned tag) {
  switch (tag) {
    case 0: return "Sorry, this WAV file is in Microsoft Official Unknown format.";
    case 2: return "Sorry, this WAV file is in Microsoft ADPCM format.";
    case 6: return "Sorry, this WAV file is in Microsoft A-law format.";
    case 7: return "Sorry, this WAV file is in Microsoft U-law format.";
    case 16: return "Sorry, this WAV file is in OKI ADPCM format.";
    case 21: return "Sorry, this WAV file is in Digistd format.";
    case 22: return "Sorry, this WAV file is in Digifix format.";
    case 257: return "Sorry, this WAV file is in IBM U-law format.";
    case 258: return "Sorry, this WAV file is in IBM A-law format.";
    case 259: return "Sorry, this WAV file is in IBM ADPCM format.";
    default: return "Sorry, don't understand format";
  }
}

uint16_t swap16(uint16_t w) { return static_cast<uint16_t>((w >> 8) | (w << 8)); }

}  // namespace

void diag(const char* message) {
  if (g_diagSink) {
    g_diagSink(g_diagContext, message);
    return;
  }
  // The environment is looked up once, at the first message that finds no sink. Setting or
  // clearing SONIDRA_DEBUG after that has no effect.
  static const bool debug = std::getenv("SONIDRA_DEBUG") != nullptr;
  if (debug) std::fprintf(stderr, "%s\n", message);
}

// The search is bounded by the field size, so an unterminated path is detected without reading
// beyond it. rawstartread relies on this before it passes the path to fopen.
bool pathFits(const AudioFile* f) { return std::memchr(f->path, '\0', sizeof f->path) != nullptr; }

int16_t ulawDecode(uint8_t code) {
  // Mu-law bytes are stored inverted, so they are flipped before the sign, exponent and mantissa
  // are taken apart.
  code = static_cast<uint8_t>(~code);
  const int sign = code & 0x80;
  const int exponent = (code >> 4) & 0x07;
  const int mantissa = code & 0x0F;
  // Adding 0x84 restores the encoder's bias and the implied leading bit before the shift; the bias
  // comes off afterwards. Code 0xCE flips to 0x31, exponent 3 and mantissa 1: (8 + 132) << 3 is
  // 1120, less 132 gives 988.
  int magnitude = ((mantissa << 3) + 0x84) << exponent;
  magnitude -= 0x84;
  return static_cast<int16_t>(sign ? -magnitude : magnitude);
}

uint8_t ulawEncode(int16_t sample) {
  constexpr int kBias = 0x84;
  // 32635 + 132 is 32767, so a clipped and biased magnitude still fits in 15 bits and bit 14 is
  // the highest the exponent search has to test.
  constexpr int kClip = 32635;
  int s = sample;
  int sign = 0;
  if (s < 0) {
    // The negation is done in int, where -32768 becomes 32768 without overflow; the clip then
    // lowers it.
    s = -s;
    sign = 0x80;
  }
  if (s > kClip) s = kClip;
  s += kBias;
  int exponent = 7;
  // Finds the highest set bit, 14 for exponent 7 down to 7 for exponent 0. The bias guarantees
  // that bit 7 or a higher one is set. Sample 1000 becomes 1132, whose top bit is 10, so exponent
  // is 3, mantissa is (1132 >> 6) & 15 = 1 and the code is ~0x31 = 0xCE.
  for (int mask = 0x4000; (s & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  const int mantissa = (s >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

int parseWavHeader(AudioFile* f) {
  FILE* fp = f->stream;
  // Cleared before any check, so a return ahead of the final count leaves wavread with nothing to
  // deliver.
  f->remaining = 0;
  if (!fp) return SONIDRA_E_FORMAT;
  char tag[4];
  uint32_t length = 0;
  if (!readExact(fp, tag, 4) || std::memcmp(tag, "RIFF", 4) != 0) {
    diag("Sorry, not a RIFF file");
    return SONIDRA_E_FORMAT;
  }
  // The RIFF length is read to get past it and is not compared with the file; length is reused for
  // the chunks below.
  if (!readU32(fp, length) || !readExact(fp, tag, 4) || std::memcmp(tag, "WAVE", 4) != 0) {
    diag("Sorry, not a WAVE file");
    return SONIDRA_E_FORMAT;
  }
  // Chunks before "fmt " are skipped (with their pad byte: RIFF chunks are
  // word aligned).
  for (;;) {
    // Each round consumes an eight-byte chunk header, so even a run of zero-length chunks ends at
    // the end of the file.
    if (!readExact(fp, tag, 4) || !readU32(fp, length)) {
      diag("Sorry, missing fmt spec");
      return SONIDRA_E_FORMAT;
    }
    if (std::memcmp(tag, "fmt ", 4) == 0) break;
    // Widened before the pad is added: a length of 0xFFFFFFFF plus 1 would wrap to 0 in 32 bits
    // and skip nothing. A 27-byte chunk skips 28.
    if (!skipBytes(fp, static_cast<uint64_t>(length) + (length & 1u))) {
      diag("Sorry, missing fmt spec");
      return SONIDRA_E_FORMAT;
    }
  }
  const uint32_t fmtLength = length;
  uint16_t formatTag = 0, channels = 0, blockAlign = 0, bits = 0;
  uint32_t rate = 0, byteRate = 0;
  // These six fields are the 16 bytes every usable "fmt " chunk must have, read in file order.
  // byteRate and blockAlign are read just to move the stream on.
  if (fmtLength < 16 || !readU16(fp, formatTag) || !readU16(fp, channels) || !readU32(fp, rate) ||
      !readU32(fp, byteRate) || !readU16(fp, blockAlign) || !readU16(fp, bits)) {
    diag("Sorry, missing fmt spec");
    return SONIDRA_E_FORMAT;
  }
  // A tag other than PCM is reported here but not yet refused, so the descriptor still gets its
  // channels, rate and size; the last check returns the error.
  if (formatTag != 1) diag(formatTagMessage(formatTag));
  f->channels = channels;
  f->rate = rate > 0x7fffffffu ? 0 : static_cast<int32_t>(rate);
  // An unknown size leaves the descriptor's size and encoding as the caller
  // set them, but the samples must not be read that way: a 24-bit file read
  // as 16-bit words is noise, so the header counts as unusable.
  bool sizeKnown = true;
  switch (bits) {
    case 8: f->sampleSize = 1; f->encoding = SONIDRA_ENC_UNSIGNED; break;
    case 16: f->sampleSize = 2; f->encoding = SONIDRA_ENC_SIGNED; break;
    case 32: f->sampleSize = 4; f->encoding = SONIDRA_ENC_SIGNED; break;
    default: diag("Sorry, don't understand size"); sizeKnown = false; break;
  }
  // Passes any extension of the chunk: length 18 skips 2 bytes, 16 skips none, and 17 skips the
  // extra byte plus its pad.
  if (!skipBytes(fp, static_cast<uint64_t>(fmtLength - 16) + (fmtLength & 1u))) {
    diag("Sorry, missing data portion");
    return SONIDRA_E_FORMAT;
  }
  // Metadata chunks ("LIST", "fact", ...) may stand between "fmt " and
  // "data"; they are skipped like those before "fmt ".
  for (;;) {
    if (!readExact(fp, tag, 4) || !readU32(fp, length)) {
      diag("Sorry, missing data portion");
      return SONIDRA_E_FORMAT;
    }
    if (std::memcmp(tag, "data", 4) == 0) break;
    if (!skipBytes(fp, static_cast<uint64_t>(length) + (length & 1u))) {
      diag("Sorry, missing data portion");
      return SONIDRA_E_FORMAT;
    }
  }
  uint64_t dataBytes = length;
  // A data length past the end of the file (streamed or truncated files)
  // counts only the samples that are really there.
  const long long left = bytesLeft(fp);
  // bytesLeft gives -1 for a pipe, and the announced length is then kept. A streamed header
  // announcing 0xFFFFFFFF over 1000 real bytes comes down to 1000.
  if (left >= 0 && dataBytes > static_cast<uint64_t>(left)) {
    diag("Premature EOF on .wav input file");
    dataBytes = static_cast<uint64_t>(left);
  }
  // After an unknown bit depth the caller's sampleSize still stands and may be 0, which would
  // divide by zero.
  const int size = f->sampleSize > 0 ? f->sampleSize : 1;
  // Counts samples over all channels, not frames: 176400 bytes of 16-bit stereo are 88200 samples.
  // A partial sample at the end is dropped, and the clamp below keeps the count within int32_t.
  uint64_t samples = dataBytes / static_cast<uint64_t>(size);
  if (samples > 0x7fffffffu) samples = 0x7fffffffu;
  f->remaining = static_cast<int32_t>(samples);
  if (formatTag != 1 || !sizeKnown || f->sampleSize <= 0) return SONIDRA_E_FORMAT;
  return 0;
}

}  // namespace sonidra

using sonidra::diag;

extern "C" {

// Opens nothing itself: f->stream must already stand at the file start, as rawstartread leaves it.
int wavstartread(AudioFile* f) {
  if (f) sonidra::parseWavHeader(f);
  return 0;
}

int wavread(AudioFile* f, int16_t* buffer, int count) {
  if (!f || !buffer || count <= 0 || f->remaining <= 0) return 0;
  // Limiting the request to remaining keeps chunks that follow "data" from being delivered as
  // audio: with 1000 samples left, a request for 4096 reads 1000.
  const int want = count < f->remaining ? count : f->remaining;
  const int got = rawread(f, buffer, want);
  if (got <= 0) {
    diag("Premature EOF on .wav input file");
    return 0;
  }
  f->remaining -= got;
  return got;
}

void wavstopread(AudioFile* f) { rawstopread(f); }

void wavwritehdr(AudioFile* f) {
  if (!f || !f->stream) return;
  // Eight-bit WAV samples are unsigned, so the encoding is forced here. rawwrite chooses its
  // conversion from the same field, hence the header has to be written before the first samples.
  if (f->sampleSize == 1) {
    f->encoding = SONIDRA_ENC_UNSIGNED;
  } else if (f->sampleSize != 2) {
    f->sampleSize = 4;
    f->encoding = SONIDRA_ENC_SIGNED;
  }
  const uint32_t bits = f->sampleSize == 1 ? 8u : f->sampleSize == 2 ? 16u : 32u;
  const uint32_t channels = static_cast<uint32_t>(f->channels);
  const uint32_t rate = static_cast<uint32_t>(f->rate);
  const uint32_t dataBytes = static_cast<uint32_t>(f->sampleSize) * static_cast<uint32_t>(f->remaining);
  unsigned char h[44];
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own tag and length field: 44 header bytes less 8 is 36, plus the
  // data.
  sonidra::putU32(h + 4, 36u + dataBytes);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  sonidra::putU32(h + 16, 16);
  sonidra::putU16(h + 20, 1);
  sonidra::putU16(h + 22, channels);
  sonidra::putU32(h + 24, rate);
  // Bytes per second, then bytes per frame below: 44100 Hz, 2 channels and 16 bits give 176400 and
  // 4.
  sonidra::putU32(h + 28, (rate * channels * bits + 7) / 8);
  sonidra::putU16(h + 32, (bits * channels + 7) / 8);
  sonidra::putU16(h + 34, bits);
  std::memcpy(h + 36, "data", 4);
  sonidra::putU32(h + 40, dataBytes);
  if (std::fwrite(h, 1, sizeof h, f->stream) != sizeof h)
    diag("Error writing sample file.  You are probably out of disk space.");
}

void wavstartwrite(AudioFile* f) {
  if (!f) return;
  if (!f->seekable) diag("Sorry, output .wav file must be a file, not a pipe");
  // Here remaining is the announced sample count for the header. It is reset right afterwards,
  // because from then on wavwrite uses it to count upwards from zero.
  f->remaining = sonidra::currentSampleCount();
  wavwritehdr(f);
  f->remaining = 0;
}

void wavwrite(AudioFile* f, const int16_t* buffer, int count) {
  if (!f || count <= 0) return;
  f->remaining += count;
  rawwrite(f, buffer, count);
}

// Rewrites the header in place with the count wavwrite gathered; both headers are 44 bytes, so no
// sample is overwritten. Output that cannot seek keeps the announced count. The stream stays open,
// positioned at the end.
void wavstopwrite(AudioFile* f) {
  if (!f || !f->stream || !f->seekable) return;
  if (std::fseek(f->stream, 0, SEEK_SET) != 0) {
    diag("Sorry, can't rewind output file to rewrite .wav header.");
    return;
  }
  wavwritehdr(f);
  std::fseek(f->stream, 0, SEEK_END);
}

int rawstartread(AudioFile* f) {
  if (!f || !sonidra::pathFits(f)) return SONIDRA_E_OPEN;
  f->stream = std::fopen(f->path, "rb");
  return f->stream ? 0 : SONIDRA_E_OPEN;
}

// Clearing the pointer makes a second stop a no-op and lets rawread and wavwritehdr see that no
// stream is open.
void rawstopread(AudioFile* f) {
  if (f && f->stream) {
    std::fclose(f->stream);
    f->stream = nullptr;
  }
}

// Raw output has no header, so there is nothing to write before the samples.
void rawstartwrite(AudioFile*) {}

namespace {
// 16-bit signed samples stored in the machine's own byte order.
bool plainNativeShorts(const AudioFile* f) {
  return std::endian::native == std::endian::little && f->sampleSize == 2 && f->encoding == SONIDRA_ENC_SIGNED &&
         !f->byteSwap;
}
}  // namespace

// count and the result are in samples, not bytes or frames. Fewer than count means the input ended
// or a read failed; 0 also stands for a layout that cannot be converted.
int rawread(AudioFile* f, int16_t* buffer, int count) {
  if (!f || !f->stream || !buffer || count <= 0) return 0;
  FILE* fp = f->stream;
  int n = 0;
  if (f->sampleSize == 1) {
    if (f->encoding == SONIDRA_ENC_ALAW) {
      diag("No A-Law support");
      return 0;
    }
    if (f->encoding != SONIDRA_ENC_UNSIGNED && f->encoding != SONIDRA_ENC_SIGNED &&
        f->encoding != SONIDRA_ENC_ULAW) {
      diag("Drop through in rawread!");
      return 0;
    }
    unsigned char bytes[4096];
    while (n < count) {
      const size_t want = static_cast<size_t>(count - n) < sizeof bytes ? static_cast<size_t>(count - n) : sizeof bytes;
      const size_t got = std::fread(bytes, 1, want, fp);
      for (size_t i = 0; i < got; ++i) {
        // Eight-bit values are scaled to the 16-bit range: unsigned 128 becomes 0, 0 becomes
        // -32768 and 255 becomes 32512; a signed byte of -1 becomes -256.
        const unsigned b = bytes[i];
        int16_t s;
        if (f->encoding == SONIDRA_ENC_UNSIGNED)
          s = static_cast<int16_t>((static_cast<int>(b) - 128) * 256);
        else if (f->encoding == SONIDRA_ENC_SIGNED)
          s = static_cast<int16_t>(static_cast<int8_t>(b) * 256);
        else
          s = sonidra::ulawDecode(static_cast<uint8_t>(b));
        buffer[n++] = s;
      }
      if (got < want) break;
    }
    return n;
  }
  if (f->sampleSize == 2) {
    if (f->encoding == SONIDRA_ENC_ULAW) {
      diag("No U-Law support for shorts");
      return 0;
    }
    if (f->encoding == SONIDRA_ENC_ALAW) {
      diag("No A-Law support");
      return 0;
    }
    if (f->encoding != SONIDRA_ENC_UNSIGNED && f->encoding != SONIDRA_ENC_SIGNED) {
      diag("Drop through in rawread!");
      return 0;
    }
    if (plainNativeShorts(f)) {
      // Signed little-endian words on a little-endian machine are the
      // samples themselves (a trailing odd byte is dropped as below).
      return static_cast<int>(std::fread(buffer, 2, static_cast<size_t>(count), fp));
    }
    unsigned char bytes[8192];
    while (n < count) {
      const size_t wantSamples =
          static_cast<size_t>(count - n) < sizeof bytes / 2 ? static_cast<size_t>(count - n) : sizeof bytes / 2;
      const size_t got = std::fread(bytes, 1, wantSamples * 2, fp);
      // fread comes back short just at the end of input or on an error, so an odd byte can occur
      // in the last round alone and never shifts the pairing of later words.
      const size_t whole = got / 2;
      for (size_t i = 0; i < whole; ++i) {
        // Words are assembled as little-endian and swapped afterwards if the file is big-endian:
        // bytes 12 34 give 0x3412, or 0x1234 with byteSwap. The unsigned offset must follow the
        // swap, turning 32768 into 0.
        uint16_t w = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        if (f->byteSwap) w = sonidra::swap16(w);
        buffer[n++] = f->encoding == SONIDRA_ENC_UNSIGNED ? static_cast<int16_t>(static_cast<int>(w) - 32768)
                                                          : static_cast<int16_t>(w);
      }
      if (got < wantSamples * 2) break;
    }
    return n;
  }
  diag("Drop through in rawread!");
  return 0;
}

void rawwrite(AudioFile* f, const int16_t* buffer, int count) {
  if (!f || !f->stream || !buffer || count <= 0) return;
  FILE* fp = f->stream;
  bool failed = false;
  if (f->sampleSize == 1) {
    if (f->encoding == SONIDRA_ENC_ALAW) {
      diag("No A-Law support");
      return;
    }
    unsigned char bytes[4096];
    int done = 0;
    while (done < count) {
      const int chunk = count - done < static_cast<int>(sizeof bytes) ? count - done : static_cast<int>(sizeof bytes);
      for (int i = 0; i < chunk; ++i) {
        // Linear 8-bit output keeps the high byte without rounding. Sample 1000 gives 3, stored
        // unsigned as 131, which rawread turns back into 768.
        const int16_t s = buffer[done + i];
        if (f->encoding == SONIDRA_ENC_UNSIGNED)
          bytes[i] = static_cast<unsigned char>(((s >> 8) ^ 0x80) & 0xff);
        else if (f->encoding == SONIDRA_ENC_ULAW)
          bytes[i] = sonidra::ulawEncode(s);
        else
          bytes[i] = static_cast<unsigned char>((s >> 8) & 0xff);
      }
      // A failed block is remembered while the loop goes on, so a full disk yields one message per
      // call rather than one per block.
      if (std::fwrite(bytes, 1, static_cast<size_t>(chunk), fp) != static_cast<size_t>(chunk)) failed = true;
      done += chunk;
    }
  } else if (f->sampleSize == 2) {
    if (f->encoding == SONIDRA_ENC_ULAW) {
      diag("No U-Law support for shorts");
      return;
    }
    if (f->encoding == SONIDRA_ENC_ALAW) {
      diag("No A-Law support");
      return;
    }
    if (plainNativeShorts(f)) {
      if (std::fwrite(buffer, 2, static_cast<size_t>(count), fp) != static_cast<size_t>(count)) failed = true;
      if (failed) diag("Error writing sample file.  You are probably out of disk space.");
      return;
    }
    unsigned char bytes[8192];
    int done = 0;
    while (done < count) {
      const int chunk =
          count - done < static_cast<int>(sizeof bytes / 2) ? count - done : static_cast<int>(sizeof bytes / 2);
      for (int i = 0; i < chunk; ++i) {
        const int16_t s = buffer[done + i];
        // The reverse order of rawread: first the offset, which maps -32768 to 0 and 0 to 32768,
        // then the swap, then the bytes low first whatever the host.
        uint16_t w = f->encoding == SONIDRA_ENC_UNSIGNED ? static_cast<uint16_t>(static_cast<int>(s) + 32768)
                                                         : static_cast<uint16_t>(s);
        if (f->byteSwap) w = sonidra::swap16(w);
        bytes[2 * i] = static_cast<unsigned char>(w & 0xff);
        bytes[2 * i + 1] = static_cast<unsigned char>(w >> 8);
      }
      if (std::fwrite(bytes, 1, static_cast<size_t>(chunk) * 2, fp) != static_cast<size_t>(chunk) * 2) failed = true;
      done += chunk;
    }
  } else {
    diag("Drop through in rawwrite!");
    return;
  }
  if (failed) diag("Error writing sample file.  You are probably out of disk space.");
}

// A null sink brings back the stderr path of diag. The pointers are kept, so sink and context must
// remain valid until they are replaced.
void sonidra_setdiag(void (*sink)(void*, const char*), void* context) {
  sonidra::g_diagSink = sink;
  sonidra::g_diagContext = context;
}

}  // extern "C"

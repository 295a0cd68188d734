#include <cstdarg>
#include <cstring>
#include <new>

#include "internal.h"
#include "sonidra/mpeg/mpeg_audio.h"

namespace sonidra::mpeg {

namespace {
std::FILE* g_diagnostics = nullptr;

constexpr int kBitrates[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
};
constexpr int kRates[4] = {44100, 48000, 32000, 0};

// Size of a leading ID3v2 tag (0 when there is none). Decoders skip such a
// tag, so the header search must too: tag data may hold a false sync word.
size_t id3v2Size(const unsigned char* b, size_t n) {
  if (n < 10 || std::memcmp(b, "ID3", 3) != 0 || b[3] == 0xFF || b[4] == 0xFF) return 0;
  for (int i = 6; i < 10; ++i)
    if (b[i] & 0x80) return 0;
  size_t size = (size_t(b[6]) << 21) | (size_t(b[7]) << 14) | (size_t(b[8]) << 7) | size_t(b[9]);
  size += 10;
  if (b[5] & 0x10) size += 10;  // footer
  return size;
}

void fillHeader(const unsigned char* h, StreamHeader* out) {
  // h points at the byte that starts with the sync word; the 20 bits after the
  // 12 sync bits are the fields in stream order.
  const uint32_t bits = (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | uint32_t(h[3]);
  auto field = [bits](int shift, int width) { return int32_t((bits >> shift) & ((1u << width) - 1)); };
  out->version = field(19, 1);
  out->layer = 4 - field(17, 2);
  out->errorProtection = 1 - field(16, 1);
  out->bitrateIndex = field(12, 4);
  out->samplingFrequency = field(10, 2);
  out->padding = field(9, 1);
  out->extension = field(8, 1);
  out->mode = field(6, 2);
  out->modeExtension = field(4, 2);
  out->copyright = field(3, 1);
  out->original = field(2, 1);
  out->emphasis = field(0, 2);
}
}  // namespace

void setDiagnosticStream(std::FILE* stream) { g_diagnostics = stream; }

namespace detail {
void diag(const char* format, ...) {
  if (!g_diagnostics) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(g_diagnostics, format, args);
  va_end(args);
}

int bitrateTable(int layer, int index) {
  if (layer < 1 || layer > 3 || index < 0 || index > 15) return 0;
  return kBitrates[layer - 1][index];
}
}  // namespace detail

int headerChannels(const StreamHeader& header) { return header.mode == 3 ? 1 : 2; }

int samplingRateHz(const StreamHeader& header) {
  if (header.samplingFrequency < 0 || header.samplingFrequency > 3) return 0;
  return kRates[header.samplingFrequency];
}

int bitrateKbps(const StreamHeader& header) {
  return detail::bitrateTable(header.layer, header.bitrateIndex);
}

int checkStreamHeader(const StreamHeader& header) {
  if (header.version != 1) return SONIDRA_E_FORMAT;
  if (header.layer < 1 || header.layer > 3) return SONIDRA_E_FORMAT;
  if (bitrateKbps(header) == 0) return SONIDRA_E_FORMAT;
  if (samplingRateHz(header) == 0) return SONIDRA_E_FORMAT;
  if (header.mode < 0 || header.mode > 3) return SONIDRA_E_FORMAT;
  return 0;
}

int decodedInfo(const char* path, StreamHeader* header) {
  if (!path || !header) return SONIDRA_E_GENERAL;
  detail::FilePtr file(std::fopen(path, "rb"));
  if (!file) {
    detail::diag("Could not open \"%s\".\n", path);
    return SONIDRA_E_OPEN;
  }
  constexpr size_t kChunk = 1 << 16;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kChunk + 3]);
  if (!buffer) return SONIDRA_E_NOMEM;

  // Skip an ID3v2 tag at the very start.
  size_t have = std::fread(buffer.get(), 1, kChunk, file.get());
  size_t skip = id3v2Size(buffer.get(), have);
  if (skip > 0) {
    if (skip >= have) {
      if (std::fseek(file.get(), long(skip), SEEK_SET) != 0) return SONIDRA_E_FORMAT;
      have = std::fread(buffer.get(), 1, kChunk, file.get());
      skip = 0;
    }
  }
  // Search 0xFFF across chunk borders: keep the last 3 bytes of each chunk so
  // that a header starting there is still complete after the next read.
  size_t pos = skip;
  for (;;) {
    for (; pos + 3 < have; ++pos) {
      const unsigned char* b = buffer.get() + pos;
      if (b[0] == 0xFF && (b[1] & 0xF0) == 0xF0) {
        fillHeader(b, header);
        return 0;
      }
    }
    if (have < 4) break;
    const size_t keep = have - pos;  // 0..3 bytes not yet tested as a start
    std::memmove(buffer.get(), buffer.get() + pos, keep);
    const size_t got = std::fread(buffer.get() + keep, 1, kChunk, file.get());
    if (got == 0) break;
    have = keep + got;
    pos = 0;
  }
  detail::diag("Frame cannot be located\n");
  return SONIDRA_E_FORMAT;
}

}  // namespace sonidra::mpeg

// Windows BMP reader: uncompressed 1, 4, 8 and 24 bits per pixel, rows bottom
// first, each padded to 4 bytes. Every length and offset of the headers is
// checked against the file size before it is used.
#include <array>
#include <vector>

#include "format_internal.h"

namespace image_engine {

using formats_detail::InputFile;
using formats_detail::le16;
using formats_detail::le32;

namespace {

// Both entry points open the file and go through parseHeaders, which accepts or refuses the
// headers and fills a BmpInfo. bmpReadHeader reports that result, while bmpRead goes on to match
// the caller's planes against it, load the palette and unpack the rows. Palette and pixels are
// found by absolute seeks, so bytes lying between them are ignored. A read that fails part way
// leaves the rows decoded so far in the planes.
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

struct BmpInfo {
  uint32_t dataOffset = 0;
  uint32_t infoSize = 0;
  int rows = 0;
  int columns = 0;
  int bits = 0;
  uint32_t paletteCount = 0;
};

int parseHeaders(InputFile& file, BmpInfo& info) {
  uint8_t head[kFileHeaderSize + kInfoHeaderSize];
  if (!file.read(head, sizeof head)) return kBmpUnsupported;
  if (head[0] != 'B' || head[1] != 'M') return kBmpUnsupported;
  const uint8_t* bih = head + kFileHeaderSize;
  info.dataOffset = le32(head + 10);
  info.infoSize = le32(bih);
  // Larger (V4, V5) info headers start with the same 40 bytes; the palette
  // follows the whole info header.
  if (info.infoSize < kInfoHeaderSize) return kBmpUnsupported;
  // The cast to signed lets a negative height show as such: the bytes FF FF FF FF become -1 and
  // are refused below instead of passing as a huge size.
  const auto width = static_cast<int32_t>(le32(bih + 4));
  const auto height = static_cast<int32_t>(le32(bih + 8));
  const int bits = le16(bih + 14);
  const uint32_t compression = le32(bih + 16);
  const uint32_t coloursUsed = le32(bih + 32);
  // Top-down (negative height) files are outside the accepted subset.
  if (width <= 0 || height <= 0) return kBmpUnsupported;
  if (!formats_detail::withinLimit(height, width)) return kOutsideLimits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return kBmpUnsupported;
  if (compression != 0) return kBmpUnsupported;
  info.rows = height;
  info.columns = width;
  info.bits = bits;
  if (bits <= 8) {
    // A count of 0 stands for the full palette, so a 4-bit file with 0 gets 16 entries. A 24-bit
    // file skips this block and keeps paletteCount at 0, which makes bmpRead load no palette.
    const uint32_t full = 1u << bits;
    if (coloursUsed > full) return kBmpUnsupported;
    info.paletteCount = coloursUsed == 0 ? full : coloursUsed;
  }
  return kFormatOk;
}

}  // namespace

int bmpReadHeader(const std::string& path, ImageHeader& header) {
  InputFile file;
  if (!file.open(path)) return kCannotOpen;
  BmpInfo info;
  const int status = parseHeaders(file, info);
  if (status != kFormatOk) return status;
  header.rows = info.rows;
  header.columns = info.columns;
  header.layout = info.bits;
  // Files of 1 and 4 bits count as colour because their palette entries may hold any colour. An
  // 8-bit file counts as grey, and a grey bmpRead keeps just the red part of each palette entry.
  header.colour = info.bits != 8;
  return kFormatOk;
}

int bmpRead(const std::string& path, const PlaneSet& planes, bool colour) {
  InputFile file;
  if (!file.open(path)) return kCannotOpen;
  BmpInfo info;
  int status = parseHeaders(file, info);
  if (status != kFormatOk) return status;
  status = formats_detail::checkReadPlanes(planes, colour, info.rows, info.columns);
  if (status != kFormatOk) return status;

  // Summed in 64 bits, since infoSize comes from the file and could wrap a 32-bit sum to a small
  // offset.
  const uint64_t paletteStart = uint64_t{kFileHeaderSize} + info.infoSize;
  const uint64_t paletteEnd = paletteStart + 4ull * info.paletteCount;
  if (info.dataOffset < paletteEnd) return kBmpUnsupported;

  std::array<std::array<uint8_t, 3>, 256> palette{};  // red, green, blue
  if (info.paletteCount > 0) {
    if (!file.seek(paletteStart)) return kBmpUnsupported;
    uint8_t entry[4];
    for (uint32_t i = 0; i < info.paletteCount; ++i) {
      if (!file.read(entry, 4)) return kBmpUnsupported;
      palette[i] = {entry[2], entry[1], entry[0]};
    }
  }

  // Rounds the row's bits up to whole 32-bit words: 3 columns of 24 bits are 72 bits, (72 + 31) /
  // 32 gives 3 words, so 12 bytes.
  const uint64_t rowBytes = ((static_cast<uint64_t>(info.columns) * info.bits + 31) / 32) * 4;
  // Must come before the row buffer is allocated: as rows is at least 1, it also keeps rowBytes
  // within the file's size.
  if (uint64_t{info.dataOffset} + rowBytes * static_cast<uint64_t>(info.rows) > file.size())
    return kBmpUnsupported;
  if (!file.seek(info.dataOffset)) return kBmpUnsupported;

  std::vector<uint8_t> row(rowBytes);
  const int bits = info.bits;
  const unsigned mask = (1u << (bits == 24 ? 0 : bits)) - 1u;
  for (int stored = 0; stored < info.rows; ++stored) {
    if (!file.read(row.data(), row.size())) return kBmpUnsupported;
    const int r = info.rows - 1 - stored;
    uint8_t* red = (*planes.red)[r];
    uint8_t* green = colour ? (*planes.green)[r] : nullptr;
    uint8_t* blue = colour ? (*planes.blue)[r] : nullptr;
    for (int c = 0; c < info.columns; ++c) {
      uint8_t rgb[3];
      if (bits == 24) {
        const uint8_t* p = row.data() + 3 * static_cast<size_t>(c);
        rgb[0] = p[2];
        rgb[1] = p[1];
        rgb[2] = p[0];
      } else {
        // Most significant bits first within each byte.
        const size_t bitPos = static_cast<size_t>(c) * bits;
        // For 4 bits and column 3, bitPos is 12: byte 1, shift 8 - 4 - 4 = 0, the low half. Column
        // 2 gets shift 4, the high half.
        const unsigned shift = 8 - bits - static_cast<unsigned>(bitPos % 8);
        const unsigned index = (row[bitPos / 8] >> shift) & mask;
        // The palette may be shorter than the index range, as with 10 colours at 4 bits, where
        // indexes 10 to 15 are refused.
        if (index >= info.paletteCount) return kBmpUnsupported;
        rgb[0] = palette[index][0];
        rgb[1] = palette[index][1];
        rgb[2] = palette[index][2];
      }
      red[c] = rgb[0];
      if (colour) {
        green[c] = rgb[1];
        blue[c] = rgb[2];
      }
    }
  }
  return kFormatOk;
}

}  // namespace image_engine

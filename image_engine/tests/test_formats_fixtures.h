/*
 * Builds image files in memory, saves them to a scratch folder and compares what a reader decodes
 * with the picture that went in. A test describes its picture in a spec or a list of frames, gets
 * bytes from makeBmp, makeTga or makeGif, may corrupt them, and stores them with writeFile.
 * readWith then runs the header step before the read step, because the header's size decides how
 * the planes are allocated, and expectPlanes checks the result. The builders write most header
 * fields as given without checking them, so a file that contradicts itself can be made on purpose.
 * Multi-byte numbers go out low byte first.
 */
#pragma once
// Small generated image files for the format tests: byte builders for BMP,
// TGA and GIF (with an LZW encoder), a scratch folder, and plane helpers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "image_engine/formats.h"
#include "testing/files.h"

namespace format_fixtures {

using Bytes = std::vector<uint8_t>;
using Rgb = std::array<uint8_t, 3>;

/// A scratch folder removed with everything in it.
class TempDir {
public:
  std::string path(const std::string& name) const { return m_dir.file(name); }

private:
  wmtest::ScratchDir m_dir{"formats_test"};
};

inline void writeFile(const std::string& path, const Bytes& bytes) {
  // The iterator-range constructor keeps zero bytes, which a conversion from a C string would end
  // at.
  wmtest::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

inline Bytes readFile(const std::string& path) {
  const std::string data = wmtest::readFile(path);
  // A char may be signed, but converting it to uint8_t keeps its bits, so -1 comes back as 0xff.
  return Bytes(data.begin(), data.end());
}

inline void put8(Bytes& b, unsigned v) { b.push_back(static_cast<uint8_t>(v)); }
// Low byte first: 300 becomes 0x2c, 0x01. Bits above the sixteenth are dropped.
inline void put16(Bytes& b, unsigned v) {
  put8(b, v & 0xff);
  put8(b, (v >> 8) & 0xff);
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}
// Overwrites four bytes in place and never grows the vector, so at + 3 must lie inside b. Value
// 4097 at offset 22 stores 01 10 00 00 in bytes 22 to 25.
inline void set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

/// A colour picture as rows of RGB values (row 0 = top).
using Picture = std::vector<std::vector<Rgb>>;

/// Deterministic varied colours.
inline Rgb colourAt(int r, int c, int seed = 0) {
  // Sums wrap at 256. Red and green weigh rows and columns differently so that swapped axes show:
  // (1, 2) gives 59, 147, 87 and (2, 1) gives 85, 81, 87. Blue alone is the same for both.
  return {static_cast<uint8_t>(r * 37 + c * 11 + seed), static_cast<uint8_t>(r * 5 + c * 71 + 3 * seed),
          static_cast<uint8_t>((r ^ c) * 29 + 7 * seed)};
}

/// Expects the planes to hold the picture (red only when !colour).
inline void expectPlanes(const image_engine::PlaneSet& planes, bool colour, const Picture& expected) {
  const int rows = static_cast<int>(expected.size());
  // A failed ASSERT leaves this helper but not the test that called it. The width is taken from
  // the expected picture and is not compared with the plane's.
  ASSERT_NE(planes.red, nullptr);
  ASSERT_EQ(planes.red->rows(), rows);
  int mismatches = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < static_cast<int>(expected[r].size()); ++c) {
      const Rgb& e = expected[r][c];
      bool same = planes.red->at(r, c) == e[0];
      // Green and blue are touched only for colour, since a grey image has null pointers there.
      if (colour) same = same && planes.green->at(r, c) == e[1] && planes.blue->at(r, c) == e[2];
      // Five differing pixels are described at most, which keeps a wholly wrong picture readable;
      // the final check still reports the full count.
      if (!same && ++mismatches <= 5) {
        ADD_FAILURE() << "pixel (" << r << ", " << c << "): got " << int(planes.red->at(r, c))
                      << (colour ? "," + std::to_string(planes.green->at(r, c)) + "," +
                                       std::to_string(planes.blue->at(r, c))
                                 : "")
                      << " expected " << int(e[0]) << "," << int(e[1]) << "," << int(e[2]);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// --- BMP ---------------------------------------------------------------------
struct BmpSpec {
  int rows = 0;
  int columns = 0;
  int bits = 24;
  std::vector<Rgb> palette;           ///< written entries (indexed depths)
  std::vector<std::vector<int>> indices;  ///< per picture row (indexed depths)
  Picture pixels;                     ///< per picture row (24 bits)
  // Written as given, not derived from palette, so the two can disagree.
  uint32_t coloursUsed = 0;           ///< the header field
  uint32_t compression = 0;
  // Must be at least 40, because makeBmp writes 40 bytes of fields whatever it says. Larger values
  // are filled up with zeros.
  uint32_t infoSize = 40;
  size_t gap = 0;                     ///< bytes between palette and pixel data
  // -1 negates the height in the header; the rows themselves are still stored bottom row first.
  int heightSign = 1;
};

inline Bytes makeBmp(const BmpSpec& s) {
  Bytes b;
  // Rows are rounded up to whole 32-bit units: 33 one-bit pixels give (33 + 31) / 32 = 2 units, or
  // 8 bytes.
  const size_t rowBytes = ((static_cast<size_t>(s.columns) * s.bits + 31) / 32) * 4;
  const uint32_t offset = static_cast<uint32_t>(14 + s.infoSize + 4 * s.palette.size() + s.gap);
  put8(b, 'B');
  put8(b, 'M');
  put32(b, static_cast<uint32_t>(offset + rowBytes * s.rows));
  put32(b, 0);
  put32(b, offset);
  put32(b, s.infoSize);
  put32(b, static_cast<uint32_t>(s.columns));
  put32(b, static_cast<uint32_t>(s.heightSign * s.rows));
  put16(b, 1);
  put16(b, static_cast<unsigned>(s.bits));
  put32(b, s.compression);
  put32(b, static_cast<uint32_t>(rowBytes * s.rows));
  put32(b, 2835);
  put32(b, 2835);
  put32(b, s.coloursUsed);
  put32(b, 0);
  while (b.size() < 14 + s.infoSize) put8(b, 0);
  // Palette entries take four bytes, in the order blue, green, red and a zero.
  for (const Rgb& p : s.palette) {
    put8(b, p[2]);
    put8(b, p[1]);
    put8(b, p[0]);
    put8(b, 0);
  }
  // The filler is not zero, so a reader that ignored the pixel offset would pick up wrong pixels.
  for (size_t i = 0; i < s.gap; ++i) put8(b, 0xee);
  for (int stored = 0; stored < s.rows; ++stored) {
    // The bottom picture row is stored first: with four rows, stored row 0 is picture row 3.
    const int r = s.rows - 1 - stored;
    Bytes row(rowBytes, 0);
    for (int c = 0; c < s.columns; ++c) {
      if (s.bits == 24) {
        row[3 * c] = s.pixels[r][c][2];
        row[3 * c + 1] = s.pixels[r][c][1];
        row[3 * c + 2] = s.pixels[r][c][0];
      } else {
        const size_t bit = static_cast<size_t>(c) * s.bits;
        // Pixels fill a byte from its high bits down. At 4 bits, column 0 is shifted by 4 and
        // column 1 by 0; at 1 bit, column 9 lands in byte 1 shifted by 6. An index too big for the
        // depth would spill into its neighbour's bits.
        row[bit / 8] |= static_cast<uint8_t>(s.indices[r][c] << (8 - s.bits - bit % 8));
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

// --- TGA ---------------------------------------------------------------------
struct TgaSpec {
  int type = 2;
  int depth = 24;
  int rows = 0;
  int columns = 0;
  int descriptor = 0;
  int mapType = 0;
  int mapFirst = 0;
  // Not derived from map, so a test can declare more or fewer entries than it supplies.
  int mapLength = 0;
  int mapBits = 0;
  Bytes id;
  Bytes map;   ///< raw colour-map bytes
  Bytes data;  ///< raw pixel bytes (packets for run-length types)
};

// The 18 header bytes are followed by id, map and data in that order. The id length alone is
// computed, and it has one byte, so id can hold up to 255 bytes.
inline Bytes makeTga(const TgaSpec& s) {
  Bytes b;
  put8(b, static_cast<unsigned>(s.id.size()));
  put8(b, static_cast<unsigned>(s.mapType));
  put8(b, static_cast<unsigned>(s.type));
  put16(b, static_cast<unsigned>(s.mapFirst));
  put16(b, static_cast<unsigned>(s.mapLength));
  put8(b, static_cast<unsigned>(s.mapBits));
  put16(b, 0);
  put16(b, 0);
  put16(b, static_cast<unsigned>(s.columns));
  put16(b, static_cast<unsigned>(s.rows));
  put8(b, static_cast<unsigned>(s.depth));
  put8(b, static_cast<unsigned>(s.descriptor));
  b.insert(b.end(), s.id.begin(), s.id.end());
  b.insert(b.end(), s.map.begin(), s.map.end());
  b.insert(b.end(), s.data.begin(), s.data.end());
  return b;
}

/// Run-length packets over pixels of pixelBytes each; runs of equal pixels
/// become run packets, the rest raw packets. Packets ignore row ends.
inline Bytes rlePack(const Bytes& raw, int pixelBytes) {
  Bytes out;
  // raw should hold whole pixels; a partial one at the end is dropped by this division.
  const size_t n = raw.size() / pixelBytes;
  auto same = [&](size_t a, size_t b) {
    return std::equal(raw.begin() + a * pixelBytes, raw.begin() + (a + 1) * pixelBytes, raw.begin() + b * pixelBytes);
  };
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && same(i, i + run)) ++run;
    if (run >= 2) {
      // The high bit marks a run and the low seven bits hold its length minus one, hence the cap
      // of 128: a run of 128 is written as 0xff followed by one pixel.
      put8(out, 0x80 | static_cast<unsigned>(run - 1));
      out.insert(out.end(), raw.begin() + i * pixelBytes, raw.begin() + (i + 1) * pixelBytes);
      i += run;
      continue;
    }
    // The pixel at i is known to differ from the next, so it starts a raw packet. The packet ends
    // just before a pair of equal pixels, leaving them to a run: A B C C becomes 0x01 A B, then
    // 0x81 C.
    size_t count = 1;
    while (i + count < n && count < 128 && !(i + count + 1 < n && same(i + count, i + count + 1))) ++count;
    put8(out, static_cast<unsigned>(count - 1));
    out.insert(out.end(), raw.begin() + i * pixelBytes, raw.begin() + (i + count) * pixelBytes);
    i += count;
  }
  return out;
}

// --- GIF ---------------------------------------------------------------------
/// GIF LZW compression of colour indices into data sub-blocks (with the
/// minimum code size byte in front).
/// clearWhenFull sends a clear code when the table is full instead of
/// going on with the full table.
inline Bytes lzwEncode(const std::vector<int>& indices, int minCodeSize, bool clearWhenFull = false) {
  // Codes below clear stand for single colours. With a minimum code size of 2, clear is 4, end is
  // 5, the first free code is 6 and codes start 3 bits wide.
  const int clear = 1 << minCodeSize;
  const int end = clear + 1;
  Bytes packed;
  uint32_t bits = 0;
  int count = 0;
  int codeSize = minCodeSize + 1;
  // Packs codes from the low bit up. Fewer than 8 bits wait between calls and a code has at most
  // 12, so the 32-bit store cannot overflow.
  auto emit = [&](int code) {
    bits |= static_cast<uint32_t>(code) << count;
    count += codeSize;
    while (count >= 8) {
      packed.push_back(static_cast<uint8_t>(bits & 0xff));
      bits >>= 8;
      count -= 8;
    }
  };
  // Maps a known string's code plus the next index to the code of the longer string. Single
  // colours need no entry, as their code is the index itself.
  std::map<std::pair<int, int>, int> table;
  int next = clear + 2;
  emit(clear);
  // -1 means that no string has been started.
  int prefix = -1;
  for (int index : indices) {
    if (prefix < 0) {
      prefix = index;
      continue;
    }
    auto found = table.find({prefix, index});
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    // The longest known string ends here. For 1, 1, 2 at minimum size 2 the output is 4, 1, 1, 2,
    // 5, and the table gains 6 for "1 1" and 7 for "1 2".
    emit(prefix);
    if (next < 4096) {
      // Adding code 8 while codes are 3 bits wide makes the next ones 4 bits wide. Width stops at
      // 12, and 4095 is the last code added.
      table[{prefix, index}] = next++;
      // The decoder widens its codes one code later than the encoder adds.
      if (next - 1 == (1 << codeSize) && codeSize < 12) ++codeSize;
    } else if (clearWhenFull) {
      // The clear code must go out before the width is reset, because the decoder still expects it
      // at the full table's width.
      emit(clear);
      table.clear();
      next = clear + 2;
      codeSize = minCodeSize + 1;
    }
    // The index that broke the match begins the next string, also after a clear; without this it
    // would be lost.
    prefix = index;
  }
  if (prefix >= 0) emit(prefix);
  emit(end);
  // The last byte is filled up with zero bits.
  if (count > 0) packed.push_back(static_cast<uint8_t>(bits & 0xff));
  Bytes out;
  put8(out, static_cast<unsigned>(minCodeSize));
  // Sub-blocks carry a length byte, so 300 packed bytes are split into 255 and 45. The zero length
  // after the loop ends the data.
  for (size_t i = 0; i < packed.size(); i += 255) {
    const size_t n = std::min<size_t>(255, packed.size() - i);
    put8(out, static_cast<unsigned>(n));
    out.insert(out.end(), packed.begin() + i, packed.begin() + i + n);
  }
  put8(out, 0);
  return out;
}

struct GifFrame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  // Just sets the descriptor flag; indices must already be in interlaced order.
  bool interlaced = false;
  std::vector<Rgb> localTable;  ///< empty: none (size must be a power of two >= 2)
  std::vector<int> indices;    ///< in stored order
  int minCodeSize = 0;         ///< 0: chosen from the table size
  bool clearWhenFull = false;
  Bytes before;                ///< extension blocks written before the descriptor
};

// Gives the size exponent that GIF stores, where the table has 2 << bits entries: 2 gives 0, 4
// gives 1, 5 gives 2 and 256 gives 7.
inline int tableBits(size_t entries) {
  int bits = 0;
  while ((size_t{2} << bits) < entries) ++bits;
  return bits;
}

// Black entries fill the table up to the declared size, so five colours take 8 entries or 24
// bytes.
inline void putTable(Bytes& b, const std::vector<Rgb>& table) {
  const size_t full = size_t{2} << tableBits(table.size());
  for (size_t i = 0; i < full; ++i) {
    const Rgb c = i < table.size() ? table[i] : Rgb{0, 0, 0};
    put8(b, c[0]);
    put8(b, c[1]);
    put8(b, c[2]);
  }
}

inline Bytes makeGif(const std::string& version, int width, int height, const std::vector<Rgb>& globalTable,
                     const std::vector<GifFrame>& frames, bool trailer = true) {
  Bytes b(version.begin(), version.end());
  put16(b, static_cast<unsigned>(width));
  put16(b, static_cast<unsigned>(height));
  // The top bit announces a global table and the low three bits hold its size exponent: four
  // colours give 0xf1. An empty table leaves the flag off.
  put8(b, globalTable.empty() ? 0x70 : 0xf0 | static_cast<unsigned>(tableBits(globalTable.size())));
  put8(b, 0);
  put8(b, 0);
  if (!globalTable.empty()) putTable(b, globalTable);
  for (const GifFrame& f : frames) {
    b.insert(b.end(), f.before.begin(), f.before.end());
    put8(b, ',');
    put16(b, static_cast<unsigned>(f.left));
    put16(b, static_cast<unsigned>(f.top));
    put16(b, static_cast<unsigned>(f.width));
    put16(b, static_cast<unsigned>(f.height));
    unsigned packed = f.interlaced ? 0x40 : 0;
    if (!f.localTable.empty()) packed |= 0x80 | static_cast<unsigned>(tableBits(f.localTable.size()));
    put8(b, packed);
    if (!f.localTable.empty()) putTable(b, f.localTable);
    const size_t entries = f.localTable.empty() ? globalTable.size() : f.localTable.size();
    // The local table, if present, decides the code size. Four colours need 2 and 256 need 8; two
    // colours would need 1 but are raised to 2, the format's smallest value.
    const int minCode = f.minCodeSize ? f.minCodeSize : std::max(2, tableBits(entries) + 1);
    const Bytes data = lzwEncode(f.indices, minCode, f.clearWhenFull);
    b.insert(b.end(), data.begin(), data.end());
  }
  if (trailer) put8(b, ';');
  return b;
}

/// An extension block carrying the payload in sub-blocks of up to 255 bytes.
inline Bytes gifExtension(uint8_t label, const Bytes& payload) {
  Bytes b{'!', label};
  // An empty payload writes no sub-block, just the closing zero.
  for (size_t i = 0; i < payload.size(); i += 255) {
    const size_t n = std::min<size_t>(255, payload.size() - i);
    put8(b, static_cast<unsigned>(n));
    b.insert(b.end(), payload.begin() + static_cast<long>(i), payload.begin() + static_cast<long>(i + n));
  }
  put8(b, 0);
  return b;
}

/// Reads a file through one format's header and read steps into fresh
/// planes. Returns the first failing code.
struct Loaded {
  int status = 0;
  image_engine::ImageHeader header;
  image_engine::Image image;
};

template <typename HeaderFn, typename ReadFn>
Loaded readWith(const std::string& path, HeaderFn header, ReadFn read, bool forceColour = false) {
  Loaded out;
  out.status = header(path, out.header);
  // Without a valid header there is no size to allocate, so the reader's code is returned with the
  // image still empty.
  if (out.status != 0) return out;
  const bool colour = forceColour || out.header.colour;
  if (image_engine::allocateImage(out.image, out.header.rows, out.header.columns, colour) != 0) {
    // Stands for a failed allocation and replaces the allocator's own code, so it is not mistaken
    // for the reader's answer.
    out.status = -12345;
    return out;
  }
  out.status = read(path, out.image.planes(), colour);
  return out;
}

}  // namespace format_fixtures

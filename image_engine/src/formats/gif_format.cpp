// GIF87a/GIF89a reader: the first image of the file, expanded through its
// colour table into red, green and blue planes of the logical screen size.
#include <array>
#include <vector>

#include "format_internal.h"

namespace image_engine {

using formats_detail::InputFile;
using formats_detail::le16;

namespace {

// Walks the file block by block: gifRead parses the screen and the global colour table, then loops
// over introducer bytes, skipping extensions and handing the first image to decodeImage. That
// function draws bytes through SubBlockStream, cuts them into codes of 2 to 12 bits and expands
// each into pixels. Every branch of the loop has to leave the file just past a block's terminator,
// because the next byte is taken as an introducer. Screen pixels that the image does not cover
// keep what the caller's planes held.
constexpr int kMaxCodes = 4096;

struct ScreenInfo {
  int rows = 0;
  int columns = 0;
  uint8_t packed = 0;
};

int parseScreen(InputFile& file, ScreenInfo& info) {
  uint8_t h[13];
  if (!file.read(h, sizeof h)) return kGifUnsupported;
  if (h[0] != 'G' || h[1] != 'I' || h[2] != 'F' || h[3] != '8' || (h[4] != '7' && h[4] != '9') ||
      h[5] != 'a')
    return kGifUnsupported;
  info.columns = le16(h + 6);
  info.rows = le16(h + 8);
  info.packed = h[10];
  if (info.rows == 0 || info.columns == 0) return kGifUnsupported;
  if (!formats_detail::withinLimit(info.rows, info.columns)) return kOutsideLimits;
  return kFormatOk;
}

using ColourTable = std::vector<std::array<uint8_t, 3>>;

bool readColourTable(InputFile& file, int sizeBits, ColourTable& table) {
  // sizeBits must be 0 to 7, which gives 2 to 256 entries (2 << 2 is 8); callers mask it with 7,
  // so raw is large enough.
  const size_t entries = size_t{2} << sizeBits;
  uint8_t raw[256 * 3];
  if (!file.read(raw, entries * 3)) return false;
  table.resize(entries);
  for (size_t i = 0; i < entries; ++i) table[i] = {raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]};
  return true;
}

/// Skips data sub-blocks up to and including the zero-length terminator.
bool skipSubBlocks(InputFile& file) {
  for (;;) {
    uint8_t length;
    if (!file.readU8(length)) return false;
    if (length == 0) return true;
    if (!file.skip(length)) return false;
  }
}

/// The bytes of an image's data sub-blocks, read one block at a time.
class SubBlockStream {
public:
  explicit SubBlockStream(InputFile& file) : m_file(file) {}

  /// Next byte; false at the terminator or on a truncated file (failed()).
  bool next(uint8_t& byte) {
    // Both counters start at 0, so the first call loads a block. The length is one byte, at most
    // 255, which is exactly the size of m_block.
    while (m_position == m_length) {
      if (m_ended) return false;
      uint8_t length;
      if (!m_file.readU8(length) || !m_file.read(m_block, length)) {
        // Setting both flags makes later calls stop at once, while finish can still tell a cut-off
        // file from a proper terminator.
        m_failed = m_ended = true;
        return false;
      }
      if (length == 0) {
        m_ended = true;
        return false;
      }
      m_length = length;
      m_position = 0;
    }
    byte = m_block[m_position++];
    return true;
  }
  /// Consumes what is left up to the terminator.
  bool finish() {
    uint8_t byte;
    while (next(byte)) {
    }
    return !m_failed;
  }
  bool failed() const { return m_failed; }

private:
  InputFile& m_file;
  uint8_t m_block[255] = {};
  int m_length = 0;
  int m_position = 0;
  // Has to stay set after the terminator: otherwise another call to next would take the following
  // block's introducer for a length.
  bool m_ended = false;
  bool m_failed = false;
};

struct Frame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool interlaced = false;
};

/// Decodes one image's LZW data into the planes through the table.
int decodeImage(InputFile& file, const Frame& frame, const ColourTable& table, int minCodeSize,
                const PlaneSet& planes) {
  // This range keeps the literals within a byte and the first code width between 2 and 9 bits.
  if (minCodeSize < 1 || minCodeSize > 8) return kGifUnsupported;
  // Picture row of each decoded row: interlaced images come in four passes.
  std::vector<int> rowOf(frame.height);
  // For a height of 10 the passes give rows 0 8, then 4, then 2 6, then 1 3 5 7 9. Each row comes
  // up once, so k ends at the height and rowOf is filled.
  if (frame.interlaced) {
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    int k = 0;
    for (int pass = 0; pass < 4; ++pass)
      for (int y = kStart[pass]; y < frame.height; y += kStep[pass]) rowOf[k++] = y;
  } else {
    for (int y = 0; y < frame.height; ++y) rowOf[y] = y;
  }

  const int screenRows = planes.red->rows();
  const int screenColumns = planes.red->columns();
  const size_t total = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
  size_t done = 0;
  auto emit = [&](unsigned index) -> bool {
    // The table can hold fewer colours than the code size allows, so a literal may have no entry.
    if (index >= table.size()) return false;
    const int y = frame.top + rowOf[done / frame.width];
    const int x = frame.left + static_cast<int>(done % frame.width);
    // Pixels beyond the screen are dropped but still counted, since done also fixes the position
    // of the pixels that follow.
    if (y < screenRows && x < screenColumns) {
      (*planes.red)[y][x] = table[index][0];
      (*planes.green)[y][x] = table[index][1];
      (*planes.blue)[y][x] = table[index][2];
    }
    ++done;
    return true;
  };

  std::vector<uint16_t> prefix(kMaxCodes);
  std::vector<uint8_t> suffix(kMaxCodes), first(kMaxCodes);
  // A prefix is always a lower code than its own entry, so a chain strictly descends and cannot
  // outgrow the stack.
  std::vector<uint8_t> stack(kMaxCodes + 1);
  const int clear = 1 << minCodeSize;
  const int endOfInformation = clear + 1;
  for (int i = 0; i < clear; ++i) {
    suffix[i] = static_cast<uint8_t>(i);
    // Holding the first byte of each string lets a new entry be completed without walking its
    // chain.
    first[i] = static_cast<uint8_t>(i);
  }
  int codeSize = minCodeSize + 1;
  // The two codes after the literals are reserved: with minCodeSize 2, clear is 4, the end code is
  // 5 and the first free entry is 6.
  int nextCode = clear + 2;
  int previous = -1;

  // Writes the string of a code (it must already be in the table).
  auto emitString = [&](int code) -> bool {
    int depth = 0;
    // The chain yields the string last byte first, so it is stacked and then written in reverse.
    while (code >= clear) {
      stack[depth++] = suffix[code];
      code = prefix[code];
    }
    stack[depth++] = static_cast<uint8_t>(code);
    // A string that runs past the last pixel is cut there and not treated as an error.
    while (depth > 0 && done < total)
      if (!emit(stack[--depth])) return false;
    return true;
  };

  SubBlockStream data(file);
  uint32_t bits = 0;
  int bitCount = 0;
  while (done < total) {
    while (bitCount < codeSize) {
      uint8_t byte;
      if (!data.next(byte)) return kGifUnsupported;  // data ended before the image was full
      bits |= static_cast<uint32_t>(byte) << bitCount;
      bitCount += 8;
    }
    // Codes are packed from the low bits up. With 3-bit codes, the byte 0x8C gives 4 first, then
    // 1, and leaves two bits for the next code.
    const int code = static_cast<int>(bits & ((1u << codeSize) - 1));
    bits >>= codeSize;
    bitCount -= codeSize;

    // Old entries need no wiping: with nextCode reset, a code at or above it is refused until it
    // is defined again.
    if (code == clear) {
      codeSize = minCodeSize + 1;
      nextCode = clear + 2;
      previous = -1;
      continue;
    }
    if (code == endOfInformation) return kGifUnsupported;  // image not full
    // The first code after a clear has nothing before it to extend, so it must be a literal and
    // adds no entry.
    if (previous < 0) {
      if (code >= clear) return kGifUnsupported;
      if (!emitString(code)) return kGifUnsupported;
      previous = code;
      continue;
    }
    if (code < nextCode) {
      if (!emitString(code)) return kGifUnsupported;
      // Once all 4096 codes are taken, decoding goes on with the table as it stands until a clear
      // code arrives.
      if (nextCode < kMaxCodes) {
        prefix[nextCode] = static_cast<uint16_t>(previous);
        suffix[nextCode] = first[code];
        first[nextCode] = first[previous];
        ++nextCode;
      }
    } else if (code == nextCode && nextCode < kMaxCodes) {
      // The code names the entry this very step creates: the previous string plus its own first
      // byte. It has to be stored before emitString can follow it. After literal 1, code 6 as the
      // first free entry gives 1 1.
      prefix[nextCode] = static_cast<uint16_t>(previous);
      suffix[nextCode] = first[previous];
      first[nextCode] = first[previous];
      ++nextCode;
      if (!emitString(code)) return kGifUnsupported;
    } else {
      return kGifUnsupported;  // code not yet defined
    }
    // The width grows as soon as the next free code no longer fits: after entry 7 is stored,
    // nextCode is 8 and codes become 4 bits wide. It stops at 12.
    if (nextCode == (1 << codeSize) && codeSize < 12) ++codeSize;
    previous = code;
  }
  // The loop ends once the image is full, usually with the end code still unread, so the rest is
  // drained to reach the next block.
  return data.finish() ? kFormatOk : kGifUnsupported;
}

const char* extensionName(uint8_t label) {
  switch (label) {
    case 0xf9: return "GRAPHIC CONTROL";
    case 0xfe: return "COMMENT";
    case 0x01: return "PLAIN TEXT";
    case 0xff: return "APPLICATION";
    default: return nullptr;
  }
}

}  // namespace

int gifReadHeader(const std::string& path, ImageHeader& header) {
  InputFile file;
  if (!file.open(path)) return kCannotOpen;
  ScreenInfo info;
  const int status = parseScreen(file, info);
  if (status != kFormatOk) return status;
  header.rows = info.rows;
  header.columns = info.columns;
  header.layout = 0;
  // Always colour, because gifRead demands all three planes.
  header.colour = true;
  return kFormatOk;
}

int gifRead(const std::string& path, const PlaneSet& planes) {
  InputFile file;
  if (!file.open(path)) return kCannotOpen;
  ScreenInfo info;
  int status = parseScreen(file, info);
  if (status != kFormatOk) return status;
  status = formats_detail::checkReadPlanes(planes, true, info.rows, info.columns);
  if (status != kFormatOk) return status;

  ColourTable global;
  // A missing global table is no error yet, as the image may bring its own; this is settled once
  // the image is reached.
  if ((info.packed & 0x80) && !readColourTable(file, info.packed & 7, global)) return kGifUnsupported;

  bool stored = false;
  for (;;) {
    uint8_t introducer;
    // A file that ends cleanly after its first image is accepted without
    // the trailer.
    if (!file.readU8(introducer)) return stored ? kFormatOk : kGifUnsupported;
    if (introducer == ';') return stored ? kFormatOk : kGifUnsupported;
    if (introducer == '!') {
      uint8_t label;
      if (!file.readU8(label)) return kGifUnsupported;
      const char* name = extensionName(label);
      if (name)
        formats_detail::diagnostic("GIF extension %s", name);
      else
        formats_detail::diagnostic("UNKNOWN (0x%02x)", label);
      if (!skipSubBlocks(file)) return kGifUnsupported;
      continue;
    }
    if (introducer != ',') return kGifUnsupported;

    uint8_t d[9];
    if (!file.read(d, sizeof d)) return kGifUnsupported;
    Frame frame;
    frame.left = le16(d);
    frame.top = le16(d + 2);
    frame.width = le16(d + 4);
    frame.height = le16(d + 6);
    frame.interlaced = (d[8] & 0x40) != 0;
    ColourTable local;
    if ((d[8] & 0x80) && !readColourTable(file, d[8] & 7, local)) return kGifUnsupported;
    uint8_t minCodeSize;
    if (!file.readU8(minCodeSize)) return kGifUnsupported;
    // An image without pixels also counts as the first one, so later images are passed over too.
    if (stored || frame.width == 0 || frame.height == 0) {
      // Only the first image is kept; the data of the others is passed over.
      if (!skipSubBlocks(file)) return kGifUnsupported;
      stored = true;
      continue;
    }
    // The frame has its own size, independent of the screen already checked, and it sets how much
    // decodeImage allocates and decodes.
    if (!formats_detail::withinLimit(frame.height, frame.width)) return kGifUnsupported;
    const ColourTable& table = (d[8] & 0x80) ? local : global;
    if (table.empty()) return kGifUnsupported;
    status = decodeImage(file, frame, table, minCodeSize, planes);
    if (status != kFormatOk) return status;
    // The loop goes on to the trailer, so a damaged block after the image still fails the read.
    stored = true;
  }
}

}  // namespace image_engine

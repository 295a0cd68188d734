// Truevision TGA: reader for colour-mapped, true-colour and grey images with
// or without run-length packets, and an uncompressed writer.
#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "format_internal.h"

namespace image_engine {

using formats_detail::InputFile;
using formats_detail::le16;

namespace {

constexpr int kHeaderSize = 18;
// Caps the colour map allocation in tgaRead: 16384 entries of at most 4 bytes come to 64 KiB.
constexpr int kMaxColourMapEntries = 16384;

// Header fields as stored. parseHeader fills them before it checks them, so they can be relied on
// only after it has returned kFormatOk.
struct TgaInfo {
  int idLength = 0;
  int mapType = 0;
  int imageType = 0;
  int mapFirst = 0;
  int mapLength = 0;
  int mapEntryBits = 0;
  int rows = 0;
  int columns = 0;
  int depth = 0;
  int descriptor = 0;
};

bool validDepth(int bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }
bool isMapped(int type) { return type == 1 || type == 9; }
bool isGrey(int type) { return type == 3 || type == 11; }
// The plain comparison is enough because parseHeader lets through only types 1, 2, 3, 9, 10 and
// 11.
bool isRunLength(int type) { return type >= 9; }

// Leaves the file just past the 18 header bytes, where tgaRead goes on with the ID field. A short
// file counts as unsupported; only excessive dimensions give kOutsideLimits.
int parseHeader(InputFile& file, TgaInfo& info) {
  uint8_t h[kHeaderSize];
  if (!file.read(h, sizeof h)) return kTgaUnsupported;
  info.idLength = h[0];
  info.mapType = h[1];
  info.imageType = h[2];
  info.mapFirst = le16(h + 3);
  info.mapLength = le16(h + 5);
  info.mapEntryBits = h[7];
  info.columns = le16(h + 12);
  info.rows = le16(h + 14);
  info.depth = h[16];
  info.descriptor = h[17];
  const int type = info.imageType;
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11)
    return kTgaUnsupported;
  if (info.mapType != 0 && info.mapType != 1) return kTgaUnsupported;
  if (!validDepth(info.depth)) return kTgaUnsupported;
  // Combinations that the format itself does not define: an index of other
  // than 8 bits, a colour-mapped image without a map, multi-byte grey
  // values, or 8-bit true colour.
  if (isMapped(type) && (info.mapType != 1 || info.depth != 8 || info.mapLength == 0))
    return kTgaUnsupported;
  if (isGrey(type) && info.depth != 8) return kTgaUnsupported;
  if (!isMapped(type) && !isGrey(type) && info.depth == 8) return kTgaUnsupported;
  // A true-colour or grey file may carry a map as well. It is checked too, since tgaRead has to
  // read past it to reach the pixels. The entry size matters only when there are entries.
  if (info.mapType == 1 &&
      (info.mapLength > kMaxColourMapEntries || (info.mapLength > 0 && !validDepth(info.mapEntryBits))))
    return kTgaUnsupported;
  if ((info.descriptor >> 6) == 3) return kTgaUnsupported;  // reserved interleave value
  // Zero sizes must stop here: PixelSink sets up its first row on construction and needs at least
  // one.
  if (info.rows == 0 || info.columns == 0) return kTgaUnsupported;
  if (!formats_detail::withinLimit(info.rows, info.columns)) return kOutsideLimits;
  return kFormatOk;
}

using Rgb = std::array<uint8_t, 3>;

/// A 15/16, 24 or 32-bit value; 8-bit values are grey.
Rgb decodeDirect(const uint8_t* p, int bits) {
  if (bits == 8) return {p[0], p[0], p[0]};
  // Five bits per channel move to the top of the byte, so 31 becomes 248, not 255. The highest bit
  // of the 16 is ignored.
  if (bits == 15 || bits == 16) {
    const unsigned v = le16(p);
    return {static_cast<uint8_t>(((v >> 10) & 31) << 3), static_cast<uint8_t>(((v >> 5) & 31) << 3),
            static_cast<uint8_t>((v & 31) << 3)};
  }
  // Stored blue first; the fourth byte of a 32-bit value is dropped.
  return {p[2], p[1], p[0]};
}

/// The picture row of each stored row, following the origin bit and the two-
/// and four-way interleave flags.
std::vector<int> rowOrder(const TgaInfo& info) {
  // With 5 rows and two-way interleave, line runs 0, 2, 4, then restarts at base 1 and gives 1, 3.
  // For a bottom origin the same sequence is mirrored to 4, 2, 0, 3, 1. Each picture row appears
  // exactly once.
  const int rows = info.rows;
  const int interleave = info.descriptor >> 6;
  const int stride = interleave == 2 ? 4 : interleave == 1 ? 2 : 1;
  const bool topLeft = (info.descriptor & 0x20) != 0;
  std::vector<int> order(rows);
  int base = 0;
  int line = 0;
  for (int stored = 0; stored < rows; ++stored) {
    order[stored] = topLeft ? line : rows - 1 - line;
    line += stride;
    if (line >= rows) line = ++base;
  }
  return order;
}

/// Places decoded pixels in stored order: along each stored row, then on
/// to the picture row of the next stored row.
class PixelSink {
public:
  // The row order must be built before startRow uses it. The sink keeps pointers into the caller's
  // planes, so those must outlive it.
  PixelSink(const PlaneSet& planes, bool colour, const TgaInfo& info)
      : m_planes(planes), m_colour(colour), m_columns(info.columns), m_order(rowOrder(info)),
        m_remaining(static_cast<size_t>(info.rows) * static_cast<size_t>(info.columns)) {
    startRow();
  }

  size_t remaining() const { return m_remaining; }
  /// Only called while remaining() > 0.
  void put(const Rgb& rgb) {
    // Without colour, only the first component is kept and the other two planes are not touched.
    m_red[m_column] = rgb[0];
    if (m_colour) {
      m_green[m_column] = rgb[1];
      m_blue[m_column] = rgb[2];
    }
    --m_remaining;
    // The remaining count is lowered first, so the last pixel of the picture does not start
    // another row, which would index past the end of m_order.
    if (++m_column == m_columns && m_remaining > 0) {
      ++m_stored;
      startRow();
    }
  }

private:
  void startRow() {
    const int row = m_order[m_stored];
    m_column = 0;
    m_red = (*m_planes.red)[row];
    m_green = m_colour ? (*m_planes.green)[row] : nullptr;
    m_blue = m_colour ? (*m_planes.blue)[row] : nullptr;
  }

  PlaneSet m_planes;
  bool m_colour;
  int m_columns;
  std::vector<int> m_order;
  size_t m_remaining;
  int m_stored = 0;
  int m_column = 0;
  uint8_t* m_red = nullptr;
  uint8_t* m_green = nullptr;
  uint8_t* m_blue = nullptr;
};

}  // namespace

int tgaReadHeader(const std::string& path, ImageHeader& header) {
  InputFile file;
  if (!file.open(path)) return kCannotOpen;
  TgaInfo info;
  const int status = parseHeader(file, info);
  if (status != kFormatOk) return status;
  header.rows = info.rows;
  header.columns = info.columns;
  header.layout = info.imageType;
  // Colour-mapped files count as colour whatever their map holds.
  header.colour = !isGrey(info.imageType);
  return kFormatOk;
}

// Sections are consumed strictly in file order: header, ID, map, pixels. Pixels go straight into
// the planes, so a failure midway can leave some rows already overwritten.
int tgaRead(const std::string& path, const PlaneSet& planes, bool colour) {
  InputFile file;
  if (!file.open(path)) return kCannotOpen;
  TgaInfo info;
  int status = parseHeader(file, info);
  if (status != kFormatOk) return status;
  status = formats_detail::checkReadPlanes(planes, colour, info.rows, info.columns);
  if (status != kFormatOk) return status;
  if (!file.skip(info.idLength)) return kTgaUnsupported;

  std::vector<Rgb> map;
  if (info.mapType == 1 && info.mapLength > 0) {
    // Rounds up to whole bytes: 15 bits take 2 bytes, 24 take 3.
    const int entryBytes = (info.mapEntryBits + 7) / 8;
    std::vector<uint8_t> raw(static_cast<size_t>(info.mapLength) * entryBytes);
    if (!file.read(raw.data(), raw.size())) return kTgaUnsupported;
    map.resize(info.mapLength);
    for (int i = 0; i < info.mapLength; ++i)
      map[i] = decodeDirect(raw.data() + static_cast<size_t>(i) * entryBytes, info.mapEntryBits);
  }
  const bool mapped = isMapped(info.imageType);
  const int depth = info.depth;
  const int pixelBytes = (depth + 7) / 8;
  // decode cannot return a status, so it records a bad index here and yields black. The loops
  // below test the flag after each row or packet.
  bool badIndex = false;
  auto decode = [&](const uint8_t* p) -> Rgb {
    if (!mapped) return decodeDirect(p, depth);
    // The map holds entries from mapFirst onwards. With mapFirst 16 and 4 entries, pixel value 18
    // picks map[2], while 15 gives -1 and is rejected.
    const int index = p[0] - info.mapFirst;
    if (index < 0 || index >= static_cast<int>(map.size())) {
      badIndex = true;
      return {0, 0, 0};
    }
    return map[index];
  };

  PixelSink sink(planes, colour, info);
  const size_t total = sink.remaining();
  // Packets and raw rows are read in pieces of at most one row or 128 pixels.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(info.columns, 128)) * pixelBytes);
  if (!isRunLength(info.imageType)) {
    // Uncompressed data must be there in full.
    if (file.remaining() < total * pixelBytes) return kTgaUnsupported;
    const size_t rowBytes = static_cast<size_t>(info.columns) * pixelBytes;
    for (int stored = 0; stored < info.rows; ++stored) {
      // The sink changes rows by itself after info.columns pixels, which keeps it in step with
      // this loop.
      if (!file.read(buffer.data(), rowBytes)) return kTgaUnsupported;
      for (int c = 0; c < info.columns; ++c) sink.put(decode(buffer.data() + static_cast<size_t>(c) * pixelBytes));
      if (badIndex) return kTgaUnsupported;
    }
    return kFormatOk;
  }
  // Packets may cross row ends, because the sink and not the packet decides where a row stops.
  // Each pass places at least one pixel, so the loop ends.
  while (sink.remaining() > 0) {
    uint8_t packet;
    if (!file.readU8(packet)) return kTgaUnsupported;
    // The low seven bits hold the count minus one and the top bit marks a run: 0x83 repeats one
    // pixel 4 times, 0x03 is followed by 4 separate pixels.
    const size_t count = (packet & 0x7f) + 1u;
    // A packet running past the last pixel is cut off there.
    const size_t used = std::min(count, sink.remaining());
    if (packet & 0x80) {
      if (!file.read(buffer.data(), pixelBytes)) return kTgaUnsupported;
      const Rgb rgb = decode(buffer.data());
      for (size_t i = 0; i < used; ++i) sink.put(rgb);
    } else {
      // The whole packet is read even when only part of it is used, so the file must contain it in
      // full. The buffer holds at least 128 pixels for this, even if the image is narrower.
      if (!file.read(buffer.data(), count * pixelBytes)) return kTgaUnsupported;
      for (size_t i = 0; i < used; ++i) sink.put(decode(buffer.data() + i * pixelBytes));
    }
    if (badIndex) return kTgaUnsupported;
  }
  return kFormatOk;
}

// Writes type 3 for depth 8, taking the red plane alone, and type 2 otherwise. Arguments and the
// line buffer are settled before the file is opened, so those failures leave an existing file
// untouched.
int tgaWrite(const std::string& path, const PlaneSet& planes, const WriteRect& rect, int depth) {
  if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return kUnsupportedLayout;
  const bool colour = depth != 8;
  int status = formats_detail::checkWriteArguments(planes, colour, rect);
  if (status != kFormatOk) return status;
  const int rows = rect.endRow - rect.firstRow;
  const int columns = rect.endColumn - rect.firstColumn;
  const size_t pixelBytes = static_cast<size_t>(depth / 8);
  std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[static_cast<size_t>(columns) * pixelBytes]);
  if (!line) return kWriterNoMemory;

  formats_detail::FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) return kCannotOpen;
  uint8_t header[kHeaderSize] = {};
  header[2] = depth == 8 ? 3 : 2;
  // Sizes are stored low byte first: 300 columns become 44 and 1. Bytes left at zero mean no ID,
  // no map, a bottom-left origin and no interleave.
  header[12] = static_cast<uint8_t>(columns & 0xff);
  header[13] = static_cast<uint8_t>(columns >> 8);
  header[14] = static_cast<uint8_t>(rows & 0xff);
  header[15] = static_cast<uint8_t>(rows >> 8);
  header[16] = static_cast<uint8_t>(depth);
  if (std::fwrite(header, 1, sizeof header, file.get()) != sizeof header) return kCannotOpen;

  // Runs from the bottom row up, to match the origin in the header.
  for (int r = rect.endRow - 1; r >= rect.firstRow; --r) {
    const uint8_t* red = (*planes.red)[r] + rect.firstColumn;
    const uint8_t* green = colour ? (*planes.green)[r] + rect.firstColumn : nullptr;
    const uint8_t* blue = colour ? (*planes.blue)[r] + rect.firstColumn : nullptr;
    uint8_t* out = line.get();
    for (int c = 0; c < columns; ++c) {
      switch (depth) {
        case 8:
          *out++ = red[c];
          break;
        case 16: {
          // Keeps the top five bits of each channel, the layout decodeDirect expects: 207 is
          // stored as 25 and reads back as 200.
          const unsigned v = (static_cast<unsigned>(red[c] >> 3) << 10) |
                             (static_cast<unsigned>(green[c] >> 3) << 5) | (blue[c] >> 3);
          *out++ = static_cast<uint8_t>(v & 0xff);
          *out++ = static_cast<uint8_t>(v >> 8);
          break;
        }
        default:
          *out++ = blue[c];
          *out++ = green[c];
          *out++ = red[c];
          if (depth == 32) *out++ = 0;
          break;
      }
    }
    const size_t bytes = static_cast<size_t>(columns) * pixelBytes;
    if (std::fwrite(line.get(), 1, bytes, file.get()) != bytes) return kCannotOpen;
  }
  // Closing writes out buffered data, so its result counts. Releasing the pointer first prevents a
  // second close.
  if (std::fclose(file.release()) != 0) return kCannotOpen;
  return kFormatOk;
}

}  // namespace image_engine

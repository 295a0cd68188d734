// Loading a world: reading (and inflating) the file, running the parser,
// and the grammar's actions on the scene.
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "parse_context.h"
#include "parser_actions.h"
#include "vrml/scene.h"

namespace vrml {

namespace {
// Controls only the messages on stderr; the scene's error record is filled in either way.
bool g_diagnostics = false;

// Decides which node types may fill a slot returned by slotOf(). MovieTexture passes for two
// slots, texture and source. An unknown slot, -1 included, accepts nothing.
bool slotAccepts(int slot, NodeType t) {
  using namespace detail;
  switch (slot) {
    case kSlotAppearance: return t == NodeType::Appearance;
    case kSlotGeometry: return isGeometryType(t);
    case kSlotMaterial: return t == NodeType::Material;
    case kSlotTexture:
      return t == NodeType::ImageTexture || t == NodeType::MovieTexture || t == NodeType::PixelTexture;
    case kSlotTextureTransform: return t == NodeType::TextureTransform;
    case kSlotCoord: return t == NodeType::Coordinate;
    case kSlotColor: return t == NodeType::Color;
    case kSlotNormal: return t == NodeType::Normal;
    case kSlotTexCoord: return t == NodeType::TextureCoordinate;
    case kSlotFontStyle: return t == NodeType::FontStyle;
    case kSlotSource: return t == NodeType::AudioClip || t == NodeType::MovieTexture;
    default: return false;
  }
}

// Owns the text handed to the scanner (with the two NUL bytes it needs at the end).
struct TextBuffer {
  std::unique_ptr<char[]> data;
  size_t size = 0;
  size_t capacity = 0;
  // Makes room for n bytes of text plus the two closing NULs, keeping what is already stored.
  // Capacity at least doubles on regrowth, so repeated small requests stay cheap. With capacity
  // 100, a request for 150 gives 200, and one for 300 gives 302. On failure the old block is left
  // as it was.
  bool reserve(size_t n) {
    if (n + 2 <= capacity) return true;
    size_t cap = capacity ? capacity * 2 : n + 2;
    if (cap < n + 2) cap = n + 2;
    std::unique_ptr<char[]> d(new (std::nothrow) char[cap]);
    if (!d) return false;
    adviseLargeBlock(d.get(), cap);
    if (size) std::memcpy(d.get(), data.get(), size);
    data = std::move(d);
    capacity = cap;
    return true;
  }
};

bool isGzip(std::string_view d) {
  return d.size() >= 2 && static_cast<unsigned char>(d[0]) == 0x1f && static_cast<unsigned char>(d[1]) == 0x8b;
}

// Inflates gzip data (several members allowed). Returns a LoadStatus; on
// kLoadBadGzip `reason` says what zlib found wrong.
int inflateGzip(std::string_view in, TextBuffer& out, std::string& reason) {
  z_stream zs{};
  // zlib leaves msg null for some errors, hence the fallback text. The message is copied into
  // reason before the guard below ends the stream.
  auto bad = [&](const char* fallback) {
    reason = std::string("corrupt gzip data: ") + (zs.msg ? zs.msg : fallback);
    return kLoadBadGzip;
  };
  // 15 is zlib's largest window, and adding 32 makes it detect a gzip or zlib header by itself.
  if (inflateInit2(&zs, 15 + 32) != Z_OK) return bad("cannot start the inflater");
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  size_t remaining = in.size();
  if (!out.reserve(std::min<size_t>(in.size() * 4 + 1024, kMaxWorldBytes))) return kLoadTooLarge;
  for (;;) {
    // Each pass must offer inflate() some output space. Otherwise Z_BUF_ERROR could mean a full
    // buffer, and the truncation test further down could not tell that from input that has run
    // out.
    if (out.size + 2 >= out.capacity) {
      if (out.capacity - 2 >= kMaxWorldBytes) return kLoadTooLarge;
      if (!out.reserve(std::min(out.capacity * 2, kMaxWorldBytes))) return kLoadTooLarge;
    }
    // avail_in and avail_out are uInt while the sizes here are size_t, so input and output are
    // both passed in steps of at most 1 GiB.
    uInt chunkIn = uInt(std::min<size_t>(remaining, 1u << 30));
    zs.avail_in = chunkIn;
    size_t room = std::min<size_t>(out.capacity - 2 - out.size, 1u << 30);
    zs.next_out = reinterpret_cast<Bytef*>(out.data.get() + out.size);
    zs.avail_out = uInt(room);
    int r = inflate(&zs, Z_NO_FLUSH);
    // What inflate() used is found by subtraction. If room was 1000 and avail_out is now 300, 700
    // bytes were written.
    out.size += room - zs.avail_out;
    remaining -= chunkIn - zs.avail_in;
    if (r == Z_STREAM_END) {
      // Another member may follow; trailing zero padding is tolerated.
      if (remaining == 0 || !isGzip(std::string_view(reinterpret_cast<const char*>(zs.next_in), remaining)))
        break;
      // The reset prepares for a new header but leaves next_in where the last member ended. Output
      // is appended, so the members come out as one text.
      if (inflateReset(&zs) != Z_OK) return bad("cannot start the next member");
      continue;
    }
    if (r == Z_BUF_ERROR && remaining == 0) return bad("unexpected end of data");  // truncated stream
    if (r != Z_OK && r != Z_BUF_ERROR) return bad("invalid compressed data");
    if (out.size > kMaxWorldBytes) return kLoadTooLarge;
  }
  return kLoadOk;
}

// For failures outside the parser, which belong to no line of the text; the line number is
// therefore set to 0.
void failLoad(Scene& scene, const std::string& message) {
  scene.error().ok = false;
  scene.error().lineNumber = 0;
  scene.error().message = message;
}

// Common last stage of both load paths. The buffer must have two bytes free after text.size, which
// reserve() provides. The limits on expansion and node count are derived from the text size.
int parseText(Scene& scene, TextBuffer& text, bool initialize, LineCallback cb, void* user) {
  text.data[text.size] = 0;
  text.data[text.size + 1] = 0;
  detail::ParseContext ctx;
  ctx.scene = &scene;
  ctx.parents.push_back(&scene.root());
  ctx.lineCallback = cb;
  ctx.userValue = user;
  ctx.expansion.byteLimit = detail::expansionByteLimitFor(text.size);
  ctx.nodeLimit = detail::nodeLimitFor(text.size);
  int r = detail::runParser(ctx, text.data.get(), text.size);
  scene.error().ok = (r == 0);
  // This and the binding below also run after a parse error, so the nodes attached before the
  // error are still set up.
  if (initialize) scene.initializeAll();
  scene.bindFirstNodes();
  return r == 0 ? kLoadOk : kLoadParseError;
}

int loadBytes(Scene& scene, std::string_view data, bool initialize, LineCallback cb, void* user) {
  TextBuffer text;
  if (isGzip(data)) {
    std::string reason;
    int r = inflateGzip(data, text, reason);
    if (r != kLoadOk) {
      failLoad(scene, r == kLoadTooLarge ? "world too large" : reason);
      return r;
    }
  } else {
    if (data.size() > kMaxWorldBytes) {
      failLoad(scene, "world too large");
      return kLoadTooLarge;
    }
    if (!text.reserve(data.size())) {
      failLoad(scene, "out of memory");
      return kLoadTooLarge;
    }
    if (!data.empty()) std::memcpy(text.data.get(), data.data(), data.size());
    text.size = data.size();
  }
  return parseText(scene, text, initialize, cb, user);
}

}  // namespace

void setDiagnostics(bool enabled) { g_diagnostics = enabled; }

// The old scene is cleared before the new data is looked at, so a failed load does not bring it
// back. Any std::exception is turned into an error record and a status, and does not reach the
// caller.
int loadFromMemory(Scene& scene, std::string_view data, bool initialize, LineCallback lineCallback,
                   void* userValue) {
  try {
    scene.clear();
    return loadBytes(scene, data, initialize, lineCallback, userValue);
  } catch (const std::exception&) {
    failLoad(scene, "out of memory");
    return kLoadTooLarge;
  }
}

namespace {
int loadFile(Scene& scene, const std::string& path, bool initialize, LineCallback lineCallback, void* userValue);
}

int load(Scene& scene, const std::string& path, bool initialize, LineCallback lineCallback, void* userValue) {
  try {
    scene.clear();
    return loadFile(scene, path, initialize, lineCallback, userValue);
  } catch (const std::exception&) {
    failLoad(scene, "out of memory");
    return kLoadTooLarge;
  }
}

namespace {
int loadFile(Scene& scene, const std::string& path, bool initialize, LineCallback lineCallback, void* userValue) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) {
    if (g_diagnostics) std::fprintf(stderr, "Cannot open data file %s\n", path.c_str());
    failLoad(scene, "Cannot open data file " + path);
    return kLoadCannotOpen;
  }
  // Read the whole file: one buffer of the file's size when it is known,
  // growing otherwise (pipes).
  TextBuffer raw;
  struct stat st {};
  if (fstat(fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    if (size_t(st.st_size) > kMaxWorldBytes) {
      failLoad(scene, "world too large");
      return kLoadTooLarge;
    }
    // The extra byte lets the end of file be noticed without growing. For a 100-byte file capacity
    // is 103: the first fread asks for 101 and gets 100, and the second asks for 1 and gets 0.
    if (!raw.reserve(size_t(st.st_size) + 1)) {
      failLoad(scene, "out of memory");
      return kLoadTooLarge;
    }
  }
  for (;;) {
    // Also makes the first allocation when the size was unknown or zero. fread is then always
    // given a non-zero count, so a return of 0 means end of file or an error.
    if (raw.size + 2 >= raw.capacity && !raw.reserve(raw.size + (1 << 20))) {
      failLoad(scene, "out of memory");
      return kLoadTooLarge;
    }
    size_t n = std::fread(raw.data.get() + raw.size, 1, raw.capacity - 2 - raw.size, f.get());
    raw.size += n;
    // Checked while reading because a pipe has no size to test beforehand, and a file may grow
    // after fstat().
    if (raw.size > kMaxWorldBytes) {
      failLoad(scene, "world too large");
      return kLoadTooLarge;
    }
    if (n == 0) break;
  }
  if (std::ferror(f.get())) {
    if (g_diagnostics) std::fprintf(stderr, "Cannot open data file %s\n", path.c_str());
    failLoad(scene, "Cannot open data file " + path);
    return kLoadCannotOpen;
  }
  f.reset();
  std::string_view bytes(raw.data.get(), raw.size);
  if (isGzip(bytes)) {
    TextBuffer text;
    std::string reason;
    int r = inflateGzip(bytes, text, reason);
    // Frees the compressed bytes before parsing, so both copies are not held during the parse. The
    // view in bytes must not be used after this.
    raw = TextBuffer{};
    if (r != kLoadOk) {
      failLoad(scene, r == kLoadTooLarge ? "world too large" : reason);
      return r;
    }
    return parseText(scene, text, initialize, lineCallback, userValue);
  }
  return parseText(scene, raw, initialize, lineCallback, userValue);
}
}  // namespace

// --- grammar actions ------------------------------------------------------------------

namespace detail {

// Opens a node and makes it the one that receives fields and children. It is attached to its
// parent right away, so it already knows its parent and scene when endNode() initializes it.
// Returns false once the node limit is passed.
bool beginNode(ParseContext& ctx, int type) {
  if (++ctx.nodeCount > ctx.nodeLimit) return false;
  auto node = Node::create(NodeType(type));
  if (!ctx.pendingDef.empty()) {
    node->setDefName(std::move(ctx.pendingDef));
    // A moved-from string has no guaranteed content. Clearing it keeps the name from being given
    // to the next node as well.
    ctx.pendingDef.clear();
    ctx.defIndex.try_emplace(node->defName(), node.get());
  }
  Node* n = ctx.parents.back()->appendChild(std::move(node));
  ctx.parents.push_back(n);
  return true;
}

void endNode(ParseContext& ctx) {
  // The scene's root lies at the bottom of the stack and is not closed here, so parents.back()
  // stays valid.
  if (ctx.parents.size() <= 1) return;
  Node* n = ctx.parents.back();
  // A node closes after its children, so their bounding boxes are ready when this one combines
  // them.
  n->initialize();
  ctx.parents.pop_back();
}

bool slotAllows(ParseContext& ctx, int type) { return slotAccepts(ctx.slot, NodeType(type)); }

// The index is the one fieldToken() stored for this same node. It counts through the whole field
// list, not within one kind, and is not range-checked here.
Field* fieldAt(ParseContext& ctx, int index) { return &ctx.parents.back()->allFields()[size_t(index)]; }

Field* scriptField(ParseContext& ctx, const char* name) { return ctx.parents.back()->findField(name); }

// ctx.cur points into the node's field vector, so the next declaration on that node can invalidate
// it.
void declare(ParseContext& ctx, int type, int nameString, FieldKind kind) {
  ctx.cur = ctx.parents.back()->addField(ctx.strings[nameString], FieldType(type), kind);
}

}  // namespace detail
}  // namespace vrml

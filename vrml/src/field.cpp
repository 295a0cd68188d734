/*
 * Keeps each field's value in one of four flat vectors (ints, floats, doubles, strings), with the
 * field type deciding which one is in use. The constructor runs clear(), which gives a
 * single-valued field its default element and leaves a list empty. Accessors pick a vector by
 * their own value type and not by the field's, so getFloat() on an SFInt32 finds no floats and
 * returns 0. Reads outside the stored data give a neutral value instead of failing. fromString()
 * parses text into locals and then goes through the same setters, while toString() hands the field
 * to the shared text formatter.
 */
#include "vrml/field.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>

#include "text_format.h"

namespace vrml {

// Asks the kernel for huge pages on the whole 2 MiB pages inside the block. The start is rounded
// up and the end down so that neighbouring memory is not included: a block of 4 MiB at address 3
// MiB spans 3 to 7 MiB, and only 4 to 6 MiB is advised. Blocks under 4 MiB are skipped; from that
// size on, one aligned page always fits. The call is only a hint, so its result is ignored.
void adviseLargeBlock(void* p, size_t bytes) noexcept {
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  if (bytes < 2 * kHuge) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

namespace {
struct TypeInfo {
  const char* name;
  int floats;  // floats per element for float stores
};
// Indexed by the numeric value of FieldType, so the rows must stay in the order of that enum.
// fieldTypeFromName() also turns a row number back into a type.
constexpr TypeInfo kTypeInfo[] = {
    {"SFBool", 0},    {"SFInt32", 0},   {"SFFloat", 1},   {"SFTime", 0},     {"SFVec2f", 2},   {"SFVec3f", 3},
    {"SFColor", 3},   {"SFRotation", 4}, {"SFString", 0}, {"SFImage", 0},    {"SFNode", 0},    {"MFBool", 0},
    {"MFInt32", 0},   {"MFFloat", 1},   {"MFTime", 0},    {"MFVec2f", 2},    {"MFVec3f", 3},   {"MFColor", 3},
    {"MFRotation", 4}, {"MFString", 0}, {"MFImage", 0},   {"MFNode", 0},
};
// Returned by reference when a string is missing, so it has to outlive the call.
const std::string kEmpty;

enum class StoreKind { Ints, Floats, Doubles, Strings };
// Images share the int store with booleans and integers, and node fields share the string store.
// Types not listed fall through to floats, so a new type that isn't float-based needs its own case
// here.
StoreKind storeOf(FieldType t) {
  switch (t) {
    case FieldType::SFBool: case FieldType::SFInt32: case FieldType::SFImage: case FieldType::MFBool:
    case FieldType::MFInt32: case FieldType::MFImage:
      return StoreKind::Ints;
    case FieldType::SFTime: case FieldType::MFTime:
      return StoreKind::Doubles;
    case FieldType::SFString: case FieldType::MFString: case FieldType::SFNode: case FieldType::MFNode:
      return StoreKind::Strings;
    default:
      return StoreKind::Floats;
  }
}
}  // namespace

const char* fieldTypeName(FieldType type) { return kTypeInfo[static_cast<int>(type)].name; }

const char* fieldKindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::ExposedField: return "exposedField";
    case FieldKind::EventIn: return "eventIn";
    case FieldKind::EventOut: return "eventOut";
    case FieldKind::Field: return "field";
    case FieldKind::Private: return "private";
  }
  return "";
}

// Compares case-sensitively and leaves the output argument untouched when no name matches.
bool fieldTypeFromName(std::string_view name, FieldType& type) {
  for (int i = 0; i < static_cast<int>(std::size(kTypeInfo)); ++i)
    if (name == kTypeInfo[i].name) {
      type = static_cast<FieldType>(i);
      return true;
    }
  return false;
}

// Relies on the enum order: the single-valued types come first and the lists start at MFBool.
bool isMultiValued(FieldType type) { return type >= FieldType::MFBool; }
int floatComponents(FieldType type) { return storeOf(type) == StoreKind::Floats ? kTypeInfo[int(type)].floats : 0; }

Field::Field(std::string name, FieldType type, FieldKind kind) : m_name(std::move(name)), m_type(type), m_kind(kind) {
  clear();
}

// --- single values -------------------------------------------------------

bool Field::getBool() const { return !m_ints.empty() && m_ints[0] != 0; }
void Field::setBool(bool v) { setInt32(v ? 1 : 0); }
int32_t Field::getInt32() const { return m_ints.empty() ? 0 : m_ints[0]; }
// The single-value setters write element 0 and grow the store only when it is too short. On a list
// they replace the first element and keep the rest.
void Field::setInt32(int32_t v) {
  if (m_ints.empty()) m_ints.resize(1);
  m_ints[0] = v;
}
float Field::getFloat() const { return m_floats.empty() ? 0.f : m_floats[0]; }
void Field::setFloat(float v) {
  if (m_floats.empty()) m_floats.resize(1);
  m_floats[0] = v;
}
double Field::getTime() const { return m_doubles.empty() ? 0.0 : m_doubles[0]; }
void Field::setTime(double v) {
  if (m_doubles.empty()) m_doubles.resize(1);
  m_doubles[0] = v;
}
Vec2f Field::getVec2f() const { return vec2fAt(0); }
void Field::setVec2f(Vec2f v) {
  if (m_floats.size() < 2) m_floats.resize(2);
  m_floats[0] = v.x;
  m_floats[1] = v.y;
}
Vec3f Field::getVec3f() const { return vec3fAt(0); }
void Field::setVec3f(Vec3f v) {
  if (m_floats.size() < 3) m_floats.resize(3);
  m_floats[0] = v.x;
  m_floats[1] = v.y;
  m_floats[2] = v.z;
}
Rotation Field::getRotation() const { return rotationAt(0); }
void Field::setRotation(Rotation v) {
  if (m_floats.size() < 4) m_floats.resize(4);
  m_floats[0] = v.x;
  m_floats[1] = v.y;
  m_floats[2] = v.z;
  m_floats[3] = v.angle;
}
const std::string& Field::getString() const { return m_strings.empty() ? kEmpty : m_strings[0]; }
void Field::setString(std::string v) {
  if (m_strings.empty()) m_strings.resize(1);
  m_strings[0] = std::move(v);
}

// --- image ---------------------------------------------------------------

int32_t Field::imageWidth() const { return m_ints.size() > 0 ? m_ints[0] : 0; }
int32_t Field::imageHeight() const { return m_ints.size() > 1 ? m_ints[1] : 0; }
int32_t Field::imageComponents() const { return m_ints.size() > 2 ? m_ints[2] : 0; }
// Stores width, height and components in the first three ints, then one int per pixel, so a 3 by 2
// image takes 9 ints. The product is formed in 64 bits because two int32 sizes can overflow 32.
void Field::setImage(int32_t width, int32_t height, int32_t components) {
  int64_t n = (width > 0 && height > 0) ? int64_t(width) * height : 0;
  // The header still keeps the requested size: 20000 by 20000 exceeds the limit of 268435456
  // pixels, so it stores those dimensions with no pixels. Bound pixel loops by imagePixelCount(),
  // not by width times height.
  if (n > (int64_t(1) << 28)) n = 0;  // refuse absurd sizes rather than allocate them
  m_ints.assign(3 + size_t(n), 0);
  m_ints[0] = width;
  m_ints[1] = height;
  m_ints[2] = components;
}
size_t Field::imagePixelCount() const { return m_ints.size() > 3 ? m_ints.size() - 3 : 0; }
int32_t Field::imagePixel(size_t i) const { return i < imagePixelCount() ? m_ints[3 + i] : 0; }
void Field::setImagePixel(size_t i, int32_t v) {
  if (i < imagePixelCount()) m_ints[3 + i] = v;
}

// --- lists ---------------------------------------------------------------

size_t Field::size() const {
  // Holds even for an SFNode without a node, whose string store is empty.
  if (!isMultiValued(m_type)) return 1;
  switch (storeOf(m_type)) {
    case StoreKind::Ints: return m_ints.size();
    case StoreKind::Doubles: return m_doubles.size();
    case StoreKind::Strings: return m_strings.size();
    // Integer division drops an incomplete last element: 7 floats in an MFVec3f count as 2.
    case StoreKind::Floats: return m_floats.size() / size_t(kTypeInfo[int(m_type)].floats);
  }
  return 0;
}

// Empties all four stores, including those the type doesn't use, before restoring the default.
void Field::clear() {
  m_ints.clear();
  m_floats.clear();
  m_doubles.clear();
  m_strings.clear();
  if (isMultiValued(m_type)) return;
  switch (m_type) {
    case FieldType::SFImage: m_ints.assign(3, 0); break;
    case FieldType::SFNode: break;  // no node
    // No rotation, but with a valid unit axis along z instead of a zero vector.
    case FieldType::SFRotation: m_floats = {0, 0, 1, 0}; break;
    default:
      switch (storeOf(m_type)) {
        case StoreKind::Ints: m_ints.assign(1, 0); break;
        case StoreKind::Doubles: m_doubles.assign(1, 0.0); break;
        case StoreKind::Strings: m_strings.assign(1, std::string()); break;
        case StoreKind::Floats: m_floats.assign(size_t(kTypeInfo[int(m_type)].floats), 0.f); break;
      }
  }
}

void Field::appendRotation(Rotation v) { m_floats.insert(m_floats.end(), {v.x, v.y, v.z, v.angle}); }
void Field::appendString(std::string v) { m_strings.push_back(std::move(v)); }

bool Field::boolAt(size_t i) const { return i < m_ints.size() && m_ints[i] != 0; }
int32_t Field::int32At(size_t i) const { return i < m_ints.size() ? m_ints[i] : 0; }
float Field::floatAt(size_t i) const { return i < m_floats.size() ? m_floats[i] : 0.f; }
double Field::timeAt(size_t i) const { return i < m_doubles.size() ? m_doubles[i] : 0.0; }
Vec2f Field::vec2fAt(size_t i) const {
  // Comparing with the number of whole elements covers a partial tail and avoids overflow in 2 *
  // i. With 5 floats, index 1 is the last one read.
  if (i >= m_floats.size() / 2) return {};
  return {m_floats[2 * i], m_floats[2 * i + 1]};
}
Vec3f Field::vec3fAt(size_t i) const {
  if (i >= m_floats.size() / 3) return {};
  return {m_floats[3 * i], m_floats[3 * i + 1], m_floats[3 * i + 2]};
}
Rotation Field::rotationAt(size_t i) const {
  if (i >= m_floats.size() / 4) return {};
  return {m_floats[4 * i], m_floats[4 * i + 1], m_floats[4 * i + 2], m_floats[4 * i + 3]};
}
const std::string& Field::stringAt(size_t i) const { return i < m_strings.size() ? m_strings[i] : kEmpty; }

// Unlike the single-value setters, the indexed ones never grow the store; an index past the end is
// ignored.
void Field::setInt32At(size_t i, int32_t v) {
  if (i < m_ints.size()) m_ints[i] = v;
}
void Field::setFloatAt(size_t i, float v) {
  if (i < m_floats.size()) m_floats[i] = v;
}
void Field::setVec2fAt(size_t i, Vec2f v) {
  if (i >= m_floats.size() / 2) return;
  m_floats[2 * i] = v.x;
  m_floats[2 * i + 1] = v.y;
}
void Field::setVec3fAt(size_t i, Vec3f v) {
  if (i >= m_floats.size() / 3) return;
  m_floats[3 * i] = v.x;
  m_floats[3 * i + 1] = v.y;
  m_floats[3 * i + 2] = v.z;
}
void Field::setRotationAt(size_t i, Rotation v) {
  if (i >= m_floats.size() / 4) return;
  m_floats[4 * i] = v.x;
  m_floats[4 * i + 1] = v.y;
  m_floats[4 * i + 2] = v.z;
  m_floats[4 * i + 3] = v.angle;
}
void Field::setStringAt(size_t i, std::string v) {
  if (i < m_strings.size()) m_strings[i] = std::move(v);
}

// --- text ----------------------------------------------------------------

std::string Field::toString() const {
  std::string out;
  detail::appendValue(out, *this);
  return out;
}

namespace {
// Text read by sscanf may be "inf", "nan" or beyond float range: out-of-range
// values saturate like numbers in files; NaN is refused.
bool saturate(float& v) {
  if (std::isnan(v)) return false;
  // Uses the negated max() because min() is the smallest positive normal value, not the most
  // negative one.
  if (std::isinf(v)) v = v > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
  return true;
}
bool saturate(double& v) {
  if (std::isnan(v)) return false;
  if (std::isinf(v)) v = v > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
  return true;
}
}  // namespace

// Returns false and leaves the field unchanged when the text doesn't parse. Numeric types ignore
// whatever follows the values they need, so "2.7" read as SFInt32 gives 2.
bool Field::fromString(std::string_view text) {
  if (isMultiValued(m_type)) return false;
  // sscanf needs a terminating null, which a string_view doesn't guarantee.
  std::string buf(text);
  switch (m_type) {
    case FieldType::SFBool: {
      std::string_view t = text;
      while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
      if (t.substr(0, 4) == "TRUE") { setBool(true); return true; }
      if (t.substr(0, 5) == "FALSE") { setBool(false); return true; }
      int v;
      if (std::sscanf(buf.c_str(), "%d", &v) != 1) return false;
      setBool(v != 0);
      return true;
    }
    case FieldType::SFInt32: {
      int v;
      if (std::sscanf(buf.c_str(), "%d", &v) != 1) return false;
      setInt32(v);
      return true;
    }
    case FieldType::SFFloat: {
      float v;
      // The count is tested first, so saturate() never sees a variable that sscanf left unset.
      if (std::sscanf(buf.c_str(), "%f", &v) != 1 || !saturate(v)) return false;
      setFloat(v);
      return true;
    }
    case FieldType::SFTime: {
      double v;
      if (std::sscanf(buf.c_str(), "%lf", &v) != 1 || !saturate(v)) return false;
      setTime(v);
      return true;
    }
    case FieldType::SFVec2f: {
      Vec2f v;
      if (std::sscanf(buf.c_str(), "%f %f", &v.x, &v.y) != 2 || !saturate(v.x) || !saturate(v.y)) return false;
      setVec2f(v);
      return true;
    }
    case FieldType::SFVec3f:
    case FieldType::SFColor: {
      Vec3f v;
      if (std::sscanf(buf.c_str(), "%f %f %f", &v.x, &v.y, &v.z) != 3 || !saturate(v.x) || !saturate(v.y) ||
          !saturate(v.z))
        return false;
      setVec3f(v);
      return true;
    }
    case FieldType::SFRotation: {
      Rotation v;
      if (std::sscanf(buf.c_str(), "%f %f %f %f", &v.x, &v.y, &v.z, &v.angle) != 4 || !saturate(v.x) ||
          !saturate(v.y) || !saturate(v.z) || !saturate(v.angle))
        return false;
      setRotation(v);
      return true;
    }
    case FieldType::SFString: {
      std::string_view t = text;
      size_t a = t.find('"');
      // Without a quote the whole text is the value, with spaces and backslashes kept as they are.
      // Otherwise only the part between the first quote and its closing quote counts.
      if (a == std::string_view::npos) {
        setString(std::string(t));
        return true;
      }
      // The text form of toString: \" and \\ stand for a quote and a backslash.
      std::string value;
      for (size_t i = a + 1; i < t.size(); ++i) {
        if (t[i] == '"') {
          setString(std::move(value));
          return true;
        }
        // Skips the backslash so that the next line adds the escaped character. Other backslashes
        // stay: \n remains two characters.
        if (t[i] == '\\' && i + 1 < t.size() && (t[i + 1] == '"' || t[i + 1] == '\\')) ++i;
        value += t[i];
      }
      // The closing quote was never found, so nothing is stored.
      return false;
    }
    // SFImage and SFNode can't be set from text here.
    default:
      return false;
  }
}

}  // namespace vrml

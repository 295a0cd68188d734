#pragma once
/// @file field.h
/// Typed field objects of VRML 2.0 nodes (SFBool ... MFString).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vrml {

/// Value type of a field, named as in VRML 2.0.
enum class FieldType : uint8_t {
  SFBool, SFInt32, SFFloat, SFTime, SFVec2f, SFVec3f, SFColor, SFRotation, SFString, SFImage, SFNode,
  MFBool, MFInt32, MFFloat, MFTime, MFVec2f, MFVec3f, MFColor, MFRotation, MFString, MFImage, MFNode
};

/// The five field lists of a node, in the order they are kept.
enum class FieldKind : uint8_t { ExposedField = 0, EventIn = 1, EventOut = 2, Field = 3, Private = 4 };

/// Number of field kinds (lists) per node.
inline constexpr int kFieldKindCount = 5;

/// Allocator of the value stores. Blocks of several megabytes (the point and
/// index lists of large meshes) are marked for transparent huge pages, which
/// saves most of the page faults of filling them.
template <class T>
struct StoreAllocator {
  using value_type = T;
  StoreAllocator() noexcept = default;
  template <class U>
  StoreAllocator(const StoreAllocator<U>&) noexcept {}
  T* allocate(size_t n);
  void deallocate(T* p, size_t n) noexcept;
  template <class U>
  bool operator==(const StoreAllocator<U>&) const noexcept { return true; }
};

/// Marks a block for huge pages when it is large (no effect on small blocks).
void adviseLargeBlock(void* p, size_t bytes) noexcept;

template <class T>
T* StoreAllocator<T>::allocate(size_t n) {
  T* p = static_cast<T*>(::operator new(n * sizeof(T)));
  adviseLargeBlock(p, n * sizeof(T));
  return p;
}
template <class T>
void StoreAllocator<T>::deallocate(T* p, size_t) noexcept {
  ::operator delete(p);
}

/// Value list of a field.
template <class T>
using Store = std::vector<T, StoreAllocator<T>>;

/// Two floats (texture coordinates, 2D positions).
struct Vec2f { float x = 0, y = 0; };
/// Three floats (points, vectors, colours).
struct Vec3f { float x = 0, y = 0, z = 0; };
/// Axis x, y, z and angle in radians.
struct Rotation { float x = 0, y = 0, z = 1, angle = 0; };

/// Element of a Script's SFNode or MFNode field that stands for a node given
/// in place rather than by USE: the node is a child of the Script, the first
/// one not taken by an earlier such element (fields in declaration order).
inline constexpr std::string_view kInlineNode = "{inline}";

/// Type name as written in files ("SFVec3f").
const char* fieldTypeName(FieldType type);
/// Kind name as written in files ("exposedField"; "private" for program fields).
const char* fieldKindName(FieldKind kind);
/// Looks a type name up; false when unknown.
bool fieldTypeFromName(std::string_view name, FieldType& type);
/// True for the multiple-valued types (MF...).
bool isMultiValued(FieldType type);
/// Floats per element for float-based types (SFVec3f: 3), 0 otherwise.
int floatComponents(FieldType type);

/// One named, typed field value. Single-valued fields hold exactly one element
/// in their store; lists hold any number. Floats of vector types are stored
/// flat (x y z x y z ...), which is also what bulk users (mesh code) read.
class Field {
 public:
  Field() = default;
  /// A field with the type's neutral value (0, empty, identity rotation).
  Field(std::string name, FieldType type, FieldKind kind);

  /// @name Identity
  ///@{
  const std::string& name() const { return m_name; }
  FieldType type() const { return m_type; }
  FieldKind kind() const { return m_kind; }
  ///@}

  /// @name Single values (reading a value of another type gives its neutral value)
  ///@{
  bool getBool() const;
  void setBool(bool v);
  int32_t getInt32() const;
  void setInt32(int32_t v);
  float getFloat() const;
  void setFloat(float v);
  double getTime() const;
  void setTime(double v);
  Vec2f getVec2f() const;
  void setVec2f(Vec2f v);
  Vec3f getVec3f() const;
  void setVec3f(Vec3f v);
  Vec3f getColor() const { return getVec3f(); }
  void setColor(Vec3f v) { setVec3f(v); }
  Rotation getRotation() const;
  void setRotation(Rotation v);
  const std::string& getString() const;
  void setString(std::string v);
  ///@}

  /// @name SFImage
  ///@{
  int32_t imageWidth() const;
  int32_t imageHeight() const;
  int32_t imageComponents() const;
  /// Sets the header; the pixel list is resized to width × height (zero filled).
  void setImage(int32_t width, int32_t height, int32_t components);
  /// Pixel integers (width × height of them once complete).
  size_t imagePixelCount() const;
  int32_t imagePixel(size_t i) const;
  void setImagePixel(size_t i, int32_t v);
  ///@}

  /// @name Lists
  ///@{
  /// Number of elements (a Vec3f counts once). Single-valued fields report 1.
  size_t size() const;
  /// Removes all elements (lists only; a single value is reset to neutral).
  void clear();
  void appendBool(bool v) { m_ints.push_back(v ? 1 : 0); }
  void appendInt32(int32_t v) { m_ints.push_back(v); }
  void appendFloat(float v) { m_floats.push_back(v); }
  void appendTime(double v) { m_doubles.push_back(v); }
  void appendVec2f(Vec2f v) {
    m_floats.push_back(v.x);
    m_floats.push_back(v.y);
  }
  void appendVec3f(Vec3f v) {
    m_floats.push_back(v.x);
    m_floats.push_back(v.y);
    m_floats.push_back(v.z);
  }
  void appendColor(Vec3f v) { appendVec3f(v); }
  void appendRotation(Rotation v);
  void appendString(std::string v);
  /// Element access; an index outside the list gives the neutral value.
  bool boolAt(size_t i) const;
  int32_t int32At(size_t i) const;
  float floatAt(size_t i) const;
  double timeAt(size_t i) const;
  Vec2f vec2fAt(size_t i) const;
  Vec3f vec3fAt(size_t i) const;
  Vec3f colorAt(size_t i) const { return vec3fAt(i); }
  Rotation rotationAt(size_t i) const;
  const std::string& stringAt(size_t i) const;
  /// Element update; an index outside the list changes nothing.
  void setInt32At(size_t i, int32_t v);
  void setFloatAt(size_t i, float v);
  void setVec2fAt(size_t i, Vec2f v);
  void setVec3fAt(size_t i, Vec3f v);
  void setRotationAt(size_t i, Rotation v);
  void setStringAt(size_t i, std::string v);
  ///@}

  /// @name Raw stores for bulk access
  ///@{
  Store<int32_t>& ints() { return m_ints; }
  const Store<int32_t>& ints() const { return m_ints; }
  Store<float>& floats() { return m_floats; }
  const Store<float>& floats() const { return m_floats; }
  Store<double>& doubles() { return m_doubles; }
  const Store<double>& doubles() const { return m_doubles; }
  std::vector<std::string>& strings() { return m_strings; }
  const std::vector<std::string>& strings() const { return m_strings; }
  ///@}

  /// Value as text: "%g" numbers separated by spaces, TRUE/FALSE, strings in
  /// quotes; lists as "[ a, b ]". SFNode/MFNode hold DEF names ("USE name").
  std::string toString() const;
  /// Reads a single value from text ("%f %f %f" for SFVec3f); returns false
  /// and leaves the value unchanged when not every component is present.
  bool fromString(std::string_view text);

 private:
  std::string m_name;
  FieldType m_type = FieldType::SFBool;
  FieldKind m_kind = FieldKind::Field;
  Store<int32_t> m_ints;        // SFBool SFInt32 SFImage MFBool MFInt32 MFImage
  Store<float> m_floats;        // SFFloat SFVec* SFColor SFRotation and their lists
  Store<double> m_doubles;      // SFTime MFTime
  std::vector<std::string> m_strings; // SFString MFString; SFNode/MFNode: DEF names
};

}  // namespace vrml

#pragma once
// State of one load, shared by the scanner and the parser.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "proto_expansion.h"
#include "vrml/scene.h"

namespace vrml::detail {

/// Slots of node-valued fields.
enum Slot : int {
  kSlotAppearance, kSlotGeometry, kSlotMaterial, kSlotTexture, kSlotTextureTransform, kSlotCoord,
  kSlotColor, kSlotNormal, kSlotTexCoord, kSlotFontStyle, kSlotSource
};

/// A number read for a single-precision field: values beyond float range
/// become the largest finite float of their sign instead of infinity, which
/// neither the writer nor any reader could handle.
inline float toFloat(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (v > kMax) return std::numeric_limits<float>::max();
  if (v < -kMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(v);
}

struct ParseContext {
  Scene* scene = nullptr;
  std::vector<Node*> parents;  // top = node receiving fields and children
  std::string pendingDef;
  Field* cur = nullptr;        // field receiving the values being reduced
  int slot = -1;               // slot of the node about to be created
  size_t nodeCount = 0;
  size_t nodeLimit = kBaseNodeLimit;

  // Lines
  int32_t line = 1;
  LineCallback lineCallback = nullptr;
  void* userValue = nullptr;
  const char* textBegin = nullptr;  // the whole (inflated) file
  const char* textEnd = nullptr;
  const char* lineStart = nullptr;  // start of the current line in the file text

  // Last token handed to the parser (for the error record)
  const char* tokText = "";
  size_t tokLen = 0;
  std::string tokCopy;  // for tokens built by scanner actions

  // String and identifier values travel through a small ring: the parser
  // never holds more than a few of them at once.
  std::string strings[8];
  int nextString = 0;
  int putString(std::string_view s) {
    int i = nextString;
    nextString = (nextString + 1) & 7;
    strings[i].assign(s.data(), s.size());
    return i;
  }

  // DEF names seen so far, first node for each (creation order is depth-first order).
  std::unordered_map<std::string, Node*> defIndex;
  // PROTO names for the quick identifier check.
  std::unordered_map<std::string, size_t> protoIndex;

  // Scanner start states: a Script body is scanned in the script state, a
  // node given as a Script field value in the ordinary one. Each entry is the
  // brace depth whose closing "}" returns to the state saved with it.
  int braceDepth = 0;
  std::vector<std::pair<int, int>> stateStack;
  bool lastWasType = false;  // the last token was a Script field type: a name follows

  // Expansion buffers
  std::vector<void*> savedBuffers;  // buffers below the pushed ones
  std::vector<void*> pushedBuffers;
  std::vector<bool> pushedIsExpansion;
  // PROTOs defined inside the body of the PROTO each expansion comes from
  // (null for none): visible while that expansion is scanned.
  std::vector<std::shared_ptr<const std::vector<ProtoDefinition>>> pushedScopes;
  ExpansionBudget expansion;

  // Error
  bool errorRecorded = false;
};

/// Where the running scanner keeps one character of its buffer aside while
/// a token is out, and (in @p held) which character that is.
const char* heldCharacter(void* scanner, char& held);
/// Parses text[0, size) into ctx.scene; text must have two writable NUL
/// bytes after size. Returns 0 on success.
int runParser(ParseContext& ctx, char* text, size_t size);

}  // namespace vrml::detail

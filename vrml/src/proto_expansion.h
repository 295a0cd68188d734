#pragma once
// PROTO definitions and instances: reading their raw text, and the text an
// instance expands to, which the scanner then reads as ordinary input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vrml/scene.h"

namespace vrml::detail {

struct ParseContext;

/// Deepest nesting of PROTO expansions (a PROTO that instantiates itself
/// stops here), and of PROTO definitions inside PROTO bodies.
inline constexpr int kMaxExpansionDepth = 32;
/// Most nodes one load may create: a base plus one per four bytes of text
/// (no world spells a node in fewer), so PROTO fan-out cannot turn a few
/// bytes into gigabytes of nodes.
inline constexpr size_t kBaseNodeLimit = 100000;
inline constexpr size_t nodeLimitFor(size_t textSize) { return kBaseNodeLimit + textSize / 4; }
/// Most bytes all expansions of one load may produce together.
inline constexpr size_t expansionByteLimitFor(size_t textSize) { return (size_t(16) << 20) + 8 * textSize; }

/// What the expansions of one load have used of their bounds.
struct ExpansionBudget {
  int depth = 0;        ///< expansions being scanned, one inside the other
  size_t bytes = 0;     ///< bytes of every expansion so far
  size_t byteLimit = 0;

  /// Whether an expansion of @p size bytes may be scanned now; when so it
  /// counts one level deeper. Bytes of a refused expansion still count
  /// unless the depth refused it first.
  bool enter(size_t size) {
    if (depth >= kMaxExpansionDepth) return false;
    bytes += size;
    if (bytes > byteLimit) return false;
    ++depth;
    return true;
  }
  /// An expansion has been scanned to its end.
  void leave() { --depth; }
};

/// Raw characters of the input after a word the scanner handed over.
class RawSource {
 public:
  /// The next character, EOF at the end of the input.
  virtual int get() = 0;
  /// Gives back the character get() returned last.
  virtual void unget() = 0;

 protected:
  ~RawSource() = default;
};

/// Reads "name [ interface ] { body }" after the word PROTO into @p proto:
/// the interface text, the first node of the body (comments left out) and
/// the PROTOs defined in the body before it; the rest of the body is skipped.
/// @p nesting counts the PROTO bodies around this one. False when the input
/// ends before the body is closed or the nesting is too deep.
bool readProto(RawSource& in, ProtoDefinition& proto, int nesting = 0);

/// Reads an instance "{ name value ... }" after its PROTO's name: @p text
/// gets what is between the braces (values may be nodes with braces of their
/// own; comments are left out). False when the input ends first.
bool readInstance(RawSource& in, std::string& text);

/// The text instance @p instance (what readInstance read) of @p proto expands
/// to: the body's words, each followed by a space, with "IS name" replaced by
/// the instance's value of that interface field, else its default; where
/// neither has a value the field keyword before IS goes too, so the body
/// node keeps its own default.
std::string buildExpansion(const ProtoDefinition& proto, std::string_view instance);

/// The PROTO a word names: one defined inside the bodies being expanded
/// (innermost first), else one of the file; null for none. The pointer keeps
/// a body's PROTOs alive: reading the instance that follows the name may
/// finish the expansion they were defined in.
std::shared_ptr<const ProtoDefinition> findProto(const ParseContext& ctx, std::string_view name);

}  // namespace vrml::detail

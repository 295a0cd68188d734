#pragma once
// Words the scanner gives a meaning of their own: node type and field names,
// the reserved words of ordinary text, and the words of a Script body. All of
// them are case-sensitive.
#include <cstdint>
#include <string_view>

#include "vrml/node.h"

namespace vrml::detail {

enum class KeywordKind : uint8_t { True, False, Null, Def, Use, Proto, Route, Type, FieldName };

struct Keyword {
  KeywordKind kind;
  int value;  ///< the node type for KeywordKind::Type, else 0
};

/// What a word means in ordinary text; null for an identifier. Node type
/// names and reserved words win over field names spelled the same.
const Keyword* findKeyword(std::string_view word);

/// Parser token of a word that is a keyword in a Script body ("field",
/// "eventIn", "url", "SFFloat", ...); -1 for any other word.
int scriptKeyword(std::string_view word);
/// Whether a Script keyword token is a field type name (a declaration's name follows it).
bool isScriptTypeToken(int token);

/// The node-valued slot a field keyword names in a node of that type; -1 when none.
int slotOf(NodeType parent, std::string_view word);

/// Parser token of field keyword @p word in node @p top (the node receiving
/// fields). Where the grammar needs it, *value receives the slot (F_SLOT) or
/// the index of the field in top.allFields(); it is left alone otherwise.
int fieldToken(const Node& top, std::string_view word, int* value);

}  // namespace vrml::detail

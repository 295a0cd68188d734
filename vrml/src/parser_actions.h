#pragma once
// What the grammar's actions do to the scene being filled.
#include "parse_context.h"

namespace vrml::detail {

/// Creates a node of the type with its defaults, gives it the pending DEF
/// name, appends it to the current parent and makes it the current parent.
bool beginNode(ParseContext& ctx, int type);
/// Initialises the current node and returns to its parent.
void endNode(ParseContext& ctx);
/// Whether a node of that type may fill the slot named just before it.
bool slotAllows(ParseContext& ctx, int type);
/// Field i (registration order) of the current node.
Field* fieldAt(ParseContext& ctx, int index);
/// A built-in field of the current Script node.
Field* scriptField(ParseContext& ctx, const char* name);
/// Adds a declared field to the current Script node and makes it current.
void declare(ParseContext& ctx, int type, int nameString, FieldKind kind);

}  // namespace vrml::detail

#pragma once
// Drawing commands of the geometry nodes other than Text, issued between
// glNewList and glEndList by the renderer.
#include "vrml/vrml.h"

namespace lattica::render::detail {

/// Whether the node gets a list at all (a face set without Coordinate does not).
bool needsList(const vrml::Node& node);
/// Issues the node's drawing commands; false for a type drawn elsewhere or not at all.
bool compileGeometry(const vrml::Node& node);

}  // namespace lattica::render::detail

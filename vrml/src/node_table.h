// Field tables of the 54 node types: kind, type, name and default of every
// field. Group fields are registered before a type's own fields.
#pragma once
#include "vrml/field.h"
#include "vrml/node.h"

namespace vrml::detail {

// One row of a field table. It holds only pointers to string literals, which live for the whole
// program, so rows can be copied freely and nothing here is ever released.
struct FieldSpec {
  // Tells apart rows that share a name: ElevationGrid has two "height" rows that differ only in
  // this value. Private rows are ordinary rows too and count towards a table's length.
  FieldKind kind;
  // Fixes how many numbers defaultText must hold: SFVec2f rows carry two, SFVec3f and SFColor
  // three, SFRotation four. Change the type and the text together.
  FieldType type;
  // Unique within a table only together with kind. It is null in the filler rows of types without
  // own fields, so stay within ownCount before using it as a string.
  const char* name;
  // The default as text, in the form that fits the row's type, such as "TRUE" for SFBool or "2 2
  // 2" for SFVec3f. SFString text is bare, without the quotes a VRML source would put round it.
  // Null only in filler rows.
  const char* defaultText;
};

// Describes one node type by joining its own rows to the rows its group shares. The full field
// list is groupFields(group) followed by own[0] to own[ownCount - 1]. For Box that is bboxCenter,
// bboxSize and oglDisplayList, then size, four fields in all.
struct NodeTypeInfo {
  const char* name;
  // Selects the shared rows through groupFields. NodeGroup::None means the type has just its own
  // rows.
  NodeGroup group;
  // Points at a static array that this struct does not own. It is non-null even for a type with no
  // own fields, so test ownCount and not this pointer.
  const FieldSpec* own;
  // Needed because own is a plain pointer and has lost the array's length. The value is written by
  // hand: too small silently drops the last rows, too large reads past the end of the array.
  int ownCount;
};

// group grouping
inline const FieldSpec kGroupingFields[] = {
    {FieldKind::Field, FieldType::SFVec3f, "bboxCenter", "0 0 0"},
    {FieldKind::Field, FieldType::SFVec3f, "bboxSize", "-1 -1 -1"},
};
// group geometry
inline const FieldSpec kGeometryFields[] = {
    {FieldKind::Private, FieldType::SFVec3f, "bboxCenter", "0 0 0"},
    {FieldKind::Private, FieldType::SFVec3f, "bboxSize", "-1 -1 -1"},
    {FieldKind::Private, FieldType::SFInt32, "oglDisplayList", "0"},
};
// group light
inline const FieldSpec kLightFields[] = {
    {FieldKind::ExposedField, FieldType::SFBool, "on", "TRUE"},
    {FieldKind::ExposedField, FieldType::SFFloat, "intensity", "1"},
    {FieldKind::ExposedField, FieldType::SFColor, "color", "1 1 1"},
};
// group interpolator
inline const FieldSpec kInterpolatorFields[] = {
    {FieldKind::ExposedField, FieldType::MFFloat, "key", ""},
    {FieldKind::EventIn, FieldType::SFFloat, "fraction", "0"},
};
// group sensor
inline const FieldSpec kSensorFields[] = {
    {FieldKind::ExposedField, FieldType::SFBool, "enabled", "TRUE"},
    {FieldKind::EventOut, FieldType::SFBool, "isActive", "FALSE"},
};
// group bindable
inline const FieldSpec kBindableFields[] = {
    {FieldKind::EventIn, FieldType::SFBool, "set_bind", "TRUE"},
    {FieldKind::EventOut, FieldType::SFTime, "bindTime", "1"},
    {FieldKind::EventOut, FieldType::SFBool, "isBound", "TRUE"},
};
// group texture
inline const FieldSpec kTextureFields[] = {
    {FieldKind::Field, FieldType::SFBool, "repeatS", "TRUE"},
    {FieldKind::Field, FieldType::SFBool, "repeatT", "TRUE"},
    {FieldKind::Private, FieldType::SFInt32, "oglTextureName", "0"},
    {FieldKind::Private, FieldType::SFBool, "hasTransparencyColor", "FALSE"},
};
// Three own rows follow the two bounding box rows of the Grouping group, so an Anchor has five
// fields in total.
inline const FieldSpec kAnchorOwn[] = {
    {FieldKind::ExposedField, FieldType::SFString, "description", ""},
    {FieldKind::ExposedField, FieldType::MFString, "parameter", ""},
    {FieldKind::ExposedField, FieldType::MFString, "url", ""},
};
// C++ does not allow an array of length zero, so a type without own fields gets one filler row
// with null name and text. Its entry in kNodeTypes has ownCount 0, which keeps that row from being
// read. Taking std::size of this array would give 1, not 0.
inline const FieldSpec kAppearanceOwn[] = {
    {FieldKind::Private, FieldType::SFBool, nullptr, nullptr},
};
// AudioClip is in group None, so it has to list isActive itself, where the sensors get theirs from
// the Sensor group. The default duration of -1 cannot be mistaken for a real length, which is zero
// or more.
inline const FieldSpec kAudioClipOwn[] = {
    {FieldKind::ExposedField, FieldType::SFString, "description", ""},
    {FieldKind::ExposedField, FieldType::SFBool, "loop", "FALSE"},
    {FieldKind::ExposedField, FieldType::SFTime, "startTime", "0"},
    {FieldKind::ExposedField, FieldType::SFTime, "stopTime", "0"},
    {FieldKind::ExposedField, FieldType::SFFloat, "pitch", "1"},
    {FieldKind::ExposedField, FieldType::MFString, "url", ""},
    {FieldKind::EventOut, FieldType::SFBool, "isActive", "FALSE"},
    {FieldKind::EventOut, FieldType::SFTime, "duration", "-1"},
};
// The colour and angle lists work together: in VRML97 the first colour belongs to the pole and
// needs no angle, so a list of n angles goes with n + 1 colours. set_bind, bindTime and isBound
// come from the Bindable group.
inline const FieldSpec kBackgroundOwn[] = {
    {FieldKind::ExposedField, FieldType::MFColor, "groundColor", ""},
    {FieldKind::ExposedField, FieldType::MFColor, "skyColor", ""},
    {FieldKind::ExposedField, FieldType::MFFloat, "groundAngle", ""},
    {FieldKind::ExposedField, FieldType::MFFloat, "skyAngle", ""},
    {FieldKind::ExposedField, FieldType::MFString, "frontUrl", ""},
    {FieldKind::ExposedField, FieldType::MFString, "backUrl", ""},
    {FieldKind::ExposedField, FieldType::MFString, "leftUrl", ""},
    {FieldKind::ExposedField, FieldType::MFString, "rightUrl", ""},
    {FieldKind::ExposedField, FieldType::MFString, "topUrl", ""},
    {FieldKind::ExposedField, FieldType::MFString, "bottomUrl", ""},
};
// In VRML97 an axis of 0 0 0 is a special case that turns the node to face the viewer fully. The
// default 0 1 0 lets it turn about the vertical axis only.
inline const FieldSpec kBillboardOwn[] = {
    {FieldKind::ExposedField, FieldType::SFVec3f, "axisOfRotation", "0 1 0"},
};
inline const FieldSpec kBoxOwn[] = {
    {FieldKind::ExposedField, FieldType::SFVec3f, "size", "2 2 2"},
};
// collideTime starts at -1, which differs from any time of 0 or later, so a node that has not yet
// reported a collision can be told apart.
inline const FieldSpec kCollisionOwn[] = {
    {FieldKind::ExposedField, FieldType::SFBool, "collide", "TRUE"},
    {FieldKind::EventOut, FieldType::SFTime, "collideTime", "-1"},
};
inline const FieldSpec kColorOwn[] = {
    {FieldKind::ExposedField, FieldType::MFColor, "color", ""},
};
// The key list and the incoming fraction come from the Interpolator group. Only the rows whose
// type depends on what is interpolated stand here: a list of colours in keyValue and a single
// colour in value.
inline const FieldSpec kColorInterpolatorOwn[] = {
    {FieldKind::ExposedField, FieldType::MFColor, "keyValue", ""},
    {FieldKind::EventOut, FieldType::SFColor, "value", "0 0 0"},
};
inline const FieldSpec kConeOwn[] = {
    {FieldKind::ExposedField, FieldType::SFFloat, "bottomRadius", "1"},
    {FieldKind::ExposedField, FieldType::SFFloat, "height", "2"},
    {FieldKind::ExposedField, FieldType::SFBool, "side", "TRUE"},
    {FieldKind::ExposedField, FieldType::SFBool, "bottom", "TRUE"},
};
inline const FieldSpec kCoordinateOwn[] = {
    {FieldKind::ExposedField, FieldType::MFVec3f, "point", ""},
};
inline const FieldSpec kCoordinateInterpolatorOwn[] = {
    {FieldKind::ExposedField, FieldType::MFVec3f, "keyValue", ""},
    {FieldKind::EventOut, FieldType::SFVec3f, "value", "0 0 0"},
};
inline const FieldSpec kCylinderOwn[] = {
    {FieldKind::ExposedField, FieldType::SFFloat, "radius", "1"},
    {FieldKind::ExposedField, FieldType::SFFloat, "height", "2"},
    {FieldKind::ExposedField, FieldType::SFBool, "top", "TRUE"},
    {FieldKind::ExposedField, FieldType::SFBool, "side", "TRUE"},
    {FieldKind::ExposedField, FieldType::SFBool, "bottom", "TRUE"},
};
// Angles are in radians: diskAngle 0.262 is about 15 degrees. The default maxAngle of -1 lies
// below minAngle 0, and in VRML97 a minimum above the maximum means the rotation is not clamped.
// Raising maxAngle to 0 would therefore lock the sensor at one angle instead of freeing it.
inline const FieldSpec kCylinderSensorOwn[] = {
    {FieldKind::ExposedField, FieldType::SFBool, "autoOffset", "TRUE"},
    {FieldKind::ExposedField, FieldType::SFFloat, "diskAngle", "0.262"},
    {FieldKind::ExposedField, FieldType::SFFloat, "minAngle", "0"},
    {FieldKind::ExposedField, FieldType::SFFloat, "maxAngle", "-1"},
    {FieldKind::ExposedField, FieldType::SFFloat, "offset", "0"},
    {FieldKind::EventOut, FieldType::SFRotation, "rotation", "0 0 1 0"},
    {FieldKind::EventOut, FieldType::SFVec3f, "trackPoint", "0 0 0"},
};
// Adds to the on, intensity and color rows of the Light group. ambientIntensity is repeated in
// each of the three light tables and not shared, so a change to its default has to be made in all
// three.
inline const FieldSpec kDirectionalLightOwn[] = {
    {FieldKind::ExposedField, FieldType::SFFloat, "ambientIntensity", "0"},
    {FieldKind::ExposedField, FieldType::SFVec3f, "direction", "0 0 -1"},
};
// "height" is listed twice on purpose of kind: once as the stored Field and once as the EventIn
// that replaces it. A search by name alone meets the Field row first, so a lookup for an event
// must compare kind as well. Both rows count towards the 11.
inline const FieldSpec kElevationGridOwn[] = {
    {FieldKind::Field, FieldType::SFFloat, "xSpacing", "0"},
    {FieldKind::Field, FieldType::SFFloat, "zSpacing", "0"},
    {FieldKind::Field, FieldType::SFInt32, "xDimension", "0"},
    {FieldKind::Field, FieldType::SFInt32, "zDimension", "0"},
    {FieldKind::Field, FieldType::SFBool, "colorPerVertex", "TRUE"},
    {FieldKind::Field, FieldType::SFBool, "normalPerVertex", "TRUE"},
    {FieldKind::Field, FieldType::SFBool, "ccw", "TRUE"},
    {FieldKind::Field, FieldType::SFBool, "solid", "TRUE"},
    {FieldKind::Field, FieldType::SFFloat, "creaseAngle", "0"},
    {FieldKind::Field, FieldType::MFFloat, "height", ""},
    {FieldKind::EventIn, FieldType::MFFloat, "height", ""},
};
// Ten Field rows come first, then four EventIn rows that repeat the names and types of the four
// lists, which gives the count of 14. As with ElevationGrid, name and kind together identify a
// row. A type changed in one half must be changed in the other.
inline const FieldSpec kExtrusionOwn[] = {
    {FieldKind::Field, FieldType::SFBool, "beginCap", "TRUE"},
    {FieldKind::Field, FieldType::SFBool, "endCap", "TRUE"},
    {FieldKind::Field, FieldType::SFBool, "ccw", "TRUE"},
    {FieldKind::Field, FieldType::SFBool, "convex", "TRUE"},
    {FieldKind::Field, FieldType::SFFloat, "creaseAngle", "0"},
    {FieldKind::Field, FieldType::SFBool, "solid", "TRUE"},
    {FieldKind::Field, FieldType::MFRotation, "orientation", ""},
    {FieldKind::Field, FieldType::MFVec2f, "scale", ""},
    {FieldKind::Field, FieldType::MFVec2f, "crossSection", ""},
    {FieldKind::Field, FieldType::MFVec3f, "spine", ""},
    {FieldKind::EventIn, FieldType::MFRotation, "orientation", ""},
    {FieldKind::EventIn, FieldType::MFVec2f, "scale", ""},
    {FieldKind::EventIn, FieldType::MFVec2f, "crossSection", ""},
    {FieldKind::EventIn, FieldType::MFVec3f, "spine", ""},
};
// The fog type is compared as text in VRML, so the spelling and capitals of LINEAR matter. Fog is
// in the Bindable group and so gains three more rows, six in total.
inline const FieldSpec kFogOwn[] = {
    {FieldKind::ExposedField, FieldType::SFColor, "color", "1 1 1"},
    {FieldKind::ExposedField, FieldType::SFString, "fogType", "LINEAR"},
    {FieldKind::ExposedField, FieldType::SFFloat, "visibilityRange", "0"},
};
inline const FieldSpec kFontStyleOwn[] = {
    {FieldKind::Field, FieldType::SFString, "family", "SERIF"},
    {FieldKind::Field, FieldType::SFString, "style", "PLAIN"},
    {FieldKind::Field, FieldType::SFString, "language", ""},
    {FieldKind::Field, FieldType::MFString, "justify", ""},
    {FieldKind::Field, FieldType::SFFloat, "size", "1"},
    {FieldKind::Field, FieldType::SFFloat, "spacing", "1"},
    {FieldKind::Field, FieldType::SFBool, "horizontal", "TRUE"},
    {FieldKind::Field, FieldType::SFBool, "leftToRight", "TRUE"},
    {FieldKind::Field, FieldType::SFBool, "topToBottom", "TRUE"},
};
// Filler row, as in kAppearanceOwn. A Group still has two fields, bboxCenter and bboxSize, because
// those come from its group and not from here.
inline const FieldSpec kGroupOwn[] = {
    {FieldKind::Private, FieldType::SFBool, nullptr, nullptr},
};
inline const FieldSpec kImageTextureOwn[] = {
    {FieldKind::ExposedField, FieldType::MFString, "url", ""},
};
// In VRML97 the index lists describe faces as runs of indices, with -1 closing each face: 0 1 2 -1
// is one triangle. colorPerVertex and normalPerVertex decide whether colours and normals are
// matched to corners or to whole faces, so they change how colorIndex and normalIndex are read.
inline const FieldSpec kIndexedFaceSetOwn[] = {
    {FieldKind::Field, FieldType::SFBool, "ccw", "TRUE"},
    {FieldKind::Field, FieldType::SFBool, "colorPerVertex", "TRUE"},
    {FieldKind::Field, FieldType::SFBool, "normalPerVertex", "TRUE"},
    {FieldKind::Field, FieldType::SFBool, "solid", "TRUE"},
    {FieldKind::Field, FieldType::SFBool, "convex", "TRUE"},
    {FieldKind::Field, FieldType::SFFloat, "creaseAngle", "0"},
    {FieldKind::Field, FieldType::MFInt32, "coordIndex", ""},
    {FieldKind::Field, FieldType::MFInt32, "texCoordIndex", ""},
    {FieldKind::Field, FieldType::MFInt32, "colorIndex", ""},
    {FieldKind::Field, FieldType::MFInt32, "normalIndex", ""},
};
// Has no ccw, solid, crease or normal rows, since lines have no faces. Code shared with
// IndexedFaceSet must not assume that those fields exist here.
inline const FieldSpec kIndexedLineSetOwn[] = {
    {FieldKind::Field, FieldType::SFBool, "colorPerVertex", "TRUE"},
    {FieldKind::Field, FieldType::MFInt32, "coordIndex", ""},
    {FieldKind::Field, FieldType::MFInt32, "colorIndex", ""},
};
inline const FieldSpec kInlineOwn[] = {
    {FieldKind::ExposedField, FieldType::MFString, "url", ""},
};
// LOD is in group None, so unlike Group or Transform it has no bounding box rows; the two rows
// here are all its fields.
inline const FieldSpec kLODOwn[] = {
    {FieldKind::Field, FieldType::SFVec3f, "center", "0 0 0"},
    {FieldKind::Field, FieldType::MFFloat, "range", ""},
};
inline const FieldSpec kMaterialOwn[] = {
    {FieldKind::ExposedField, FieldType::SFFloat, "transparency", "0"},
    {FieldKind::ExposedField, FieldType::SFFloat, "ambientIntensity", "0.2"},
    {FieldKind::ExposedField, FieldType::SFFloat, "shininess", "0.2"},
    {FieldKind::ExposedField, FieldType::SFColor, "diffuseColor", "0.8 0.8 0.8"},
    {FieldKind::ExposedField, FieldType::SFColor, "specularColor", "0 0 0"},
    {FieldKind::ExposedField, FieldType::SFColor, "emissiveColor", "0 0 0"},
};
// repeatS, repeatT and the two private texture rows come from the Texture group. The timing rows
// match those of AudioClip in name, type and default, but the rate is called speed here and pitch
// there.
inline const FieldSpec kMovieTextureOwn[] = {
    {FieldKind::ExposedField, FieldType::MFString, "url", ""},
    {FieldKind::ExposedField, FieldType::SFBool, "loop", "FALSE"},
    {FieldKind::ExposedField, FieldType::SFTime, "startTime", "0"},
    {FieldKind::ExposedField, FieldType::SFTime, "stopTime", "0"},
    {FieldKind::ExposedField, FieldType::SFFloat, "speed", "1"},
    {FieldKind::EventOut, FieldType::SFBool, "isActive", "FALSE"},
    {FieldKind::EventOut, FieldType::SFTime, "duration", "-1"},
};
inline const FieldSpec kNavigationInfoOwn[] = {
    {FieldKind::ExposedField, FieldType::SFFloat, "visibilityLimit", "0"},
    {FieldKind::ExposedField, FieldType::MFFloat, "avatarSize", ""},
    {FieldKind::ExposedField, FieldType::MFString, "type", ""},
    {FieldKind::ExposedField, FieldType::SFBool, "headlight", "FALSE"},
    {FieldKind::ExposedField, FieldType::SFFloat, "speed", "1"},
};
inline const FieldSpec kNormalOwn[] = {
    {FieldKind::ExposedField, FieldType::MFVec3f, "vector", ""},
};
inline const FieldSpec kNormalInterpolatorOwn[] = {
    {FieldKind::ExposedField, FieldType::MFVec3f, "keyValue", ""},
    {FieldKind::EventOut, FieldType::SFVec3f, "value", "0 0 0"},
};
// A rotation is an axis followed by an angle in radians. 0 0 1 0 is a turn of zero about z, so it
// means no rotation while still giving a valid unit axis; 0 0 0 0 would have no axis.
inline const FieldSpec kOrientationInterpolatorOwn[] = {
    {FieldKind::ExposedField, FieldType::MFRotation, "keyValue", ""},
    {FieldKind::EventOut, FieldType::SFRotation, "value", "0 0 1 0"},
};
inline const FieldSpec kPixelTextureOwn[] = {
    {FieldKind::ExposedField, FieldType::SFImage, "image", ""},
};
// The limits work per axis. By default minPosition 0 0 is above maxPosition -1 -1 on both axes,
// which in VRML97 leaves movement unclamped. Setting the two equal on an axis would hold that axis
// still.
inline const FieldSpec kPlaneSensorOwn[] = {
    {FieldKind::ExposedField, FieldType::SFBool, "autoOffset", "TRUE"},
    {FieldKind::ExposedField, FieldType::SFVec2f, "minPosition", "0 0"},
    {FieldKind::ExposedField, FieldType::SFVec2f, "maxPosition", "-1 -1"},
    {FieldKind::ExposedField, FieldType::SFVec3f, "offset", "0 0 0"},
    {FieldKind::EventOut, FieldType::SFVec3f, "translation", "0 0 0"},
    {FieldKind::EventOut, FieldType::SFVec3f, "trackPoint", "0 0 0"},
};
// In VRML97 the three attenuation numbers are the constant, linear and squared terms of a divisor.
// With 1 0 0, a point at distance 10 gets 1 / (1 + 0 * 10 + 0 * 100) = 1, so brightness does not
// fall off within the radius of 100.
inline const FieldSpec kPointLightOwn[] = {
    {FieldKind::ExposedField, FieldType::SFFloat, "ambientIntensity", "0"},
    {FieldKind::ExposedField, FieldType::SFVec3f, "location", "0 0 0"},
    {FieldKind::ExposedField, FieldType::SFFloat, "radius", "100"},
    {FieldKind::ExposedField, FieldType::SFVec3f, "attenuation", "1 0 0"},
};
// Filler row, skipped because ownCount is 0. The three fields a PointSet does have are the private
// ones of the Geometry group.
inline const FieldSpec kPointSetOwn[] = {
    {FieldKind::Private, FieldType::SFBool, nullptr, nullptr},
};
inline const FieldSpec kPositionInterpolatorOwn[] = {
    {FieldKind::ExposedField, FieldType::MFVec3f, "keyValue", ""},
    {FieldKind::EventOut, FieldType::SFVec3f, "value", "0 0 0"},
};
// The last row is Private yet still counts towards the 7. Together with enabled and isActive from
// the Sensor group the type has nine fields.
inline const FieldSpec kProximitySensorOwn[] = {
    {FieldKind::ExposedField, FieldType::SFVec3f, "center", "0 0 0"},
    {FieldKind::ExposedField, FieldType::SFVec3f, "size", "0 0 0"},
    {FieldKind::EventOut, FieldType::SFVec3f, "position", "0 0 0"},
    {FieldKind::EventOut, FieldType::SFRotation, "orientation", "0 0 1 0"},
    {FieldKind::EventOut, FieldType::SFTime, "enterTime", "0"},
    {FieldKind::EventOut, FieldType::SFTime, "exitTime", "0"},
    {FieldKind::Private, FieldType::SFBool, "inRegion", "FALSE"},
};
inline const FieldSpec kScalarInterpolatorOwn[] = {
    {FieldKind::ExposedField, FieldType::MFFloat, "keyValue", ""},
    {FieldKind::EventOut, FieldType::SFFloat, "value", "0"},
};
// Covers only the fixed fields. In VRML each Script instance also declares fields and events of
// its own, which a table per type cannot hold.
inline const FieldSpec kScriptOwn[] = {
    {FieldKind::Field, FieldType::SFBool, "directOutput", "FALSE"},
    {FieldKind::Field, FieldType::SFBool, "mustEvaluate", "FALSE"},
    {FieldKind::ExposedField, FieldType::MFString, "url", ""},
};
// Filler row with ownCount 0. As Shape is in group None too, these tables give it no fields
// whatever. No row in any table has a node type, so links to child nodes are not described here.
inline const FieldSpec kShapeOwn[] = {
    {FieldKind::Private, FieldType::SFBool, nullptr, nullptr},
};
// Each front distance equals its back distance by default (1 and 1, 10 and 10), so the inner and
// outer ranges are spheres and direction has no effect on them until one side is changed.
inline const FieldSpec kSoundOwn[] = {
    {FieldKind::ExposedField, FieldType::SFFloat, "minFront", "1"},
    {FieldKind::ExposedField, FieldType::SFFloat, "maxFront", "10"},
    {FieldKind::ExposedField, FieldType::SFFloat, "minBack", "1"},
    {FieldKind::ExposedField, FieldType::SFFloat, "maxBack", "10"},
    {FieldKind::ExposedField, FieldType::SFFloat, "intensity", "10"},
    {FieldKind::ExposedField, FieldType::SFFloat, "priority", "0"},
    {FieldKind::ExposedField, FieldType::SFVec3f, "direction", "0 0 1"},
    {FieldKind::ExposedField, FieldType::SFVec3f, "location", "0 0 0"},
    {FieldKind::Field, FieldType::SFBool, "spatialize", "TRUE"},
};
inline const FieldSpec kSphereOwn[] = {
    {FieldKind::ExposedField, FieldType::SFFloat, "radius", "1"},
};
inline const FieldSpec kSphereSensorOwn[] = {
    {FieldKind::ExposedField, FieldType::SFBool, "autoOffset", "TRUE"},
    {FieldKind::ExposedField, FieldType::SFRotation, "offset", "0 0 1 0"},
    {FieldKind::EventOut, FieldType::SFRotation, "rotation", "0 0 1 0"},
    {FieldKind::EventOut, FieldType::SFVec3f, "trackPoint", "0 0 0"},
};
// Both angles are radians: beamWidth is a quarter turn and cutOffAngle half of that, 45 degrees.
// In VRML97 a beam wider than the cut-off gives full intensity across the whole cone, so by
// default there is no soft edge.
inline const FieldSpec kSpotLightOwn[] = {
    {FieldKind::ExposedField, FieldType::SFFloat, "ambientIntensity", "0"},
    {FieldKind::ExposedField, FieldType::SFVec3f, "location", "0 0 0"},
    {FieldKind::ExposedField, FieldType::SFVec3f, "direction", "0 0 -1"},
    {FieldKind::ExposedField, FieldType::SFFloat, "radius", "100"},
    {FieldKind::ExposedField, FieldType::SFVec3f, "attenuation", "1 0 0"},
    {FieldKind::ExposedField, FieldType::SFFloat, "beamWidth", "1.570796"},
    {FieldKind::ExposedField, FieldType::SFFloat, "cutOffAngle", "0.785398"},
};
// Children are numbered from 0 in VRML, so the default -1 selects none of them.
inline const FieldSpec kSwitchOwn[] = {
    {FieldKind::Field, FieldType::SFInt32, "whichChoice", "-1"},
};
inline const FieldSpec kTextOwn[] = {
    {FieldKind::ExposedField, FieldType::SFFloat, "maxExtent", "1"},
    {FieldKind::ExposedField, FieldType::MFFloat, "length", ""},
    {FieldKind::ExposedField, FieldType::MFString, "string", ""},
};
inline const FieldSpec kTextureCoordinateOwn[] = {
    {FieldKind::ExposedField, FieldType::MFVec2f, "point", ""},
};
inline const FieldSpec kTextureTransformOwn[] = {
    {FieldKind::ExposedField, FieldType::SFVec2f, "translation", "0 0"},
    {FieldKind::ExposedField, FieldType::SFVec2f, "scale", "1 1"},
    {FieldKind::ExposedField, FieldType::SFVec2f, "center", "0 0"},
    {FieldKind::ExposedField, FieldType::SFFloat, "rotation", "0"},
};
// fraction is an SFFloat EventOut, the same type as the fraction EventIn in the Interpolator
// group, so a route can join the two directly. cycleTime and time start at -1, which keeps them
// distinct from a real time of 0.
inline const FieldSpec kTimeSensorOwn[] = {
    {FieldKind::ExposedField, FieldType::SFBool, "loop", "FALSE"},
    {FieldKind::ExposedField, FieldType::SFTime, "cycleInterval", "1"},
    {FieldKind::ExposedField, FieldType::SFTime, "startTime", "0"},
    {FieldKind::ExposedField, FieldType::SFTime, "stopTime", "0"},
    {FieldKind::EventOut, FieldType::SFTime, "cycleTime", "-1"},
    {FieldKind::EventOut, FieldType::SFTime, "time", "-1"},
    {FieldKind::EventOut, FieldType::SFFloat, "fraction", "0"},
};
// Every own row is an EventOut; the one setting, enabled, comes from the Sensor group.
inline const FieldSpec kTouchSensorOwn[] = {
    {FieldKind::EventOut, FieldType::SFVec3f, "hitNormal", "0 0 0"},
    {FieldKind::EventOut, FieldType::SFVec2f, "hitTexCoord", "0 0"},
    {FieldKind::EventOut, FieldType::SFVec3f, "hitPoint", "0 0 0"},
    {FieldKind::EventOut, FieldType::SFBool, "isOver", "FALSE"},
    {FieldKind::EventOut, FieldType::SFTime, "touchTime", "0"},
};
// Row order is not the order in which the parts apply. In VRML97 a point is scaled about center
// along the scaleOrientation axes, then rotated about center, then translated. The defaults
// together leave points unchanged.
inline const FieldSpec kTransformOwn[] = {
    {FieldKind::ExposedField, FieldType::SFVec3f, "translation", "0 0 0"},
    {FieldKind::ExposedField, FieldType::SFVec3f, "scale", "1 1 1"},
    {FieldKind::ExposedField, FieldType::SFVec3f, "center", "0 0 0"},
    {FieldKind::ExposedField, FieldType::SFRotation, "rotation", "0 0 1 0"},
    {FieldKind::ExposedField, FieldType::SFRotation, "scaleOrientation", "0 0 1 0"},
};
// fieldOfView is in radians, 0.785398 being 45 degrees. description is a plain Field here but an
// ExposedField in Anchor and AudioClip, so code that handles it by name must not assume one kind.
inline const FieldSpec kViewpointOwn[] = {
    {FieldKind::ExposedField, FieldType::SFVec3f, "position", "0 0 0"},
    {FieldKind::ExposedField, FieldType::SFRotation, "orientation", "0 0 1 0"},
    {FieldKind::Field, FieldType::SFString, "description", ""},
    {FieldKind::ExposedField, FieldType::SFFloat, "fieldOfView", "0.785398"},
    {FieldKind::ExposedField, FieldType::SFBool, "jump", "TRUE"},
};
inline const FieldSpec kVisibilitySensorOwn[] = {
    {FieldKind::ExposedField, FieldType::SFVec3f, "center", "0 0 0"},
    {FieldKind::ExposedField, FieldType::SFVec3f, "size", "0 0 0"},
    {FieldKind::EventOut, FieldType::SFTime, "enterTime", "0"},
    {FieldKind::EventOut, FieldType::SFTime, "exitTime", "0"},
};
inline const FieldSpec kWorldInfoOwn[] = {
    {FieldKind::Field, FieldType::SFString, "title", ""},
    {FieldKind::Field, FieldType::MFString, "info", ""},
};
// Joins each type name to its group, own rows and row count. Entries are in byte order of name,
// which a new entry should keep. The counts are not checked against the arrays, so adding or
// removing a row above means editing the number here as well. Zero marks the four types whose
// array is only a filler row.
inline const NodeTypeInfo kNodeTypes[] = {
    {"Anchor", NodeGroup::Grouping, kAnchorOwn, 3},
    {"Appearance", NodeGroup::None, kAppearanceOwn, 0},
    {"AudioClip", NodeGroup::None, kAudioClipOwn, 8},
    {"Background", NodeGroup::Bindable, kBackgroundOwn, 10},
    {"Billboard", NodeGroup::Grouping, kBillboardOwn, 1},
    {"Box", NodeGroup::Geometry, kBoxOwn, 1},
    {"Collision", NodeGroup::Grouping, kCollisionOwn, 2},
    {"Color", NodeGroup::None, kColorOwn, 1},
    {"ColorInterpolator", NodeGroup::Interpolator, kColorInterpolatorOwn, 2},
    {"Cone", NodeGroup::Geometry, kConeOwn, 4},
    {"Coordinate", NodeGroup::None, kCoordinateOwn, 1},
    {"CoordinateInterpolator", NodeGroup::Interpolator, kCoordinateInterpolatorOwn, 2},
    {"Cylinder", NodeGroup::Geometry, kCylinderOwn, 5},
    {"CylinderSensor", NodeGroup::Sensor, kCylinderSensorOwn, 7},
    {"DirectionalLight", NodeGroup::Light, kDirectionalLightOwn, 2},
    {"ElevationGrid", NodeGroup::Geometry, kElevationGridOwn, 11},
    {"Extrusion", NodeGroup::Geometry, kExtrusionOwn, 14},
    {"Fog", NodeGroup::Bindable, kFogOwn, 3},
    {"FontStyle", NodeGroup::None, kFontStyleOwn, 9},
    {"Group", NodeGroup::Grouping, kGroupOwn, 0},
    {"ImageTexture", NodeGroup::Texture, kImageTextureOwn, 1},
    {"IndexedFaceSet", NodeGroup::Geometry, kIndexedFaceSetOwn, 10},
    {"IndexedLineSet", NodeGroup::Geometry, kIndexedLineSetOwn, 3},
    {"Inline", NodeGroup::Grouping, kInlineOwn, 1},
    {"LOD", NodeGroup::None, kLODOwn, 2},
    {"Material", NodeGroup::None, kMaterialOwn, 6},
    {"MovieTexture", NodeGroup::Texture, kMovieTextureOwn, 7},
    {"NavigationInfo", NodeGroup::Bindable, kNavigationInfoOwn, 5},
    {"Normal", NodeGroup::None, kNormalOwn, 1},
    {"NormalInterpolator", NodeGroup::Interpolator, kNormalInterpolatorOwn, 2},
    {"OrientationInterpolator", NodeGroup::Interpolator, kOrientationInterpolatorOwn, 2},
    {"PixelTexture", NodeGroup::Texture, kPixelTextureOwn, 1},
    {"PlaneSensor", NodeGroup::Sensor, kPlaneSensorOwn, 6},
    {"PointLight", NodeGroup::Light, kPointLightOwn, 4},
    {"PointSet", NodeGroup::Geometry, kPointSetOwn, 0},
    {"PositionInterpolator", NodeGroup::Interpolator, kPositionInterpolatorOwn, 2},
    {"ProximitySensor", NodeGroup::Sensor, kProximitySensorOwn, 7},
    {"ScalarInterpolator", NodeGroup::Interpolator, kScalarInterpolatorOwn, 2},
    {"Script", NodeGroup::None, kScriptOwn, 3},
    {"Shape", NodeGroup::None, kShapeOwn, 0},
    {"Sound", NodeGroup::None, kSoundOwn, 9},
    {"Sphere", NodeGroup::Geometry, kSphereOwn, 1},
    {"SphereSensor", NodeGroup::Sensor, kSphereSensorOwn, 4},
    {"SpotLight", NodeGroup::Light, kSpotLightOwn, 7},
    {"Switch", NodeGroup::None, kSwitchOwn, 1},
    {"Text", NodeGroup::Geometry, kTextOwn, 3},
    {"TextureCoordinate", NodeGroup::None, kTextureCoordinateOwn, 1},
    {"TextureTransform", NodeGroup::None, kTextureTransformOwn, 4},
    {"TimeSensor", NodeGroup::Sensor, kTimeSensorOwn, 7},
    {"TouchSensor", NodeGroup::Sensor, kTouchSensorOwn, 5},
    {"Transform", NodeGroup::Grouping, kTransformOwn, 5},
    {"Viewpoint", NodeGroup::Bindable, kViewpointOwn, 5},
    {"VisibilitySensor", NodeGroup::Sensor, kVisibilitySensorOwn, 4},
    {"WorldInfo", NodeGroup::None, kWorldInfoOwn, 2},
};

// Returns the rows shared by a group and writes their number to count, which is set on every path,
// so the caller need not initialise it. The result points at a static array and must not be freed.
// For NodeGroup::Light it returns kLightFields with count 3.
inline const FieldSpec* groupFields(NodeGroup g, int& count) {
  switch (g) {
    // std::size works here because the array itself is named, not a pointer to it, so these counts
    // follow the tables when rows are added, unlike ownCount. It yields an unsigned size, hence
    // the conversion to int.
    case NodeGroup::Grouping: count = int(std::size(kGroupingFields)); return kGroupingFields;
    case NodeGroup::Geometry: count = int(std::size(kGeometryFields)); return kGeometryFields;
    case NodeGroup::Light: count = int(std::size(kLightFields)); return kLightFields;
    case NodeGroup::Interpolator: count = int(std::size(kInterpolatorFields)); return kInterpolatorFields;
    case NodeGroup::Sensor: count = int(std::size(kSensorFields)); return kSensorFields;
    case NodeGroup::Bindable: count = int(std::size(kBindableFields)); return kBindableFields;
    case NodeGroup::Texture: count = int(std::size(kTextureFields)); return kTextureFields;
    // Leaves the switch for the shared ending below. With no default label, a compiler that checks
    // enum switches can warn when a new group is added without a case.
    case NodeGroup::None: break;
  }
  // Reached for None and for any value without a case. The zero matters as much as the null
  // pointer: a loop bounded by count then runs no times and never touches the pointer.
  count = 0;
  return nullptr;
}

}  // namespace vrml::detail

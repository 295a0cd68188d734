// Keyword tables of the scanner.
#include "keywords.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "parse_context.h"
#include "parser.hpp"

namespace vrml::detail {

namespace {

// The table is built on the first call and not changed afterwards, so pointers and references into
// it stay valid. Its keys are string_views that own nothing, so each must point at text that lives
// as long as the table.
const std::unordered_map<std::string_view, Keyword>& keywordTable() {
  static const std::unordered_map<std::string_view, Keyword> table = [] {
    std::unordered_map<std::string_view, Keyword> t;
    // Field names first; node type names and the reserved words override them.
    // The names live as long as the table does.
    static std::vector<std::string> names;
    // A temporary node of each type is created just to read its field names, so a field added to
    // the node table becomes a keyword without a change here.
    for (int i = 0; i < kNodeTypeCount; ++i) {
      auto n = Node::create(NodeType(i));
      for (const auto& f : n->allFields()) names.push_back(f.name());
    }
    // A name already collected above may come up again here. That does no harm, since both copies
    // end up under the same key.
    for (const char* extra : {"children", "choice", "level", "proxy", "whichChild", "value_changed", "appearance",
                              "geometry", "material", "texture", "textureTransform", "coord", "color", "normal",
                              "texCoord", "fontStyle", "source"})
      names.emplace_back(extra);
    // This has to wait until names is complete: growing the vector moves its strings, and a short
    // string may hold its characters inside the object, so a key taken earlier could be left
    // dangling.
    for (const auto& n : names) t[n] = {KeywordKind::FieldName, 0};
    for (int i = 0; i < kNodeTypeCount; ++i) t[nodeTypeName(NodeType(i))] = {KeywordKind::Type, i};
    t["TRUE"] = {KeywordKind::True, 0};
    t["OFF"] = {KeywordKind::True, 0};
    t["FALSE"] = {KeywordKind::False, 0};
    t["ON"] = {KeywordKind::False, 0};
    t["NULL"] = {KeywordKind::Null, 0};
    t["DEF"] = {KeywordKind::Def, 0};
    t["USE"] = {KeywordKind::Use, 0};
    t["PROTO"] = {KeywordKind::Proto, 0};
    t["ROUTE"] = {KeywordKind::Route, 0};
    return t;
  }();
  return table;
}

}  // namespace

const Keyword* findKeyword(std::string_view word) {
  const auto& table = keywordTable();
  auto it = table.find(word);
  return it == table.end() ? nullptr : &it->second;
}

// Kept apart from keywordTable() so that a word can have one meaning in a Script body and another
// in ordinary text.
int scriptKeyword(std::string_view word) {
  static const std::unordered_map<std::string_view, int> table = {
      {"directOutput", K_DIRECTOUTPUT}, {"mustEvaluate", K_MUSTEVALUATE}, {"url", K_URL},
      {"field", K_FIELD},               {"eventIn", K_EVENTIN},           {"eventOut", K_EVENTOUT},
      {"SFBool", S_SFBOOL},             {"SFFloat", S_SFFLOAT},           {"SFInt32", S_SFINT32},
      {"SFTime", S_SFTIME},             {"SFRotation", S_SFROTATION},     {"SFNode", S_SFNODE},
      {"SFColor", S_SFCOLOR},           {"SFString", S_SFSTRING},         {"SFVec2f", S_SFVEC2F},
      {"SFVec3f", S_SFVEC3F},           {"MFBool", S_MFBOOL},             {"MFFloat", S_MFFLOAT},
      {"MFInt32", S_MFINT32},           {"MFTime", S_MFTIME},             {"MFRotation", S_MFROTATION},
      {"MFNode", S_MFNODE},             {"MFColor", S_MFCOLOR},           {"MFImage", S_MFIMAGE},
      {"MFString", S_MFSTRING},         {"MFVec2f", S_MFVEC2F},           {"MFVec3f", S_MFVEC3F},
  };
  auto it = table.find(word);
  return it == table.end() ? -1 : it->second;
}

// The range test needs the S_ tokens numbered without gaps from S_SFBOOL to S_MFVEC3F. Moving one
// of them in the grammar's token list, or putting another token between them, changes the answer.
bool isScriptTypeToken(int token) { return token >= S_SFBOOL && token <= S_MFVEC3F; }

int slotOf(NodeType parent, std::string_view w) {
  switch (parent) {
    case NodeType::Shape:
      if (w == "appearance") return kSlotAppearance;
      if (w == "geometry") return kSlotGeometry;
      return -1;
    case NodeType::Appearance:
      if (w == "material") return kSlotMaterial;
      if (w == "texture") return kSlotTexture;
      if (w == "textureTransform") return kSlotTextureTransform;
      return -1;
    case NodeType::IndexedFaceSet:
      if (w == "normal") return kSlotNormal;
      if (w == "texCoord") return kSlotTexCoord;
      // IndexedFaceSet takes normal and texCoord as well as the two slots it shares with lines and
      // points. "coord" falls through to kSlotCoord, while "normal" on a PointSet gives -1.
      [[fallthrough]];
    case NodeType::IndexedLineSet:
    case NodeType::PointSet:
      if (w == "color") return kSlotColor;
      if (w == "coord") return kSlotCoord;
      return -1;
    case NodeType::ElevationGrid:
      if (w == "color") return kSlotColor;
      if (w == "normal") return kSlotNormal;
      if (w == "texCoord") return kSlotTexCoord;
      return -1;
    case NodeType::Text:
      return w == "fontStyle" ? kSlotFontStyle : -1;
    case NodeType::Sound:
      return w == "source" ? kSlotSource : -1;
    default:
      return -1;
  }
}

// Tries the meanings in a fixed order: node slot, child list, proxy, then plain field. A slot or
// child name therefore wins over an entry of the same name in the field list.
int fieldToken(const Node& top, std::string_view w, int* value) {
  NodeType t = top.type();
  if (t == NodeType::Root) return T_BADFIELD;
  int slot = slotOf(t, w);
  if (slot >= 0) {
    *value = slot;
    return F_SLOT;
  }
  if (w == "children" && (t == NodeType::Anchor || t == NodeType::Billboard || t == NodeType::Collision ||
                          t == NodeType::Group || t == NodeType::Transform))
    return F_CHILDREN;
  // Switch and LOD name their child list differently, but the parser gets the same token as for
  // "children".
  if ((w == "choice" && t == NodeType::Switch) || (w == "level" && t == NodeType::LOD)) return F_CHILDREN;
  if (w == "proxy" && t == NodeType::Collision) return F_PROXY;
  const auto& fields = top.allFields();
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    // Events cannot be given a value in a file, so they are passed over. Where an eventIn and a
    // field share a name, the search goes on to the field.
    if ((f.kind() != FieldKind::ExposedField && f.kind() != FieldKind::Field) || f.name() != w) continue;
    *value = int(i);
    switch (f.type()) {
      case FieldType::SFBool: return F_SFBOOL;
      case FieldType::SFInt32: return F_SFINT32;
      case FieldType::SFFloat: return F_SFFLOAT;
      case FieldType::SFTime: return F_SFTIME;
      case FieldType::SFVec2f: return F_SFVEC2F;
      // Colors and vectors are both three floats, so they share one token and one grammar rule;
      // the multi-valued pair below does the same.
      case FieldType::SFVec3f: case FieldType::SFColor: return F_SFVEC3F;
      case FieldType::SFRotation: return F_SFROTATION;
      case FieldType::SFString: return F_SFSTRING;
      case FieldType::SFImage: return F_SFIMAGE;
      case FieldType::MFFloat: return F_MFFLOAT;
      case FieldType::MFInt32: return F_MFINT32;
      case FieldType::MFVec2f: return F_MFVEC2F;
      case FieldType::MFVec3f: case FieldType::MFColor: return F_MFVEC3F;
      case FieldType::MFRotation: return F_MFROTATION;
      case FieldType::MFString: return F_MFSTRING;
      default: return T_BADFIELD;
    }
  }
  return T_BADFIELD;
}

}  // namespace vrml::detail

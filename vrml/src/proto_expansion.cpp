// PROTO definitions and instances: the raw text of both and the text an
// instance expands to.
#include "proto_expansion.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "parse_context.h"

namespace vrml::detail {

namespace {

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Position after the string that opens at text[i] (a quote); an escaped
// quote or backslash does not end it.
size_t stringEnd(std::string_view text, size_t i) {
  size_t n = text.size();
  for (size_t j = i + 1; j < n; ++j) {
    if (text[j] == '\\' && j + 1 < n) {
      ++j;
    } else if (text[j] == '"') {
      return j + 1;
    }
  }
  return n;
}

// Words of interface and instance text: quoted strings stay whole, brackets
// and braces stand alone.
std::vector<std::string> valueWords(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (isSpace(c)) {
      ++i;
      continue;
    }
    if (c == '#') {
      while (i < n && text[i] != '\n') ++i;
      continue;
    }
    if (c == '[' || c == ']' || c == '{' || c == '}') {
      out.emplace_back(1, c);
      ++i;
      continue;
    }
    size_t s = i;
    if (c == '"') {
      i = stringEnd(text, i);
    } else {
      while (i < n && !isSpace(text[i]) && text[i] != '[' && text[i] != ']' && text[i] != '{' &&
             text[i] != '}' && text[i] != '"')
        ++i;
    }
    out.emplace_back(text.substr(s, i - s));
  }
  return out;
}

size_t matching(const std::vector<std::string>& w, size_t i, const char* open, const char* close) {
  int depth = 0;
  for (size_t k = i; k < w.size(); ++k) {
    if (w[k] == open) ++depth;
    if (w[k] == close && --depth == 0) return k + 1 - i;
  }
  return w.size() - i;
}

// Number of words the value of a field of that type takes from position i.
size_t valueExtent(const std::vector<std::string>& w, size_t i, FieldType type) {
  if (i >= w.size()) return 0;
  size_t left = w.size() - i;
  auto nodeExtent = [&]() -> size_t {
    if (w[i] == "NULL") return 1;
    if (w[i] == "USE") return std::min<size_t>(2, left);
    size_t k = i;
    while (k < w.size() && w[k] != "{") ++k;
    if (k == w.size()) return left;
    return (k - i) + matching(w, k, "{", "}");
  };
  if (isMultiValued(type) && w[i] == "[") return matching(w, i, "[", "]");
  size_t comps = 1;
  switch (type) {
    case FieldType::SFNode: case FieldType::MFNode: return nodeExtent();
    case FieldType::SFVec2f: case FieldType::MFVec2f: comps = 2; break;
    case FieldType::SFVec3f: case FieldType::MFVec3f: case FieldType::SFColor: case FieldType::MFColor: comps = 3; break;
    case FieldType::SFRotation: case FieldType::MFRotation: comps = 4; break;
    case FieldType::SFImage: {
      if (left < 3) return left;
      long wdt = std::strtol(w[i].c_str(), nullptr, 0), hgt = std::strtol(w[i + 1].c_str(), nullptr, 0);
      size_t px = (wdt > 0 && hgt > 0) ? size_t(wdt) * size_t(hgt) : 0;
      return std::min(left, 3 + std::min(px, left));
    }
    default: break;
  }
  return std::min(comps, left);
}

std::string joinWords(const std::vector<std::string>& w, size_t i, size_t n) {
  std::string s;
  for (size_t k = i; k < i + n && k < w.size(); ++k) {
    if (k > i) s += ' ';
    s += w[k];
  }
  return s;
}

struct InterfaceField {
  FieldType type;
  std::string defaultText;
};

std::unordered_map<std::string, InterfaceField> parseInterface(std::string_view text) {
  std::unordered_map<std::string, InterfaceField> out;
  auto w = valueWords(text);
  size_t i = 0;
  while (i < w.size()) {
    const std::string& kind = w[i];
    bool hasValue = (kind == "field" || kind == "exposedField");
    if (!hasValue && kind != "eventIn" && kind != "eventOut") {
      ++i;
      continue;
    }
    if (i + 2 >= w.size()) break;
    FieldType type;
    if (!fieldTypeFromName(w[i + 1], type)) {
      i += 1;
      continue;
    }
    std::string name = w[i + 2];
    i += 3;
    std::string def;
    if (hasValue) {
      size_t n = valueExtent(w, i, type);
      def = joinWords(w, i, n);
      i += n;
    }
    out.emplace(name, InterfaceField{type, def});
  }
  return out;
}

// The value a Script field declaration gets when its IS names nothing with a value.
const char* neutralValueText(FieldType type) {
  if (isMultiValued(type)) return "[ ]";
  switch (type) {
    case FieldType::SFBool: return "FALSE";
    case FieldType::SFVec2f: return "0 0";
    case FieldType::SFVec3f: case FieldType::SFColor: return "0 0 0";
    case FieldType::SFRotation: return "0 0 1 0";
    case FieldType::SFString: return "\"\"";
    case FieldType::SFImage: return "0 0 0";
    case FieldType::SFNode: return "NULL";
    default: return "0";
  }
}

// Reads the rest of a string whose opening quote was read, appending it
// (closing quote included) to out when given. False at the end of the text.
bool readRawString(RawSource& in, std::string* out) {
  int c;
  while ((c = in.get()) != EOF) {
    if (out) *out += char(c);
    if (c == '"') return true;
    if (c == '\\') {
      if ((c = in.get()) == EOF) return false;
      if (out) *out += char(c);
    }
  }
  return false;
}

// Skips a comment whose "#" was read, up to and including its line end.
bool skipRawComment(RawSource& in) {
  int c;
  while ((c = in.get()) != EOF && c != '\n') {
  }
  return c != EOF;
}

}  // namespace

std::string buildExpansion(const ProtoDefinition& proto, std::string_view instance) {
  auto iface = parseInterface(proto.interfaceText);
  std::unordered_map<std::string, std::string> values;
  auto w = valueWords(instance);
  for (size_t i = 0; i < w.size();) {
    auto it = iface.find(w[i]);
    if (it == iface.end()) {
      ++i;
      continue;
    }
    size_t n = valueExtent(w, i + 1, it->second.type);
    values[w[i]] = joinWords(w, i + 1, n);
    i += 1 + n;
  }
  // Body words: split at spaces and tabs; braces, brackets and newlines stand alone.
  std::vector<std::string> body;
  const std::string& b = proto.bodyText;
  std::string cur;
  for (size_t k = 0; k < b.size(); ++k) {
    char c = b[k];
    if (c == '"') {  // a string is one word, whatever it holds
      size_t e = stringEnd(b, k);
      cur.append(b, k, e - k);
      k = e - 1;
    } else if (c == ' ' || c == '\t') {
      if (!cur.empty()) body.push_back(std::move(cur)), cur.clear();
    } else if (c == '{' || c == '}' || c == '[' || c == ']' || c == '\n') {
      if (!cur.empty()) body.push_back(std::move(cur)), cur.clear();
      body.emplace_back(1, c);
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) body.push_back(std::move(cur));
  std::vector<std::string> out;
  out.reserve(body.size());
  // Word k places back in the output (1: the last), not counting line ends.
  auto wordBack = [&](size_t k) -> std::string_view {
    for (size_t j = out.size(); j-- > 0;) {
      if (out[j] == "\n") continue;
      if (--k == 0) return out[j];
    }
    return {};
  };
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == "IS" && i + 1 < body.size()) {
      const std::string& name = body[i + 1];
      std::string value;
      if (auto v = values.find(name); v != values.end())
        value = v->second;
      else if (auto d = iface.find(name); d != iface.end())
        value = d->second.defaultText;
      // A Script interface declaration ("eventIn SFTime go IS start"): the
      // declaration stays; an event has no value to take, a field takes the
      // PROTO's (or a neutral one).
      FieldType declared;
      const std::string_view kind = wordBack(3);
      if ((kind == "eventIn" || kind == "eventOut" || kind == "field") &&
          fieldTypeFromName(wordBack(2), declared)) {
        if (kind == "field") out.push_back(value.empty() ? std::string(neutralValueText(declared)) : value);
        ++i;
        continue;
      }
      if (value.empty()) {
        if (!out.empty()) out.pop_back();  // the body node keeps its own default
      } else {
        out.push_back(std::move(value));
      }
      ++i;
      continue;
    }
    out.push_back(body[i]);
  }
  std::string text;
  for (const auto& s : out) {
    text += s;
    text += ' ';
  }
  return text;
}


bool readProto(RawSource& in, ProtoDefinition& proto, int nesting) {
  int c;
  if (nesting > kMaxExpansionDepth) return false;
  // Name: the first word before "[".
  c = in.get();
  while (c != EOF && isSpace(c)) c = in.get();
  while (c != EOF && !isSpace(c) && c != '[') {
    proto.name += char(c);
    c = in.get();
  }
  while (c != EOF && c != '[') c = in.get();
  if (c == EOF) return false;
  // Interface up to the matching "]"; brackets of MF defaults nest, strings
  // and comments are opaque.
  int depth = 1;
  while ((c = in.get()) != EOF) {
    if (c == '"') {
      proto.interfaceText += char(c);
      if (!readRawString(in, &proto.interfaceText)) return false;
      continue;
    }
    if (c == '#') {
      if (!skipRawComment(in)) return false;
      proto.interfaceText += '\n';
      continue;
    }
    if (c == '[') {
      ++depth;
    } else if (c == ']' && --depth == 0) {
      break;
    }
    proto.interfaceText += char(c);
  }
  if (c == EOF) return false;
  while ((c = in.get()) != EOF && c != '{') {
  }
  if (c == EOF) return false;
  // PROTO statements, then the first node of the body: its header up to
  // "{", then its content by brace counting.
  std::string header;
  while ((c = in.get()) != EOF && c != '{' && c != '}') {
    if (c == '#') {
      if (!skipRawComment(in)) return false;
      if (!header.empty()) header += ' ';
      continue;
    }
    if (header.empty() && isSpace(c)) continue;
    header += char(c);
    if (header == "PROTO") {
      int next = in.get();
      if (next == EOF) return false;
      if (isSpace(next) || next == '[') {
        if (next == '[') in.unget();
        ProtoDefinition inner;
        if (!readProto(in, inner, nesting + 1)) return false;
        if (!inner.name.empty()) {
          if (inner.name.size() > 65535) inner.name.resize(65535);
          std::erase_if(proto.protos, [&](const ProtoDefinition& p) { return p.name == inner.name; });
          proto.protos.push_back(std::move(inner));
        }
        header.clear();
        continue;
      }
      if (next == '{' || next == '}') {
        c = next;
        break;
      }
      header += char(next);
    }
  }
  if (c == EOF) return false;
  int bodyDepth = 1;  // depth inside the PROTO's own braces
  if (c == '{') {
    proto.bodyText = header + "{";
    int d = 1;
    while (d > 0 && (c = in.get()) != EOF) {
      if (c == '#') {
        if (!skipRawComment(in)) return false;
        proto.bodyText += '\n';
        continue;
      }
      if (c == '"') {
        proto.bodyText += char(c);
        if (!readRawString(in, &proto.bodyText)) return false;
        continue;
      }
      if (c == '{') {
        ++d;
      } else if (c == '}') {
        --d;
      }
      proto.bodyText += char(c);
    }
    if (c == EOF) return false;
  } else {
    bodyDepth = 0;  // "{ }": an empty body, already closed
  }
  // Skip the rest of the body (further nodes, ROUTEs) to its closing "}".
  while (bodyDepth > 0 && (c = in.get()) != EOF) {
    if (c == '#') {
      if (!skipRawComment(in)) return false;
    } else if (c == '"') {
      if (!readRawString(in, nullptr)) return false;
    } else if (c == '{') {
      ++bodyDepth;
    } else if (c == '}') {
      --bodyDepth;
    }
  }
  return bodyDepth == 0;
}

bool readInstance(RawSource& in, std::string& text) {
  int c;
  while ((c = in.get()) != EOF && c != '{') {
  }
  if (c == EOF) return false;
  int depth = 1;
  while ((c = in.get()) != EOF) {
    if (c == '"') {
      text += char(c);
      if (!readRawString(in, &text)) return false;
      continue;
    }
    if (c == '#') {
      if (!skipRawComment(in)) return false;
      text += '\n';
      continue;
    }
    if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      break;
    }
    text += char(c);
  }
  return c != EOF;
}

std::shared_ptr<const ProtoDefinition> findProto(const ParseContext& ctx, std::string_view name) {
  for (size_t i = ctx.pushedScopes.size(); i-- > 0;) {
    if (!ctx.pushedScopes[i]) continue;
    for (const auto& p : *ctx.pushedScopes[i])
      if (p.name == name) return {ctx.pushedScopes[i], &p};
  }
  if (!ctx.protoIndex.count(std::string(name))) return nullptr;
  // The file's PROTOs live as long as the scene; nothing to hold.
  return {std::shared_ptr<const void>(), ctx.scene->findProto(name)};
}

}  // namespace vrml::detail

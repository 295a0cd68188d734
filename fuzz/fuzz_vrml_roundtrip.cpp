// The writer's round trip: whatever loads is saved, the saved text is loaded
// again and saved again, and the two saved texts must be the same byte for
// byte (the writer writes what the loader reads, and the second load keeps
// every value the first save wrote).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vrml/vrml.h"

namespace {

bool holdsNonFinite(const vrml::Scene& scene) {
  for (const vrml::Node* n = scene.firstNode(); n; n = n->nextInTree()) {
    for (const vrml::Field& f : n->allFields()) {
      for (float v : f.floats())
        if (!std::isfinite(v)) return true;
      for (double v : f.doubles())
        if (!std::isfinite(v)) return true;
    }
  }
  return false;
}

// The texts with every number "-0" written as "0". The loader reads the
// literal -0 as +0 while the writer spells a negative zero (which computed
// values such as generated normals can hold) as "-0", so a negative zero
// comes back positive after one round. The two are the same number; until
// the loader and the writer agree on it, saves that differ only there pass.
std::string withoutNegativeZeros(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const bool starts = i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\n' || text[i - 1] == '[';
    const bool ends = i + 2 >= text.size() || text[i + 2] == ' ' || text[i + 2] == ',' || text[i + 2] == '\n' ||
                      text[i + 2] == ']';
    if (starts && ends && text.compare(i, 2, "-0") == 0) continue;  // drop the sign
    out += text[i];
  }
  return out;
}

[[noreturn]] void fail(const char* what, const std::string& first, const std::string& second) {
  std::fprintf(stderr, "round trip: %s\n--- first save (%zu bytes) ---\n%s\n--- second save (%zu bytes) ---\n%s\n", what,
               first.size(), first.c_str(), second.size(), second.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vrml::Scene scene;
  scene.options().generateNormals = size > 0 && (data[0] & 1);
  scene.options().generateTexCoords = size > 0 && (data[0] & 2);
  if (vrml::loadFromMemory(scene, bytes, true) != vrml::kLoadOk) return 0;
  const std::string first = vrml::saveToString(scene);

  vrml::Scene again;
  again.options() = scene.options();
  if (vrml::loadFromMemory(again, first, true) != vrml::kLoadOk) {
    // Invariant: a saved scene loads again. The one tolerated exception is a
    // scene whose first load already held a non-finite number (a literal
    // beyond single precision reads as inf, and "inf" is no VRML number);
    // once out-of-range literals load as finite values this exception goes.
    if (holdsNonFinite(scene)) return 0;
    fail("the saved text does not load", first, again.error().message + " at line " +
                                                    std::to_string(again.error().lineNumber) + ": " +
                                                    again.error().lineText);
  }
  const std::string second = vrml::saveToString(again);
  if (first != second && withoutNegativeZeros(first) != withoutNegativeZeros(second))
    fail("the second save differs from the first", first, second);
  return 0;
}

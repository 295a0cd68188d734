// The writer's round trip: whatever loads is saved, the saved text is loaded
// again and saved again, and the two saved texts must be the same byte for
// byte (the writer writes what the loader reads, and the second load keeps
// every value the first save wrote).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vrml/vrml.h"

namespace {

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
    // Invariant: whatever the library saves, it loads again.
    fail("the saved text does not load", first, again.error().message + " at line " +
                                                    std::to_string(again.error().lineNumber) + ": " +
                                                    again.error().lineText);
  }
  const std::string second = vrml::saveToString(again);
  if (first != second)
    fail("the second save differs from the first", first, second);
  return 0;
}

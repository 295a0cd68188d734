// Arbitrary bytes into the VRML loader. Whatever part of the scene loads is
// initialised (with normal and texture generation), updated, written and
// read again; none of it may crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vrml/vrml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vrml::Scene scene;
  scene.options().generateNormals = size > 0 && (data[0] & 1);
  scene.options().generateTexCoords = size > 0 && (data[0] & 2);
  int status = vrml::loadFromMemory(scene, bytes, true);
  (void)status;
  vrml::UpdateContext ctx;
  ctx.time = 1.5;
  scene.update(ctx);
  scene.resetView();
  for (vrml::Node* n = scene.firstNode(); n; n = n->nextInTree()) (void)n->transformation();
  std::string text = vrml::saveToString(scene);
  vrml::Scene again;
  vrml::loadFromMemory(again, text, true);
  return 0;
}

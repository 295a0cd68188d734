// Another VRML reader checks the writer: every world written for the
// fixtures must read in Coin3D without a single read error.
#include <gtest/gtest.h>

#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/errors/SoReadError.h>
#include <Inventor/nodes/SoSeparator.h>

#include <string>

#include "test_util.h"

// Coin keeps its type registry for the life of the process; that is not a leak of ours.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace {

std::string g_errors;

void collectError(const SoError* error, void*) {
  g_errors += error->getDebugString().getString();
  g_errors += '\n';
}

}  // namespace

namespace {
::testing::AssertionResult coinReads(const std::string& path) {
  g_errors.clear();
  SoInput in;
  if (!in.openFile(path.c_str())) return ::testing::AssertionFailure() << "cannot open " << path;
  if (!in.isFileVRML2()) return ::testing::AssertionFailure() << "not seen as VRML 2.0";
  SoSeparator* root = SoDB::readAll(&in);
  if (!root) return ::testing::AssertionFailure() << "read failed: " << g_errors;
  root->ref();
  int children = root->getNumChildren();
  root->unref();
  if (!g_errors.empty()) return ::testing::AssertionFailure() << g_errors;
  if (children == 0) return ::testing::AssertionFailure() << "nothing read";
  return ::testing::AssertionSuccess();
}
}  // namespace

TEST(CoinReader, ReadsEveryNodeTypeAsWritten) {
  SoDB::init();
  SoReadError::setHandlerCallback(collectError, nullptr);
  vrml::Scene scene;
  vrmltest::buildEveryNodeType(scene);
  // Coin fetches textures, sounds and inlined worlds while reading; no files here.
  for (const char* name : {"NImageTexture", "NMovieTexture", "NAudioClip", "NInline"})
    scene.findNode(name)->findField(vrml::FieldKind::ExposedField, "url")->clear();
  vrmltest::TempDir dir;
  std::string out = dir.file("every_type.wrl");
  ASSERT_TRUE(vrml::save(scene, out));
  EXPECT_TRUE(coinReads(out));
}

TEST(CoinReader, ReadsEveryWorldTheWriterProduces) {
  SoDB::init();
  SoReadError::setHandlerCallback(collectError, nullptr);
  for (const char* name : {"house.wrl", "proto_library.wrl", "animated.wrl", "mesh.wrl"}) {
    SCOPED_TRACE(name);
    vrml::Scene scene;
    ASSERT_EQ(vrml::load(scene, vrmltest::dataPath(name)), vrml::kLoadOk);
    vrmltest::TempDir dir;
    std::string out = dir.file("written.wrl");
    ASSERT_TRUE(vrml::save(scene, out));
    g_errors.clear();
    SoInput in;
    ASSERT_TRUE(in.openFile(out.c_str()));
    EXPECT_TRUE(in.isFileVRML2());
    SoSeparator* root = SoDB::readAll(&in);
    EXPECT_NE(root, nullptr);
    EXPECT_EQ(g_errors, "");
    if (root) {
      root->ref();
      EXPECT_GT(root->getNumChildren(), 0);
      root->unref();
    }
  }
}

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

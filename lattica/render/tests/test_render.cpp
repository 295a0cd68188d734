// Pixel tests of the scene renderer: small worlds drawn into a framebuffer
// object, a few pixels looked at.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cmath>
#include <string>

#include "gl_fixture.h"
#include "lattica/render/renderer.h"

namespace {

using lattica::render::SceneRenderer;
using lattica::rendertest::GlCanvas;

constexpr int kSize = 64;
// Viewpoint on the z axis at this distance, looking down -z, 0.785398 rad field of view.
constexpr double kDistance = 10;

std::string world(const std::string& body, const std::string& viewpoint = "Viewpoint { position 0 0 10 }") {
  return "#VRML V2.0 utf8\n" + viewpoint + "\n" + body + "\n";
}

struct Frame {
  QImage image;
  bool cullingAfter = false;
  int32_t firstList = -1;
  // Pixel where the world point (x, y, 0) lands.
  QColor at(double x, double y) const {
    const double half = kDistance * std::tan(lattica::render::fieldOfViewDegrees(0.785398f) / 2 * M_PI / 180);
    const int px = int(std::lround(kSize / 2.0 + x / half * kSize / 2.0));
    const int py = int(std::lround(kSize / 2.0 - y / half * kSize / 2.0));
    return image.pixelColor(std::clamp(px, 0, kSize - 1), std::clamp(py, 0, kSize - 1));
  }
};

Frame render(const std::string& text) {
  GlCanvas canvas(kSize, kSize);
  EXPECT_TRUE(canvas.ok()) << "no compatibility context (run under xvfb-run)";
  Frame frame;
  if (!canvas.ok()) return frame;
  SceneRenderer renderer;
  {
    vrml::Scene scene;
    EXPECT_EQ(vrml::loadFromMemory(scene, text), vrml::kLoadOk) << scene.error().message;
    renderer.attach(scene);
    for (vrml::Node* n = scene.firstNode(); n; n = n->nextInTree())
      if (vrml::isGeometryType(n->type())) {
        frame.firstList = n->getInt32("oglDisplayList");
        break;
      }
    renderer.drawFrame(scene, {kSize, kSize, false});
    frame.cullingAfter = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    frame.image = canvas.image();
  }
  renderer.releaseAll();
  return frame;
}

bool isWhite(const QColor& c) { return c.red() > 240 && c.green() > 240 && c.blue() > 240; }

const char* kGreenLook = "appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 0 1 0 } }";

std::string faceSet(const std::string& fields, const std::string& points, const std::string& index) {
  return std::string("Shape { ") + kGreenLook + " geometry IndexedFaceSet { " + fields +
         " coord Coordinate { point [ " + points + " ] } coordIndex [ " + index + " ] } }";
}

TEST(Renderer, RedBoxCoversTheCentreOfAWhiteBackground) {
  const Frame f = render(world(
      "Shape { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 1 0 0 } } "
      "geometry Box { size 2 2 2 } }"));
  EXPECT_GT(f.firstList, 0);
  const QColor centre = f.at(0, 0);
  EXPECT_GT(centre.red(), 200);
  EXPECT_LT(centre.green(), 40);
  EXPECT_LT(centre.blue(), 40);
  EXPECT_TRUE(isWhite(f.image.pixelColor(1, 1)));
  EXPECT_TRUE(isWhite(f.at(3, 3)));
}

TEST(Renderer, SolidFalseIsSeenFromBehindAndLeavesCullingOn) {
  const std::string square = "-1 -1 0, 1 -1 0, 1 1 0, -1 1 0";
  const std::string behind = "Viewpoint { position 0 0 -10 orientation 0 1 0 3.14159265 }";
  struct Case {
    const char* solid;
    bool visible;
  } cases[] = {{"FALSE", true}, {"TRUE", false}};
  for (const Case& c : cases) {
    const Frame f = render(world(faceSet(std::string("solid ") + c.solid, square, "0 1 2 3 -1"), behind));
    const QColor centre = f.at(0, 0);
    EXPECT_EQ(centre.green() > 200 && centre.red() < 40, c.visible) << "solid " << c.solid;
    EXPECT_EQ(isWhite(centre), !c.visible) << "solid " << c.solid;
    EXPECT_TRUE(f.cullingAfter) << "solid " << c.solid;
  }
}

TEST(Renderer, ConcavePolygonFillsItsShapeNotItsHull) {
  // An L whose first vertex is next to the notch: drawn as one convex
  // polygon it would fill the notch too.
  const std::string points = "2 -1 0, -1 -1 0, -1 2 0, -2 2 0, -2 -2 0, 2 -2 0";
  const Frame f = render(world(faceSet("convex FALSE", points, "0 1 2 3 4 5 -1")));
  EXPECT_GT(f.at(-1.5, 1.0).green(), 200);   // upright arm
  EXPECT_GT(f.at(1.0, -1.5).green(), 200);   // lying arm
  EXPECT_GT(f.at(-1.5, -1.5).green(), 200);  // corner
  EXPECT_TRUE(isWhite(f.at(0.5, 0.5)));      // the notch, inside the hull
  EXPECT_TRUE(isWhite(f.at(1.2, 1.2)));
}

TEST(Renderer, LastPolygonWithoutClosingIndexIsDrawn) {
  const std::string points = "-3 -1 0, -1 -1 0, -1 1 0, -3 1 0, 1 -1 0, 3 -1 0, 3 1 0, 1 1 0";
  const Frame f = render(world(faceSet("", points, "0 1 2 3 -1 4 5 6 7")));
  EXPECT_GT(f.at(-2, 0).green(), 200);
  EXPECT_GT(f.at(2, 0).green(), 200);
  EXPECT_TRUE(isWhite(f.at(0, 0)));
}

TEST(Renderer, FaceSetWithoutCoordinateDrawsNothing) {
  const Frame f = render(world(std::string("Shape { ") + kGreenLook + " geometry IndexedFaceSet { coordIndex [ 0 1 2 -1 ] } }"));
  EXPECT_EQ(f.firstList, 0);
  for (int y = 0; y < kSize; y += 7)
    for (int x = 0; x < kSize; x += 7) EXPECT_TRUE(isWhite(f.image.pixelColor(x, y))) << x << "," << y;
}

TEST(Renderer, SpotLightLightsOnlyItsOwnNodeList) {
  // Both boxes sit inside the spot's cone; only the one in the light's own
  // group is lit.
  const std::string box =
      "Shape { appearance Appearance { material Material { diffuseColor 1 1 1 } } geometry Box { size 1 1 1 } }";
  const Frame f = render(world(
      "Background { skyColor 0 0 0 }\n"
      "Group { children [ SpotLight { location 0 0 6 direction 0 0 -1 cutOffAngle 0.6 } "
      "Transform { translation -1.5 0 0 children [ " + box + " ] } ] }\n"
      "Transform { translation 1.5 0 0 children [ " + box + " ] }"));
  const QColor lit = f.at(-1.5, 0), dark = f.at(1.5, 0);
  EXPECT_GT(lit.red(), 150);
  EXPECT_LT(dark.red(), 60);
  EXPECT_GT(dark.red() + dark.green(), 0);  // the box is there, lit only by the ambient term
}

TEST(Renderer, BackgroundSkyColourIsTheClearColour) {
  struct Case {
    const char* background;
    QColor expected;
  } cases[] = {{"Background { skyColor [ 0 0 1, 1 0 0 ] }", QColor(0, 0, 255)},
               {"Background { groundColor 0 1 0 }", QColor(255, 255, 255)},
               {"", QColor(255, 255, 255)}};
  for (const Case& c : cases) {
    const Frame f = render(world(c.background));
    EXPECT_EQ(f.image.pixelColor(5, 5).rgb(), c.expected.rgb()) << c.background;
  }
}

TEST(Renderer, TextGetsGlyphListsAndDrawsSomething) {
  const Frame f = render(world(
      "Shape { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 0 0 0 } } "
      "geometry Text { string \"WM\" fontStyle FontStyle { family \"SANS\" size 3 } } }"));
  EXPECT_GT(f.firstList, 0);
  int dark = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) dark += f.image.pixelColor(x, y).value() < 100 ? 1 : 0;
  EXPECT_GT(dark, 20);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// Pixel tests of the scene renderer: small worlds drawn into a framebuffer
// object, a few pixels looked at.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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

Frame render(const std::string& text, bool wireframe = false) {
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
    renderer.drawFrame(scene, {kSize, kSize, wireframe});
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
  EXPECT_TRUE(isWhite(f.at(0.0, 0.0)));      // inside the first triangle of a fan from vertex 0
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


// Seen from straight above (or below) at the same distance: the world point
// (x, y, z) lands where Frame::at(x, -z) looks (above) or at(x, z) (below).
const char* kFromAbove = "Viewpoint { position 0 10 0 orientation 1 0 0 -1.5707963 }";
const char* kFromBelow = "Viewpoint { position 0 -10 0 orientation 1 0 0 1.5707963 }";

bool isGreen(const QColor& c) { return c.green() > 200 && c.red() < 40 && c.blue() < 40; }
bool isRed(const QColor& c) { return c.red() > 200 && c.green() < 40 && c.blue() < 40; }

// A flat 3 × 3 grid, spacing 2, moved so that it spans -2..2 in x and z.
std::string grid(const std::string& look, const std::string& fields) {
  return "Transform { translation -2 0 -2 children [ Shape { " + look +
         " geometry ElevationGrid { xDimension 3 zDimension 3 xSpacing 2 zSpacing 2 "
         "height [ 0 0 0, 0 0 0, 0 0 0 ] " + fields + " } } ] }";
}

TEST(Renderer, ElevationGridFromAboveCoversItsCellsOnly) {
  const Frame f = render(world(grid(kGreenLook, ""), kFromAbove));
  EXPECT_GT(f.firstList, 0);
  for (double x : {-1.6, -0.5, 0.5, 1.6})
    for (double z : {-1.6, 0.3, 1.6}) EXPECT_TRUE(isGreen(f.at(x, -z))) << x << "," << z;
  for (const auto& [x, z] : {std::pair{-2.6, 0.0}, {2.6, 0.0}, {0.0, -2.6}, {0.0, 2.6}, {2.6, 2.6}})
    EXPECT_TRUE(isWhite(f.at(x, -z))) << x << "," << z;
  EXPECT_TRUE(f.cullingAfter);
}

TEST(Renderer, ElevationGridCullsByItsSolidAndCcwFields) {
  // ccw TRUE puts the front faces up (+y); solid TRUE culls the back faces.
  struct Case {
    const char* fields;
    bool fromAbove;
    bool visible;
  } cases[] = {{"", true, true},
               {"", false, false},
               {"solid FALSE", false, true},
               {"ccw FALSE", true, false},
               {"ccw FALSE", false, true},
               {"ccw FALSE solid FALSE", true, true}};
  for (const Case& c : cases) {
    const Frame f = render(world(grid(kGreenLook, c.fields), c.fromAbove ? kFromAbove : kFromBelow));
    const std::string label = std::string(c.fields) + (c.fromAbove ? " from above" : " from below");
    const QColor centre = f.at(0.5, 0.5);
    EXPECT_EQ(isGreen(centre), c.visible) << label;
    EXPECT_EQ(isWhite(centre), !c.visible) << label;
    EXPECT_TRUE(f.cullingAfter) << label;
  }
}

TEST(Renderer, ElevationGridTakesColoursPerCellOrPerVertex) {
  // Lit by the headlight from above, so a colour shows as its own hue.
  const std::string look = "appearance Appearance { material Material { } }";
  const std::string headlight = "NavigationInfo { headlight TRUE }\n";
  {
    SCOPED_TRACE("per cell: cells run along x first, then along z");
    const Frame f = render(world(
        headlight + grid(look, "colorPerVertex FALSE color Color { color [ 1 0 0, 0 1 0, 0 0 1, 1 1 0 ] }"), kFromAbove));
    const struct {
      double x, z;
      int r, g, b;
    } cells[] = {{-1, -1, 1, 0, 0}, {1, -1, 0, 1, 0}, {-1, 1, 0, 0, 1}, {1, 1, 1, 1, 0}};
    for (const auto& c : cells) {
      const QColor got = f.at(c.x, -c.z);
      EXPECT_EQ(got.red() > 200, c.r == 1) << c.x << "," << c.z << " " << got.name().toStdString();
      EXPECT_EQ(got.green() > 200, c.g == 1) << c.x << "," << c.z << " " << got.name().toStdString();
      EXPECT_EQ(got.blue() > 200, c.b == 1) << c.x << "," << c.z << " " << got.name().toStdString();
    }
  }
  {
    SCOPED_TRACE("per vertex: the x = -2 column red, the others blue, blended between");
    const std::string red = "1 0 0", blue = "0 0 1";
    const std::string row = red + ", " + blue + ", " + blue;
    const Frame f = render(
        world(headlight + grid(look, "color Color { color [ " + row + ", " + row + ", " + row + " ] }"), kFromAbove));
    const QColor nearRed = f.at(-1.8, 0), between = f.at(-1, 0), blueHalf = f.at(1, 0);
    EXPECT_GT(nearRed.red(), 180);
    EXPECT_LT(nearRed.blue(), 80);
    EXPECT_GT(between.red(), 60);
    EXPECT_GT(between.blue(), 60);
    EXPECT_LT(blueHalf.red(), 20);
    EXPECT_GT(blueHalf.blue(), 200);
  }
}

TEST(Renderer, ElevationGridNormalChildReplacesTheComputedNormals) {
  // The first cell's normal points down, away from the headlight: only the
  // ambient terms light it.
  const std::string look = "appearance Appearance { material Material { diffuseColor 1 1 1 } }";
  const Frame f = render(world("NavigationInfo { headlight TRUE }\n" +
                                   grid(look, "normalPerVertex FALSE normal Normal { vector [ 0 -1 0, 0 1 0, 0 1 0, 0 1 0 ] }"),
                               kFromAbove));
  const QColor down = f.at(-1, 1), up = f.at(1, 1);
  EXPECT_GT(up.red(), 170);  // 0.7 diffuse + the ambient terms
  EXPECT_LT(down.red(), 60);
  EXPECT_GT(down.red(), 0);
}

std::string extrusionShape(const std::string& look, const std::string& fields) {
  return "Shape { " + look + " geometry Extrusion { " + fields + " } }";
}
const char* kSquare = "crossSection [ 0.5 0.5, 0.5 -0.5, -0.5 -0.5, -0.5 0.5, 0.5 0.5 ]";

TEST(Renderer, ExtrusionAlongAStraightSpineDrawsAFilledPrism) {
  // A 4 × 1 × 1 bar along x, seen from the side.
  const Frame f = render(world(extrusionShape(kGreenLook, std::string(kSquare) + " spine [ -2 0 0, 2 0 0 ]")));
  EXPECT_GT(f.firstList, 0);
  for (double x : {-1.8, -1.0, 0.0, 1.0, 1.8}) EXPECT_TRUE(isGreen(f.at(x, 0))) << x;
  for (double y : {-0.35, 0.35}) EXPECT_TRUE(isGreen(f.at(0, y))) << y;
  for (const auto& [x, y] : {std::pair{0.0, 0.9}, {0.0, -0.9}, {2.6, 0.0}, {-2.6, 0.0}})
    EXPECT_TRUE(isWhite(f.at(x, y))) << x << "," << y;
  EXPECT_TRUE(f.cullingAfter);
}

TEST(Renderer, ExtrusionCapsCloseTheEndsTheyAreAskedFor) {
  // A wide square tube along z with a red box inside, seen down its axis:
  // the near end is the end cap (it hides the box), the far end the begin
  // cap (seen through the open near end, around the box).
  const std::string tube = "crossSection [ 1.5 1.5, 1.5 -1.5, -1.5 -1.5, -1.5 1.5, 1.5 1.5 ] spine [ 0 0 -2, 0 0 2 ]";
  const std::string redBox =
      "Shape { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 1 0 0 } } "
      "geometry Box { size 0.6 0.6 0.6 } }";
  struct Case {
    bool beginCap, endCap;
    bool centreRed;   // the box shows
    bool aroundWhite;  // the background shows through the far end
  } cases[] = {{false, false, true, true}, {true, false, true, false}, {false, true, false, false},
               {true, true, false, false}};
  for (const Case& c : cases) {
    const std::string label = std::string("beginCap ") + (c.beginCap ? "TRUE" : "FALSE") + " endCap " +
                              (c.endCap ? "TRUE" : "FALSE");
    const Frame f = render(world(extrusionShape(kGreenLook, tube + " " + label) + "\n" + redBox));
    EXPECT_EQ(isRed(f.at(0, 0)), c.centreRed) << label;
    EXPECT_EQ(isGreen(f.at(0, 0)), !c.centreRed) << label;
    EXPECT_EQ(isWhite(f.at(0.8, 0)), c.aroundWhite) << label;
    EXPECT_EQ(isGreen(f.at(0.8, 0)), !c.aroundWhite) << label;
    EXPECT_TRUE(isGreen(f.at(1.5, 0))) << label;  // the inner walls
    EXPECT_TRUE(isWhite(f.at(3.0, 0))) << label;
  }
}

TEST(Renderer, ExtrusionScaleAndOrientationShapeTheSilhouette) {
  const std::string bar = std::string(kSquare) + " spine [ -2 0 0, 2 0 0 ]";
  // A flat plank standing on the y axis: 4 wide across x, 0.4 deep in z.
  const std::string plank = "crossSection [ 2 0.2, 2 -0.2, -2 -0.2, -2 0.2, 2 0.2 ] spine [ 0 -1.5 0, 0 1.5 0 ]";
  struct Case {
    std::string fields;
    std::vector<std::pair<double, double>> covered, open;
  } cases[] = {
      {bar, {{1.8, 0.3}, {-1.8, 0.3}}, {{1.8, 1.0}, {-1.8, 1.0}}},
      // Three times as thick at the far end of the spine: the bar widens into a wedge.
      {bar + " scale [ 1 1, 3 3 ]", {{1.8, 1.0}, {1.8, -1.0}, {-1.8, 0.3}}, {{-1.8, 1.0}, {0.0, 1.5}}},
      {plank, {{1.5, 0.0}, {-1.5, 1.0}, {0.0, 0.0}}, {{2.5, 0.0}}},
      // A quarter turn about the spine shows the plank edge on.
      {plank + " orientation 0 1 0 1.5707963", {{0.0, 0.0}, {0.0, 1.2}}, {{1.5, 0.0}, {-1.5, 1.0}, {0.8, 0.0}}},
  };
  for (const Case& c : cases) {
    const Frame f = render(world(extrusionShape(kGreenLook, c.fields)));
    for (const auto& [x, y] : c.covered) EXPECT_TRUE(isGreen(f.at(x, y))) << c.fields << " at " << x << "," << y;
    for (const auto& [x, y] : c.open) EXPECT_TRUE(isWhite(f.at(x, y))) << c.fields << " at " << x << "," << y;
  }
}

TEST(Renderer, ExtrusionLaysItsCrossSectionAcrossTheSpine) {
  // A small square one unit off the spine in the cross-section's +x shows
  // where the section's axes go. Along a straight spine the section plane
  // is turned as +y turns onto the spine, so +x along a spine in world +x
  // is world -y. Along a bent spine the first point takes the plane of the
  // first bend, so the leg before the bend does not twist.
  const std::string offSquare = "crossSection [ 1.3 0.3, 1.3 -0.3, 0.7 -0.3, 0.7 0.3, 1.3 0.3 ] ";
  struct Case {
    const char* spine;
    std::vector<std::pair<double, double>> covered, open;
  } cases[] = {
      {"spine [ -2 0 0, 2 0 0 ]", {{-1.5, -1.0}, {0.0, -1.0}, {1.5, -1.0}}, {{0.0, 1.0}, {0.0, 0.0}}},
      // Up the y axis, then a right angle along x: the first leg runs beside
      // the spine at x = -1 all the way, the second above it at y = 1.
      {"spine [ 0 -2 0, 0 0 0, 2 0 0 ]", {{-1.0, -1.8}, {-1.0, -1.0}, {1.5, 1.0}}, {{1.0, -1.8}, {0.3, -1.2}, {1.5, -1.0}}},
  };
  for (const Case& c : cases) {
    const Frame f = render(world(extrusionShape(kGreenLook, offSquare + c.spine)));
    for (const auto& [x, y] : c.covered) EXPECT_TRUE(isGreen(f.at(x, y))) << c.spine << " at " << x << "," << y;
    for (const auto& [x, y] : c.open) EXPECT_TRUE(isWhite(f.at(x, y))) << c.spine << " at " << x << "," << y;
  }
}

TEST(Renderer, ExtrusionConcaveCapsFillTheirShapeNotTheirHull) {
  // A thin L-shaped slab seen from above: its caps are all that shows.
  const std::string l =
      "crossSection [ 2 -1, -1 -1, -1 2, -2 2, -2 -2, 2 -2, 2 -1 ] spine [ 0 -0.1 0, 0 0.1 0 ] convex FALSE";
  const Frame f = render(world(extrusionShape(kGreenLook, l), kFromAbove));
  for (const auto& [x, z] : {std::pair{-1.5, 1.0}, {1.0, -1.5}, {-1.5, -1.5}})
    EXPECT_TRUE(isGreen(f.at(x, -z))) << x << "," << z;
  // The notch: a fan from the first corner would cover these.
  for (const auto& [x, z] : {std::pair{0.0, 0.0}, {-0.4, 0.6}, {1.2, 1.2}}) EXPECT_TRUE(isWhite(f.at(x, -z))) << x << "," << z;
}

// A bumpy 16 × 16 grid of points over -3..3, cut into triangles, with a
// quadrilateral in every fifth cell; the optional parts are added per case.
std::string bumpyFaceSet(bool faceColours, bool vertexColours, bool normals, bool texture, bool faceNormals = false) {
  constexpr int n = 16;
  auto coord = [](int i) { return -3.0 + 6.0 * i / (n - 1); };
  std::string points, colours, vectors, tex, index, faceColourList, faceVectors;
  char buf[160];
  int faces = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double x = coord(i), y = coord(j), z = 0.4 * std::sin(x) * std::cos(y);
      std::snprintf(buf, sizeof buf, "%.4f %.4f %.4f, ", x, y, z);
      points += buf;
      std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f, ", double(i) / (n - 1), double(j) / (n - 1), 0.5);
      colours += buf;
      const double nx = -0.4 * std::cos(x) * std::cos(y), ny = 0.4 * std::sin(x) * std::sin(y);
      std::snprintf(buf, sizeof buf, "%.4f %.4f 1, ", nx, ny);
      vectors += buf;
      std::snprintf(buf, sizeof buf, "%.3f %.3f, ", double(i) / (n - 1), double(j) / (n - 1));
      tex += buf;
    }
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      const int a = j * n + i, b = a + 1, c = a + n, d = c + 1;
      if ((i + j) % 5 == 0) {
        std::snprintf(buf, sizeof buf, "%d %d %d %d -1 ", a, b, d, c);
        index += buf;
        faces += 1;
      } else {
        std::snprintf(buf, sizeof buf, "%d %d %d -1 %d %d %d -1 ", a, b, d, a, d, c);
        index += buf;
        faces += 2;
      }
    }
  for (int f = 0; f < faces; ++f) {
    std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f, ", (f % 7) / 6.0, (f % 5) / 4.0, (f % 3) / 2.0);
    faceColourList += buf;
    std::snprintf(buf, sizeof buf, "%.2f %.2f 1, ", ((f % 9) - 4) / 10.0, ((f % 4) - 1.5) / 5.0);
    faceVectors += buf;
  }
  std::string look = "appearance Appearance { material Material { diffuseColor 0.5 0.5 0.5 specularColor 0.3 0.3 0.3 } ";
  if (texture)
    look += "texture PixelTexture { image 2 2 3 0xFF0000 0x00FF00 0x0000FF 0xFFFFFF } ";
  look += "}";
  std::string fields = "coord Coordinate { point [ " + points + "] } coordIndex [ " + index + "] ";
  if (faceColours) fields += "colorPerVertex FALSE color Color { color [ " + faceColourList + "] } ";
  if (vertexColours) fields += "color Color { color [ " + colours + "] } ";
  if (normals) fields += "normal Normal { vector [ " + vectors + "] } ";
  if (faceNormals) fields += "normalPerVertex FALSE normal Normal { vector [ " + faceVectors + "] } ";
  if (texture) fields += "texCoord TextureCoordinate { point [ " + tex + "] } ";
  return "NavigationInfo { headlight TRUE }\n"
         "PointLight { location 2 2 4 color 1 0.9 0.8 }\n"
         "Shape { " + look + " geometry IndexedFaceSet { " + fields + "} }";
}

uint64_t pixelHash(const QImage& image) {
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (int y = 0; y < rgba.height(); ++y) {
    const uchar* row = rgba.constScanLine(y);
    for (int x = 0; x < rgba.width() * 4; ++x) h = (h ^ row[x]) * 1099511628211ull;
  }
  return h;
}

// What the face sets draw, pixel for pixel, on the rasteriser the hashes
// were taken on (Debian 12's Mesa llvmpipe); elsewhere only that they draw.
TEST(Renderer, FaceSetsDrawTheSamePixelsAsBefore) {
  struct Case {
    const char* name;
    bool faceColours, vertexColours, normals, texture, wireframe;
    uint64_t hash;
    bool faceNormals = false;
  } cases[] = {
      {"flat", false, false, false, false, false, 0x4a278abfa2fd2286},
      {"flat wireframe", false, false, false, false, true, 0x03f2f9848bdb21a3},
      {"colour per face", true, false, false, false, false, 0xd8fea519493ac9ae},
      {"colour per vertex", false, true, false, false, false, 0xa9463bf76cbd3f8b},
      {"normal per vertex", false, false, true, false, false, 0x17f405582c0469a6},
      {"texture", false, false, false, true, false, 0x806f5dffe4802110},
      {"normal per face", false, false, false, false, false, 0xfc076b954dbaa1e8, true},
      {"normal per face wireframe", false, false, false, false, true, 0x283abf19784de835, true},
  };
  std::string rendererName;
  {
    GlCanvas canvas(4, 4);
    ASSERT_TRUE(canvas.ok());
    rendererName = reinterpret_cast<const char*>(glGetString(GL_RENDERER)) + std::string(" / ") +
                   reinterpret_cast<const char*>(glGetString(GL_VERSION));
  }
  const bool reference = rendererName == "llvmpipe (LLVM 15.0.6, 256 bits) / 4.5 (Compatibility Profile) Mesa 22.3.6";
  for (const Case& c : cases) {
    const Frame f = render(world(bumpyFaceSet(c.faceColours, c.vertexColours, c.normals, c.texture, c.faceNormals)), c.wireframe);
    int drawn = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) drawn += f.image.pixelColor(x, y).rgb() == QColor(Qt::white).rgb() ? 0 : 1;
    EXPECT_GT(drawn, kSize * kSize / 4) << c.name;
    const uint64_t hash = pixelHash(f.image);
    if (reference) EXPECT_EQ(hash, c.hash) << c.name << std::hex << " 0x" << hash;
    else std::printf("%s: 0x%llx (no reference hashes for %s)\n", c.name, (unsigned long long)hash, rendererName.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

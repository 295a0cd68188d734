/*
 * Draws VRML scenes with fixed-function OpenGL in two phases. Attaching a scene records its
 * folder, installs the renderer as the scene's hooks and initialises the scene; rebuild turns
 * geometry nodes into display lists and texture nodes into texture objects, whose GL names are
 * stored in the nodes themselves. drawFrame then sets up camera and lights and walks the node tree
 * shape by shape, using those names. Glyph lists are shared between Text nodes and stay cached
 * here until releaseAll. Building, drawing and releasing all need the GL context that owns the
 * names to be current.
 */
#include "lattica/render/renderer.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QPainterPath>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "geometry.h"

namespace lattica::render {
namespace {

using vrml::Node;
using vrml::NodeType;

constexpr double kPi = 3.14159265358979323846;

// Matrix4 stores its elements by column, so row r, column c is m[c * 4 + r], the layout
// glMultMatrixd reads. The work array is indexed [row][column] instead, and both copies convert. A
// singular matrix yields a default-constructed Matrix4.
vrml::Matrix4 inverse(const vrml::Matrix4& in) {
  // Gauss-Jordan with partial pivoting on [A | I].
  double a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      a[r][c] = in.m[size_t(c * 4 + r)];
      a[r][c + 4] = r == c ? 1.0 : 0.0;
    }
  for (int c = 0; c < 4; ++c) {
    int best = c;
    // Taking the largest remaining entry as the pivot keeps the division below well conditioned
    // and copes with a zero on the diagonal.
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[best][c])) best = r;
    if (std::fabs(a[best][c]) < 1e-300) return vrml::Matrix4{};
    if (best != c)
      for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[best][k]);
    const double d = a[c][c];
    for (int k = 0; k < 8; ++k) a[c][k] /= d;
    // Clears column c in the rows above the pivot as well as below, so the left half ends as the
    // identity and the right half as the inverse, with no back substitution.
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      if (f == 0) continue;
      for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
    }
  }
  vrml::Matrix4 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.m[size_t(c * 4 + r)] = a[r][c + 4];
  return out;
}

bool isLight(NodeType t) {
  return t == NodeType::PointLight || t == NodeType::DirectionalLight || t == NodeType::SpotLight;
}

// Light slots are reused from one node list to the next, so every parameter is written each time,
// including those that don't apply to the type. Otherwise a point light could inherit the cone of
// a spot light that held the slot before. GL transforms position and spot direction by the
// modelview matrix current at this call.
void setLight(GLenum light, const Node& n) {
  const vrml::Vec3f c = n.getVec3f("color");
  const float i = n.getFloat("intensity");
  const float a = n.getFloat("ambientIntensity");
  const GLfloat ambient[4] = {c.x * i * a, c.y * i * a, c.z * i * a, 1};
  const GLfloat diffuse[4] = {c.x * i, c.y * i, c.z * i, 1};
  glLightfv(light, GL_AMBIENT, ambient);
  glLightfv(light, GL_DIFFUSE, diffuse);
  glLightfv(light, GL_SPECULAR, diffuse);
  glLightf(light, GL_SPOT_EXPONENT, 0);
  // Constant 1 with no linear or quadratic part means no fall-off; directional lights keep this
  // value.
  vrml::Vec3f att{1, 0, 0};
  if (n.type() == NodeType::DirectionalLight) {
    const vrml::Vec3f d = n.getVec3f("direction");
    const GLfloat pos[4] = {d.x, d.y, d.z, 0};
    glLightfv(light, GL_POSITION, pos);
    glLightf(light, GL_SPOT_CUTOFF, 180);
  } else {
    const vrml::Vec3f l = n.getVec3f("location");
    const GLfloat pos[4] = {l.x, l.y, l.z, 1};
    glLightfv(light, GL_POSITION, pos);
    att = n.getVec3f("attenuation");
    if (n.type() == NodeType::SpotLight) {
      const vrml::Vec3f d = n.getVec3f("direction");
      const GLfloat dir[3] = {d.x, d.y, d.z};
      glLightfv(light, GL_SPOT_DIRECTION, dir);
      // GL takes cut-offs up to 90 degrees (or exactly 180).
      const float degrees = float(n.getFloat("cutOffAngle") * 180.0 / kPi);
      // An angle of 0.785398 rad gives 45 degrees, while 1.8 rad gives about 103 and is held at
      // 90.
      glLightf(light, GL_SPOT_CUTOFF, std::clamp(degrees, 0.0f, 90.0f));
    } else {
      glLightf(light, GL_SPOT_CUTOFF, 180);
    }
  }
  // GL rejects negative attenuation factors and would keep the slot's old value, hence the floor
  // at zero.
  glLightf(light, GL_CONSTANT_ATTENUATION, std::max(att.x, 0.0f));
  glLightf(light, GL_LINEAR_ATTENUATION, std::max(att.y, 0.0f));
  glLightf(light, GL_QUADRATIC_ATTENUATION, std::max(att.z, 0.0f));
}

// A null material selects the defaults below. Ambient colour is derived from diffuse: 0.8 with an
// ambient intensity of 0.2 gives 0.16 per channel.
void setMaterial(const Node* material) {
  vrml::Vec3f diffuse{0.8f, 0.8f, 0.8f}, specular{0, 0, 0}, emissive{0, 0, 0};
  float ambient = 0.2f, shininess = 25.0f / 128.0f;
  if (material) {
    diffuse = material->getVec3f("diffuseColor");
    specular = material->getVec3f("specularColor");
    emissive = material->getVec3f("emissiveColor");
    ambient = material->getFloat("ambientIntensity");
    shininess = material->getFloat("shininess");
  }
  const GLfloat d[4] = {diffuse.x, diffuse.y, diffuse.z, 1};
  const GLfloat s[4] = {specular.x, specular.y, specular.z, 1};
  const GLfloat e[4] = {emissive.x, emissive.y, emissive.z, 1};
  const GLfloat a[4] = {diffuse.x * ambient, diffuse.y * ambient, diffuse.z * ambient, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, d);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, s);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, e);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, a);
  // Scales 0..1 to GL's exponent range, outside which GL raises an error. A shininess of 0.2 gives
  // 25.6, cut to 25, the same exponent as the default 25/128.
  glMaterialf(GL_FRONT, GL_SHININESS, std::clamp(std::trunc(shininess * 128.0f), 0.0f, 128.0f));
}

// Qt's font matching stands in for the system fonts the worlds name.
QFont matchedFont(const std::string& family, bool bold) {
  QFont font(QString::fromStdString(family));
  // The hint steers Qt to a similar kind of face when the named family is not installed.
  if (family == "Times New Roman") font.setStyleHint(QFont::Serif);
  else if (family == "Courier") font.setStyleHint(QFont::TypeWriter);
  else if (family == "Comic Sans MS") font.setStyleHint(QFont::Cursive);
  else font.setStyleHint(QFont::SansSerif);
  font.setBold(bold);
  // glyphLists divides outlines and advances by this size, so it does not affect how large the
  // text appears.
  font.setPixelSize(256);
  return font;
}

// Owns the vertices GLU creates where contours cross. GLU holds on to their addresses until the
// polygon ends, so the container must not move its elements; a deque keeps them in place on
// push_back, a vector would not.
struct GlyphTess {
  std::deque<std::array<GLdouble, 3>> extra;
};

void GLAPIENTRY glyphBegin(GLenum mode) { glBegin(mode); }
void GLAPIENTRY glyphVertex(void* v) { glVertex3dv(static_cast<const GLdouble*>(v)); }
void GLAPIENTRY glyphEnd() { glEnd(); }
// Registered as the COMBINE_DATA variant, so the last argument is the GlyphTess given to
// gluTessBeginPolygon. Source vertices and weights are ignored because a glyph vertex carries
// nothing but its position.
void GLAPIENTRY glyphCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* data) {
  auto* t = static_cast<GlyphTess*>(data);
  t->extra.push_back({coords[0], coords[1], coords[2]});
  *out = t->extra.back().data();
}
using Callback = void (GLAPIENTRY*)();

// One glyph: front face at z = 0, back face at z = -depth, and the sides.
void compileGlyph(const QList<QPolygonF>& contours, float depth) {
  GLUtesselator* tess = gluNewTess();
  if (!tess) return;
  gluTessCallback(tess, GLU_TESS_BEGIN, reinterpret_cast<Callback>(glyphBegin));
  gluTessCallback(tess, GLU_TESS_VERTEX, reinterpret_cast<Callback>(glyphVertex));
  gluTessCallback(tess, GLU_TESS_END, reinterpret_cast<Callback>(glyphEnd));
  gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(glyphCombine));
  // With the non-zero rule overlapping contours merge, while an inner contour running the opposite
  // way sums to zero and stays a hole, as in an O.
  gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
  std::vector<std::vector<std::array<GLdouble, 3>>> points;
  for (const QPolygonF& poly : contours) {
    std::vector<std::array<GLdouble, 3>> ring;
    for (const QPointF& p : poly) ring.push_back({p.x(), p.y(), 0.0});
    // GLU closes contours itself and the side loop wraps around, so a repeated first point would
    // only add an edge of zero length. Rings with fewer than three points enclose no area and are
    // dropped.
    if (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
    if (ring.size() >= 3) points.push_back(std::move(ring));
  }
  for (int side = 0; side < 2; ++side) {
    const double z = side == 0 ? 0.0 : -double(depth);
    const double nz = side == 0 ? 1.0 : -1.0;
    // Rewrites z in place, because GLU receives pointers to these same points as vertex data. The
    // rings must therefore not be resized until the polygon has ended. The sides later read only x
    // and y, so the z left over here does not matter.
    for (auto& ring : points)
      for (auto& p : ring) p[2] = z;
    GlyphTess data;
    glNormal3d(0, 0, nz);
    // The normal also fixes the winding of the triangles GLU emits: counter-clockwise around it.
    // The back face thus survives back-face culling when seen from behind.
    gluTessNormal(tess, 0, 0, nz);
    gluTessBeginPolygon(tess, &data);
    for (auto& ring : points) {
      gluTessBeginContour(tess);
      for (auto& p : ring) gluTessVertex(tess, p.data(), p.data());
      gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    if (depth <= 0) break;
  }
  gluDeleteTess(tess);
  if (depth <= 0) return;
  glBegin(GL_QUADS);
  for (const auto& ring : points)
    for (size_t i = 0; i < ring.size(); ++i) {
      const auto& a = ring[i];
      const auto& b = ring[(i + 1) % ring.size()];
      const double ex = b[0] - a[0], ey = b[1] - a[1];
      const double l = std::hypot(ex, ey);
      // The normal points to the right of the edge's direction: an edge along (1, 0) gets (0, -1).
      // The vertex order below makes the quad's front face that same way. An edge of zero length
      // has no direction, and the test avoids dividing by zero.
      if (l > 0) glNormal3d(ey / l, -ex / l, 0);
      glVertex3d(a[0], a[1], 0);
      glVertex3d(a[0], a[1], -double(depth));
      glVertex3d(b[0], b[1], -double(depth));
      glVertex3d(b[0], b[1], 0);
    }
  glEnd();
}

// A missing FontStyle, or a family other than the two tested, falls back to the serif face. The
// result is also part of the glyph cache key.
std::string textFamily(const Node& text) {
  const Node* style = text.firstChildOfType(NodeType::FontStyle);
  const std::string family = style ? style->getString("family") : "SERIF";
  if (family == "SANS") return "Helvetica";
  if (family == "TYPEWRITER") return "Courier";
  return "Times New Roman";
}

QImage pixelTextureImage(const Node& node) {
  const vrml::Field* f = node.findField("image");
  if (!f) return {};
  const int w = f->imageWidth(), h = f->imageHeight(), comps = f->imageComponents();
  // A null image tells buildTexture there is nothing to upload. The product is taken in size_t so
  // that large dimensions can't overflow int before the comparison with the pixel count.
  if (w <= 0 || h <= 0 || comps < 1 || comps > 4 || f->imagePixelCount() < size_t(w) * size_t(h)) return {};
  QImage img(w, h, QImage::Format_RGBA8888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // SFImage rows run from the bottom up.
      const uint32_t v = uint32_t(f->imagePixel(size_t(y) * size_t(w) + size_t(x)));
      int r, g, b, a = 255;
      // Components are packed with the last one in the lowest byte. With three, 0xFF0000 is red;
      // with two, 0xC080 is grey 0xC0 with alpha 0x80.
      switch (comps) {
        case 1: r = g = b = int(v & 0xff); break;
        case 2: r = g = b = int((v >> 8) & 0xff), a = int(v & 0xff); break;
        case 3: r = int((v >> 16) & 0xff), g = int((v >> 8) & 0xff), b = int(v & 0xff); break;
        default: r = int(v >> 24), g = int((v >> 16) & 0xff), b = int((v >> 8) & 0xff), a = int(v & 0xff); break;
      }
      // Flips the rows because row 0 of a QImage is its top, which gives pixel textures the same
      // layout as images read from files.
      img.setPixelColor(x, h - 1 - y, QColor(r, g, b, a));
    }
  return img;
}

// Rounds down: 300 gives 256, and 1500 with a limit of 1024 gives 1024. A value below 2 gives 1,
// so the result is never zero.
int powerOfTwoAtMost(int v, int limit) {
  int p = 1;
  while (p * 2 <= v && p * 2 <= limit) p *= 2;
  return p;
}

}  // namespace

// The placement takes eye coordinates to the world: orientation first, then position, then the
// viewpoint's own transformation. The view needs the opposite direction, hence the inverse. An
// unrotated viewpoint at z = 10 moves the world by -10 along z.
vrml::Matrix4 viewMatrix(const vrml::Node& viewpoint) {
  const vrml::Vec3f p = viewpoint.getVec3f("position");
  const vrml::Rotation r = viewpoint.getRotation("orientation");
  const vrml::Matrix4 placement = viewpoint.transformation() * vrml::Matrix4::translation(p.x, p.y, p.z) *
                                  vrml::Matrix4::rotation(r.x, r.y, r.z, r.angle);
  return inverse(placement);
}

double fieldOfViewDegrees(float fieldOfView) { return double(fieldOfView) * (1 / 3.14) * 180; }

void SceneRenderer::attach(vrml::Scene& scene, const std::string& folder) {
  // The folder and the hooks are in place before initialisation, so a texture built during it can
  // resolve relative names. Lists exist once attach returns, which means the context must already
  // be current.
  m_folders[&scene] = folder;
  scene.setRenderHooks(this);
  scene.initializeAll();
}

void SceneRenderer::detach(vrml::Scene& scene) {
  m_folders.erase(&scene);
  // Hooks that have since been set to another object are left alone.
  if (scene.renderHooks() == this) scene.setRenderHooks(nullptr);
}

std::string SceneRenderer::textureFolder(const vrml::Node& node) const {
  auto it = m_folders.find(node.scene());
  return it == m_folders.end() ? std::string() : it->second;
}

void SceneRenderer::rebuild(vrml::Node& node) {
  if (vrml::nodeGroup(node.type()) == vrml::NodeGroup::Texture) {
    buildTexture(node);
    return;
  }
  if (!vrml::isGeometryType(node.type())) return;
  compileGeometry(node);
}

void SceneRenderer::compileGeometry(vrml::Node& node) {
  // Releasing first also resets the stored name to 0, so each early return below leaves a node
  // that draws nothing rather than one with a stale list.
  release(node);
  if (!detail::needsList(node)) return;
  uint32_t fontBase = 0;
  if (node.type() == NodeType::Text) {
    // Glyph lists are made before the node's list: lists do not nest while compiling.
    fontBase = glyphLists(textFamily(node), false, 0.1f);
    if (fontBase == 0) return;
  }
  const GLuint list = glGenLists(1);
  if (list == 0) return;
  glNewList(list, GL_COMPILE);
  if (node.type() == NodeType::Text) {
    const vrml::Field* strings = node.findField("string");
    const Node* style = node.firstChildOfType(NodeType::FontStyle);
    const float size = style ? style->getFloat("size") : 1.0f;
    const float spacing = style ? style->getFloat("spacing") : 1.0f;
    // The base is recorded in the node's list, and each byte c of the string then calls list
    // fontBase + c.
    glListBase(fontBase);
    for (size_t i = 0; strings && i < strings->size(); ++i) {
      const std::string& s = strings->stringAt(i);
      glPushMatrix();
      // Line i moves down by i * size * spacing: with size 3 and spacing 1, the second line starts
      // at y = -3. The scale applies to depth too, so glyphs 0.1 deep become 0.3 deep. Every glyph
      // list ends by moving on by its advance, and the pop undoes the accumulated movement before
      // the next line.
      glTranslatef(0, -float(i) * size * spacing, 0);
      glScalef(size, size, size);
      glCallLists(GLsizei(s.size()), GL_UNSIGNED_BYTE, s.data());
      glPopMatrix();
    }
  } else {
    detail::compileGeometry(node);
  }
  glEndList();
  node.setInt32("oglDisplayList", int32_t(list));
}

void SceneRenderer::draw(vrml::Node& node) {
  const int32_t list = node.getInt32("oglDisplayList");
  if (list > 0) glCallList(GLuint(list));
}

// Zeroing the stored name makes a second release harmless and lets draw and drawShape skip the
// node.
void SceneRenderer::release(vrml::Node& node) {
  if (vrml::isGeometryType(node.type())) {
    const int32_t list = node.getInt32("oglDisplayList");
    if (list > 0) glDeleteLists(GLuint(list), 1);
    node.setInt32("oglDisplayList", 0);
  } else if (vrml::nodeGroup(node.type()) == vrml::NodeGroup::Texture) {
    const GLuint name = GLuint(node.getInt32("oglTextureName"));
    if (name > 0) glDeleteTextures(1, &name);
    node.setInt32("oglTextureName", 0);
  }
}

void SceneRenderer::buildTexture(vrml::Node& node) {
  release(node);
  QImage image;
  if (node.type() == NodeType::PixelTexture) {
    image = pixelTextureImage(node);
  } else if (const vrml::Field* urls = node.findField("url")) {
    // Images are read through Qt's image readers, whatever their format.
    for (size_t i = 0; i < urls->size() && image.isNull(); ++i) {
      // The URLs are tried in order until one decodes. File URLs become local paths first, since a
      // relative path is then looked up in the folder given to attach.
      QString name = QString::fromStdString(urls->stringAt(i));
      if (name.startsWith(QLatin1String("file:"))) name = QUrl(name).toLocalFile();
      if (QFileInfo(name).isRelative() && !textureFolder(node).empty())
        name = QString::fromStdString(textureFolder(node)) + QLatin1Char('/') + name;
      QImageReader reader(name);
      image = reader.read();
    }
  }
  // The texture name is still 0 here, so shapes using this node are drawn without a texture.
  if (image.isNull()) return;
  image = image.convertToFormat(QImage::Format_RGBA8888);
  bool transparent = false;
  for (int y = 0; y < image.height() && !transparent; ++y)
    for (int x = 0; x < image.width() && !transparent; ++x) transparent = qAlpha(image.pixel(x, y)) < 255;
  // drawShape enables blending on this flag. It is taken from the full-size image, before scaling.
  node.setBool("hasTransparencyColor", transparent);
  // OpenGL 1.1 takes power-of-two sizes only.
  const int w = powerOfTwoAtMost(image.width(), 1024), h = powerOfTwoAtMost(image.height(), 1024);
  // Texture coordinates run from 0 to 1 whatever the pixel size, so changing the proportions does
  // not distort the mapping. A 300 × 200 image becomes 256 × 128.
  if (w != image.width() || h != image.height())
    image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  GLuint name = 0;
  glGenTextures(1, &name);
  if (name == 0) return;
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  // GL's default minification filter expects mipmaps; as only level 0 is uploaded, the texture
  // would count as incomplete without this.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Four bytes per pixel make each row a multiple of four, so the image's rows follow one another
  // without padding, as this alignment expects.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.constBits());
  glBindTexture(GL_TEXTURE_2D, 0);
  node.setInt32("oglTextureName", int32_t(name));
}

// Returns the first of 256 consecutive lists, one per character code, built once for each family,
// weight and depth. A return of 0 means GL had no lists to give; it is not cached, so a later call
// tries again.
uint32_t SceneRenderer::glyphLists(const std::string& family, bool bold, float depth) {
  const FontKey key{family, bold, depth};
  if (auto it = m_fonts.find(key); it != m_fonts.end()) return it->second;
  const GLuint base = glGenLists(256);
  if (base == 0) return 0;
  const QFont font = matchedFont(family, bold);
  const QFontMetricsF metrics(font);
  const double em = font.pixelSize();
  // Brings outlines to a size of one em and turns y upwards, as Qt's y axis points down.
  const QTransform toEm = QTransform::fromScale(1.0 / em, -1.0 / em);
  for (int c = 0; c < 256; ++c) {
    QPainterPath path;
    const QString text{QChar(char16_t(c))};
    if (c >= 32) path.addText(0, 0, font, text);
    glNewList(base + GLuint(c), GL_COMPILE);
    if (!path.isEmpty()) compileGlyph(path.toSubpathPolygons(toEm), depth);
    // The advance is part of the list, so consecutive glyphs place themselves. A space has no
    // outline but still advances; codes below 32 do neither.
    glTranslated(c >= 32 ? metrics.horizontalAdvance(text) / em : 0.0, 0, 0);
    glEndList();
  }
  m_fonts[key] = base;
  return base;
}

// Frees the glyph lists only; a node's list goes through release. Text lists refer to glyph lists
// by number, so call this when no compiled text will be drawn again.
void SceneRenderer::releaseAll() {
  for (const auto& [key, base] : m_fonts) glDeleteLists(base, 256);
  m_fonts.clear();
}

void SceneRenderer::drawShape(vrml::Node& placed) {
  // A USE of a shape is drawn where the reference stands, with the target's parts.
  Node* resolved = placed.resolved();
  if (!resolved) return;
  Node& shape = *resolved;
  glPushMatrix();
  const Node* appearance = shape.firstChildOfType(NodeType::Appearance);
  const Node* material = appearance ? appearance->firstChildOfType(NodeType::Material) : nullptr;
  // Colour material goes off first: while on, it would let glColor override the material.
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  setMaterial(material);
  // A shape's own texture is the one exception to "textures off".
  if (appearance) {
    for (const Node* t = appearance->firstChild(); t; t = t->nextSibling()) {
      if (vrml::nodeGroup(t->type()) != vrml::NodeGroup::Texture) continue;
      const int32_t name = t->getInt32("oglTextureName");
      // Only the first texture child counts; if it has no texture object, the shape stays
      // untextured.
      if (name <= 0) break;
      glBindTexture(GL_TEXTURE_2D, GLuint(name));
      // Modulate multiplies the texel by the lit colour, so material and lights still show through
      // the texture.
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
      glEnable(GL_TEXTURE_2D);
      if (t->getBool("hasTransparencyColor")) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      }
      break;
    }
  }
  // The matrix comes from the placed node while the parts come from its target, which is what puts
  // a reused shape in its own position.
  const vrml::Matrix4 m = placed.transformation();
  glMultMatrixd(m.m.data());
  glColor3f(1, 1, 1);
  if (Node* geometry = shape.firstGeometryChild()) geometry->draw();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glPopMatrix();
}

// Lights go on first, then this list's shapes are drawn, then the children of its other nodes, so
// a light reaches its own list and everything below it. lightCounter is the next free GL light and
// is back at its entry value on return. Lights beyond maxLights are ignored.
void SceneRenderer::drawNodeList(vrml::Node* first, int& lightCounter, int maxLights) {
  int switchedOn = 0;
  for (Node* n = first; n; n = n->nextSibling()) {
    if (!n->isActive() || !isLight(n->type()) || !n->getBool("on")) continue;
    if (lightCounter >= maxLights) break;
    const GLenum light = GLenum(GL_LIGHT0 + lightCounter);
    setLight(light, *n);
    glEnable(light);
    ++lightCounter;
    ++switchedOn;
  }
  for (Node* n = first; n; n = n->nextSibling())
    if (n->isActive() && n->type() == NodeType::Shape) drawShape(*n);
  for (Node* n = first; n; n = n->nextSibling()) {
    if (!n->isActive() || n->type() == NodeType::Shape) continue;
    Node* target = n->resolved();
    if (target && target->firstChild()) drawNodeList(target->firstChild(), lightCounter, maxLights);
  }
  // Gives back the slots in reverse. Entering with 1 and two lights on uses GL_LIGHT1 and
  // GL_LIGHT2; the counter goes 3, 2, 1 as they are switched off, leaving outer lights burning.
  for (; switchedOn > 0; --switchedOn) glDisable(GLenum(GL_LIGHT0 + --lightCounter));
}

void SceneRenderer::drawFrame(vrml::Scene& scene, const FrameOptions& options) {
  Node& viewpoint = scene.boundNode(NodeType::Viewpoint);
  Node& navigation = scene.boundNode(NodeType::NavigationInfo);
  Node& background = scene.boundNode(NodeType::Background);
  // A minimum of 1 keeps the aspect ratio free of a division by zero.
  const int width = std::max(options.width, 1), height = std::max(options.height, 1);
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(fieldOfViewDegrees(viewpoint.getFloat("fieldOfView")), double(width) / double(height), 0.1, 10000);
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_DEPTH_TEST);
  glPolygonMode(GL_FRONT_AND_BACK, options.wireframe ? GL_LINE : GL_FILL);
  glCullFace(GL_BACK);
  glEnable(GL_CULL_FACE);
  glEnable(GL_LIGHTING);
  // The transformations of shapes and the scaling of text also stretch normals; without
  // renormalising, brightness would change with size.
  glEnable(GL_NORMALIZE);
  glShadeModel(GL_SMOOTH);
  vrml::Vec3f sky{1, 1, 1};
  if (const vrml::Field* f = background.findField("skyColor"); f && f->size() > 0) sky = f->colorAt(0);
  glClearColor(sky.x, sky.y, sky.z, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  const vrml::Matrix4 view = viewMatrix(viewpoint);
  // The view must be loaded before any light is set, since GL converts light positions to eye
  // space with the matrix current at that moment. drawShape restores this matrix after each shape.
  glMultMatrixd(view.m.data());
  GLint maxLights = 8;
  glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
  for (GLint i = 0; i < maxLights; ++i) glDisable(GLenum(GL_LIGHT0 + i));
  int counter = 0;
  const bool headlight = navigation.getBool("headlight");
  if (headlight) {
    // The headlight is one more directional light of the root list, for this frame only.
    const vrml::Vec3f p = viewpoint.getVec3f("position");
    const GLfloat ambient[4] = {0.7f * 0.3f, 0.7f * 0.3f, 0.7f * 0.3f, 1};
    const GLfloat diffuse[4] = {0.7f, 0.7f, 0.7f, 1};
    const GLfloat pos[4] = {p.x, p.y, p.z, 0};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, diffuse);
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180);
    glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 0);
    glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1);
    glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0);
    glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0);
    glEnable(GL_LIGHT0);
    // The headlight occupies GL_LIGHT0, so the scene's own lights start at GL_LIGHT1.
    counter = 1;
  }
  drawNodeList(scene.firstNode(), counter, maxLights);
  if (headlight) glDisable(GL_LIGHT0);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glFlush();
}

}  // namespace lattica::render

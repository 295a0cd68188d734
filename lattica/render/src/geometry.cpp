// Display lists of the geometry nodes. Everything here runs between
// glNewList and glEndList, so only commands that compile into a list are
// used, and the state a list changes (front face, culling, shading,
// matrices) is put back at its end.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "geometry.h"

namespace lattica::render::detail {
namespace {

using vrml::FieldKind;
using vrml::Node;
using vrml::NodeType;
using vrml::Vec3f;

// Accepts a null node, so a missing child gives a null field. Together with countOf, which turns
// null into 0, this lets the callers treat absent optional nodes as empty lists.
const vrml::Field* fieldOf(const Node* node, const char* name) { return node ? node->findField(name) : nullptr; }

size_t countOf(const vrml::Field* f) { return f ? f->size() : 0; }

Vec3f sub(Vec3f a, Vec3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3f cross(Vec3f a, Vec3f b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3f add(Vec3f a, Vec3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3f scale(Vec3f a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float length(Vec3f a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// The negated test catches NaN as well as zero length, and the finite test catches squares that
// overflow. In these cases the fallback is returned, so no division by zero reaches GL.
Vec3f normalised(Vec3f a, Vec3f fallback) {
  const float l = length(a);
  if (!(l > 0) || !std::isfinite(l)) return fallback;
  return scale(a, 1.0f / l);
}

// Sets the material rather than the current colour, since lighting reads the material. glMaterial
// is one of the few commands allowed between glBegin and glEnd, which the colours per vertex
// depend on.
void materialColour(Vec3f c) {
  const GLfloat v[4] = {c.x, c.y, c.z, 1.0f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, v);
}

// Index `k` of an optional index list, else `fallback`.
int32_t pick(const vrml::Field* indices, size_t k, size_t fallback) {
  // An empty index list counts as absent. The result is not checked here and may be negative or
  // too large, so callers pass it through valid() before using it.
  if (indices && indices->size() > 0) return indices->int32At(k);
  return static_cast<int32_t>(fallback);
}

// The sign is tested first because a negative index cast to size_t would become a huge number.
bool valid(int32_t i, size_t n) { return i >= 0 && static_cast<size_t>(i) < n; }

// What a vertex of a face set carries; the tessellator hands these back
// through its vertex callback, which sends the attributes before the point.
struct TessVertex {
  // Doubles, because gluTessVertex takes its coordinates as doubles.
  GLdouble xyz[3];
  size_t point = 0;  // index into the Coordinate's points
  bool hasColour = false;
  Vec3f colour;
  bool hasNormal = false;
  Vec3f normal;
  bool hasTex = false;
  float s = 0, t = 0;
};

// glVertex captures the attributes current at that moment, so it has to come last. An attribute
// the vertex lacks is not reset: it stays as it was last sent.
void sendVertex(const TessVertex& v) {
  if (v.hasColour) materialColour(v.colour);
  if (v.hasNormal) glNormal3f(v.normal.x, v.normal.y, v.normal.z);
  if (v.hasTex) glTexCoord2f(v.s, v.t);
  glVertex3dv(v.xyz);
}

void GLAPIENTRY tessVertex(void* data) { sendVertex(*static_cast<TessVertex*>(data)); }
void GLAPIENTRY tessBegin(GLenum mode) { glBegin(mode); }
void GLAPIENTRY tessEnd() { glEnd(); }
// GLU calls this where edges cross or points merge and needs a vertex that outlives the call. The
// new one takes its attributes from the first neighbour, without blending by the weights. A deque
// is used because push_back leaves the addresses of earlier elements valid, and GLU still holds
// those pointers.
void GLAPIENTRY tessCombine(GLdouble coords[3], void* neighbours[4], GLfloat[4], void** out, void* polygonData) {
  auto* extra = static_cast<std::deque<TessVertex>*>(polygonData);
  TessVertex v = *static_cast<TessVertex*>(neighbours[0]);
  v.xyz[0] = coords[0];
  v.xyz[1] = coords[1];
  v.xyz[2] = coords[2];
  extra->push_back(v);
  *out = &extra->back();
}

using Callback = void (GLAPIENTRY*)();

// The caller owns the result and frees it with gluDeleteTess. The combine callback is the _DATA
// kind, so gluTessBeginPolygon must be given a std::deque<TessVertex> as its polygon data. With
// the odd rule, a region the outline encloses twice stays empty.
GLUtesselator* newTessellator(GLenum winding) {
  GLUtesselator* tess = gluNewTess();
  if (!tess) return nullptr;
  gluTessCallback(tess, GLU_TESS_BEGIN, reinterpret_cast<Callback>(tessBegin));
  gluTessCallback(tess, GLU_TESS_VERTEX, reinterpret_cast<Callback>(tessVertex));
  gluTessCallback(tess, GLU_TESS_END, reinterpret_cast<Callback>(tessEnd));
  gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(tessCombine));
  gluTessProperty(tess, GLU_TESS_WINDING_RULE, winding);
  return tess;
}

// Splits coordIndex at its -1 entries into faces and sends each as part of a triangle run, as a
// polygon or through the tessellator. An earlier pass over the same indices may pick normals for
// shared corners.
void faceSet(const Node& n) {
  const Node* coordNode = n.firstChildOfType(NodeType::Coordinate);
  const vrml::Field* points = fieldOf(coordNode, "point");
  const vrml::Field* colours = fieldOf(n.firstChildOfType(NodeType::Color), "color");
  const vrml::Field* normals = fieldOf(n.firstChildOfType(NodeType::Normal), "vector");
  const vrml::Field* texCoords = fieldOf(n.firstChildOfType(NodeType::TextureCoordinate), "point");
  const vrml::Field* coordIndex = n.findField("coordIndex");
  const vrml::Field* colourIndex = n.findField("colorIndex");
  const vrml::Field* normalIndex = n.findField("normalIndex");
  const vrml::Field* texIndex = n.findField("texCoordIndex");
  const bool colourPerVertex = n.getBool("colorPerVertex");
  const bool normalPerVertex = n.getBool("normalPerVertex");
  const size_t pointCount = countOf(points);
  // The loops below read the stores directly: every index is checked
  // against these counts first.
  const int32_t* indexAt = coordIndex ? coordIndex->ints().data() : nullptr;
  const float* xyz = points ? points->floats().data() : nullptr;
  // Does no checking of its own: xyz is null without a Coordinate, but then pointCount is 0 and
  // valid() rejects any index before it gets here.
  auto pointAt = [xyz](size_t i) { return Vec3f{xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]}; };

  glFrontFace(n.getBool("ccw") ? GL_CCW : GL_CW);
  if (n.getBool("solid")) glEnable(GL_CULL_FACE);
  else glDisable(GL_CULL_FACE);
  // Smooth shading is only needed when values can differ between the corners of a face. Otherwise
  // a face has one normal and one colour, and flat shading is enough.
  const bool smooth = (colourPerVertex && colours) || (normalPerVertex && normals);
  glShadeModel(smooth ? GL_SMOOTH : GL_FLAT);

  // Null for convex faces and also when GLU cannot make a tessellator. In both cases faces are
  // drawn as plain triangles and polygons.
  GLUtesselator* tess = n.getBool("convex") ? nullptr : newTessellator(GLU_TESS_WINDING_ODD);
  const size_t total = countOf(coordIndex);
  std::vector<TessVertex> vertices;
  std::deque<TessVertex> extra;
  // A vertex without its own normal would take the one sent before it,
  // which a run reorders; such faces stay polygons.
  const bool runs = !tess && !(colourPerVertex && colours) && !texCoords;
  const bool needNormal = normalPerVertex && normals;
  auto complete = [&](const TessVertex& v) { return !needNormal || v.hasNormal; };
  // Flat shading colours a triangle of a run from its last vertex alone, so
  // the other two corners may carry any normal. They carry the one their
  // point was first drawn with: the list compiler keeps one copy of equal
  // vertices, which leaves about a third of them to store and to light.
  // Faces with a colour of their own keep every corner as it was.
  const bool shareCorners = runs && !smooth && !colours;
  // Both arrays are indexed by point, not by position in coordIndex, and stay empty when corners
  // are not shared.
  std::vector<Vec3f> cornerNormal(shareCorners ? pointCount : 0);
  std::vector<uint8_t> cornerKnown(shareCorners ? pointCount : 0, 0);
  // The face normal from the first three vertices, when there are three.
  auto normalAt = [&](size_t k) {
    // Used when the face is too short or degenerate. For the indices 0, 1, -1 the third lookup is
    // the separator, which valid() rejects. The points (0,0,0), (1,0,0), (0,1,0) give (1,0,0) ×
    // (-1,1,0) = (0,0,1), so a counter-clockwise face points at the viewer.
    Vec3f normal{0, 0, 1};
    if (k + 2 < total) {
      const int32_t i0 = indexAt[k], i1 = indexAt[k + 1], i2 = indexAt[k + 2];
      if (valid(i0, pointCount) && valid(i1, pointCount) && valid(i2, pointCount)) {
        const Vec3f p0 = pointAt(size_t(i0)), p1 = pointAt(size_t(i1)), p2 = pointAt(size_t(i2));
        normal = normalised(cross(sub(p1, p0), sub(p2, p1)), normal);
      }
    }
    return normal;
  };
  // A point that ends a triangle (its first vertex, sent last) shares the
  // normal of the first such triangle, so most corners equal a last vertex
  // already stored. Normals given per face are left to the drawing loop.
  if (shareCorners && !normals) {
    for (size_t k = 0; k < total;) {
      size_t end = k;
      while (end < total && indexAt[end] != -1) ++end;
      // Exactly three indices before the separator. For 5 6 7 -1 5 8 9 -1, point 5 gets the normal
      // of the first face, and the second face leaves it alone.
      if (end == k + 3) {
        const int32_t i0 = indexAt[k];
        if (valid(i0, pointCount) && !cornerKnown[size_t(i0)])
          cornerKnown[size_t(i0)] = 1, cornerNormal[size_t(i0)] = normalAt(k);
      }
      k = end + 1;
    }
  }
  // `own` is true for the corner sent last, the one flat shading reads, so it must carry the real
  // normal of its face. The other corners use the normal remembered for their point, which is
  // recorded here on first use.
  auto sendCorner = [&](const TessVertex& v, Vec3f normal, bool own) {
    if (!cornerKnown[v.point]) cornerKnown[v.point] = 1, cornerNormal[v.point] = normal;
    const Vec3f& m = own ? normal : cornerNormal[v.point];
    glNormal3f(m.x, m.y, m.z);
    glVertex3dv(v.xyz);
  };
  bool inRun = false;
  size_t face = 0;
  size_t k = 0;
  // The last face may lack its -1. Two separators in a row make an empty face, which is skipped
  // without advancing `face`, so lists given per face are matched to the faces that have indices.
  while (k < total) {
    size_t end = k;
    while (end < total && indexAt[end] != -1) ++end;
    if (end > k) {
      const Vec3f faceNormal = normalAt(k);
      // A triangle run may still be open here. glNormal and glMaterial are legal inside it, so a
      // change of normal or colour does not end the run.
      glNormal3f(faceNormal.x, faceNormal.y, faceNormal.z);
      // Keeps a copy of the normal last sent, because sendCorner needs its value and reading it
      // back from GL is not possible while a list is compiled.
      Vec3f drawnNormal = faceNormal;
      if (!colourPerVertex && colours) {
        // Without a colorIndex the face number itself selects the colour. An index out of range
        // sends nothing, so the face keeps the material set before it.
        const int32_t c = pick(colourIndex, face, face);
        if (valid(c, colours->size())) materialColour(colours->colorAt(size_t(c)));
      }
      if (!normalPerVertex && normals) {
        const int32_t m = pick(normalIndex, face, face);
        if (valid(m, normals->size())) {
          const Vec3f v = normals->vec3fAt(size_t(m));
          glNormal3f(v.x, v.y, v.z);
          drawnNormal = v;
        }
      }
      vertices.clear();
      for (size_t p = k; p < end; ++p) {
        const int32_t i = indexAt[p];
        // Drops the bad vertex but keeps the face: a quad with one bad index goes on as a triangle
        // and can even join a run.
        if (!valid(i, pointCount)) continue;
        TessVertex v;
        v.point = size_t(i);
        const Vec3f q = pointAt(size_t(i));
        v.xyz[0] = q.x;
        v.xyz[1] = q.y;
        v.xyz[2] = q.z;
        if (colourPerVertex && colours) {
          // The index list runs parallel to coordIndex, so it is read at position p, while the
          // fallback is the point's own number. With coordIndex 4 5 6 -1 7, the last vertex uses
          // colorIndex[4] if there is one, else colour 7. Normals and texture coordinates follow
          // the same rule.
          const int32_t c = pick(colourIndex, p, size_t(i));
          if (valid(c, colours->size())) v.hasColour = true, v.colour = colours->colorAt(size_t(c));
        }
        if (normalPerVertex && normals) {
          const int32_t m = pick(normalIndex, p, size_t(i));
          if (valid(m, normals->size())) v.hasNormal = true, v.normal = normals->vec3fAt(size_t(m));
        }
        if (texCoords) {
          const int32_t t = pick(texIndex, p, size_t(i));
          if (valid(t, texCoords->size())) {
            const vrml::Vec2f st = texCoords->vec2fAt(size_t(t));
            v.hasTex = true;
            v.s = st.x;
            // Texture coordinates count t upwards from the bottom, but the image's top row is
            // uploaded first and lies at t = 0, so 0.25 becomes 0.75.
            v.t = 1.0f - st.y;
          }
        }
        vertices.push_back(v);
      }
      // Triangles join one GL_TRIANGLES run: one primitive for the whole run
      // instead of one per face, to compile and to draw. Each is sent as
      // (1, 2, 0), the order in which the rasteriser splits a polygon, so the
      // vertex flat shading takes is still the face's first. Face sets with
      // colours or texture coordinates per vertex keep a polygon per face:
      // a run interpolates those a little differently.
      if (runs && vertices.size() == 3 && std::all_of(vertices.begin(), vertices.end(), complete)) {
        // The run is opened by its first triangle and stays open over the following faces, until
        // one that cannot join it or the end of the set.
        if (!inRun) glBegin(GL_TRIANGLES);
        inRun = true;
        if (shareCorners) {
          sendCorner(vertices[1], drawnNormal, false);
          sendCorner(vertices[2], drawnNormal, false);
          sendCorner(vertices[0], drawnNormal, true);
        } else {
          sendVertex(vertices[1]);
          sendVertex(vertices[2]);
          sendVertex(vertices[0]);
        }
        ++face;
        k = end + 1;
        continue;
      }
      // The branches below issue their own glBegin, which is an error inside an open primitive.
      if (inRun) glEnd();
      inRun = false;
      if (tess) {
        extra.clear();
        // Tells GLU which plane to project onto. Without it GLU would work out a normal of its own
        // from the contour.
        gluTessNormal(tess, faceNormal.x, faceNormal.y, faceNormal.z);
        gluTessBeginPolygon(tess, &extra);
        gluTessBeginContour(tess);
        // GLU keeps these addresses until gluTessEndPolygon, so `vertices` must not grow or be
        // cleared before then. That is why the loop takes references and not copies.
        for (TessVertex& v : vertices) gluTessVertex(tess, v.xyz, &v);
        gluTessEndContour(tess);
        gluTessEndPolygon(tess);
      } else {
        glBegin(GL_POLYGON);
        for (const TessVertex& v : vertices) sendVertex(v);
        glEnd();
      }
      ++face;
    }
    k = end + 1;
  }
  if (inRun) glEnd();
  if (tess) gluDeleteTess(tess);
  // These are fixed values, not the ones found on entry: lists that follow expect
  // counter-clockwise fronts, culling on and smooth shading.
  glFrontFace(GL_CCW);
  glEnable(GL_CULL_FACE);
  glShadeModel(GL_SMOOTH);
}

// Draws one strip for each run of indices between -1 entries. As in faceSet, an empty run does not
// advance `line`, which selects the colour when colours are given per line.
void lineSet(const Node& n) {
  const vrml::Field* points = fieldOf(n.firstChildOfType(NodeType::Coordinate), "point");
  const vrml::Field* colours = fieldOf(n.firstChildOfType(NodeType::Color), "color");
  const vrml::Field* coordIndex = n.findField("coordIndex");
  const vrml::Field* colourIndex = n.findField("colorIndex");
  const bool perVertex = n.getBool("colorPerVertex");
  const size_t pointCount = countOf(points), total = countOf(coordIndex);
  // White for drawing with lighting off, where the material colours below have no effect.
  glColor3f(1, 1, 1);
  size_t line = 0;
  for (size_t k = 0; k < total;) {
    size_t end = k;
    while (end < total && coordIndex->int32At(end) != -1) ++end;
    if (end > k) {
      if (!perVertex && colours) {
        const int32_t c = pick(colourIndex, line, line);
        if (valid(c, colours->size())) materialColour(colours->colorAt(size_t(c)));
      }
      glBegin(GL_LINE_STRIP);
      for (size_t p = k; p < end; ++p) {
        const int32_t i = coordIndex->int32At(p);
        // Skipping a bad index joins its neighbours directly: 0, 99, 1 with two points draws a
        // line from 0 to 1.
        if (!valid(i, pointCount)) continue;
        if (perVertex && colours) {
          const int32_t c = pick(colourIndex, p, size_t(i));
          if (valid(c, colours->size())) materialColour(colours->colorAt(size_t(c)));
        }
        const Vec3f q = points->vec3fAt(size_t(i));
        glVertex3f(q.x, q.y, q.z);
      }
      glEnd();
      ++line;
    }
    k = end + 1;
  }
}

void pointSet(const Node& n) {
  const vrml::Field* points = fieldOf(n.firstChildOfType(NodeType::Coordinate), "point");
  const vrml::Field* colours = fieldOf(n.firstChildOfType(NodeType::Color), "color");
  glColor3f(1, 1, 1);
  glBegin(GL_POINTS);
  for (size_t i = 0; i < countOf(points); ++i) {
    // When there are fewer colours than points, the remaining points keep the last colour sent.
    if (colours && i < colours->size()) materialColour(colours->colorAt(i));
    const Vec3f q = points->vec3fAt(i);
    glVertex3f(q.x, q.y, q.z);
  }
  glEnd();
}

void box(const Node& n) {
  const Vec3f s = n.getVec3f("size");
  // The box is centred on the origin, so a size of 2 gives corners at -1 and 1.
  const float x = s.x / 2, y = s.y / 2, z = s.z / 2;
  struct Face {
    Vec3f normal;
    std::array<Vec3f, 4> corners;
  };
  // Corners clockwise seen from outside, from the top left; drawn in
  // reverse, from the bottom left, with (0, 1), (1, 1), (1, 0), (0, 0),
  // which puts the image's first row (uploaded first) at the top.
  const Face faces[6] = {
      {{0, 0, 1}, {{{-x, y, z}, {x, y, z}, {x, -y, z}, {-x, -y, z}}}},
      {{0, 0, -1}, {{{x, y, -z}, {-x, y, -z}, {-x, -y, -z}, {x, -y, -z}}}},
      {{1, 0, 0}, {{{x, y, z}, {x, y, -z}, {x, -y, -z}, {x, -y, z}}}},
      {{-1, 0, 0}, {{{-x, y, -z}, {-x, y, z}, {-x, -y, z}, {-x, -y, -z}}}},
      {{0, 1, 0}, {{{-x, y, -z}, {x, y, -z}, {x, y, z}, {-x, y, z}}}},
      {{0, -1, 0}, {{{-x, -y, z}, {x, -y, z}, {x, -y, -z}, {-x, -y, -z}}}},
  };
  const float tex[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  glFrontFace(GL_CCW);
  for (const Face& f : faces) {
    glBegin(GL_POLYGON);
    glNormal3f(f.normal.x, f.normal.y, f.normal.z);
    // The counter is signed because it has to go below zero to end the loop. Corner 3 pairs with
    // tex[0], corner 0 with tex[3].
    for (int c = 3; c >= 0; --c) {
      glTexCoord2f(tex[3 - c][0], tex[3 - c][1]);
      glVertex3f(f.corners[size_t(c)].x, f.corners[size_t(c)].y, f.corners[size_t(c)].z);
    }
    glEnd();
  }
}

// Returns null when GLU cannot allocate one. The caller frees it with gluDeleteQuadric.
GLUquadric* newQuadric() {
  GLUquadric* q = gluNewQuadric();
  if (q) {
    gluQuadricDrawStyle(q, GLU_FILL);
    gluQuadricNormals(q, GLU_SMOOTH);
    gluQuadricTexture(q, GL_TRUE);
  }
  return q;
}

// Cone and Cylinder share the set-up that lays GLU's z axis along -y, so
// the quadric runs from the top (z = 0) to the bottom (z = height).
void roundBody(const Node& n, bool cone) {
  GLUquadric* q = newQuadric();
  if (!q) return;
  const float height = n.getFloat("height");
  const float radius = cone ? n.getFloat("bottomRadius") : n.getFloat("radius");
  const int slices = cone ? 15 : 12, stacks = cone ? 10 : 2;
  glFrontFace(GL_CCW);
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  // Half a turn about y takes s to -s and leaves t alone, so the image runs the other way round
  // the body.
  glRotatef(180, 0, 1, 0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glRotatef(180, 0, 1, 0);
  glRotatef(90, 1, 0, 0);
  // GL applies the last matrix first: the body is centred along z, then turned so that z becomes
  // -y. With height 2, z = 0 moves to -1 and ends at y = 1, while z = 2 ends at y = -1.
  glTranslatef(0, 0, -height / 2);
  // The first radius belongs to z = 0, which is the top, so 0 there makes the cone's tip.
  if (n.getBool("side")) gluCylinder(q, cone ? 0.0 : radius, radius, height, slices, stacks);
  if (!cone && n.getBool("top")) {
    // A disk faces along +z, which points down after the rotations, so the top has to be turned
    // over. The orientation is put back because the bottom disk should face down.
    gluQuadricOrientation(q, GLU_INSIDE);
    gluDisk(q, 0, radius, slices, stacks);
    gluQuadricOrientation(q, GLU_OUTSIDE);
  }
  if (n.getBool("bottom")) {
    // Adds to the earlier shift of -height / 2, so it must come before glPopMatrix.
    glTranslatef(0, 0, height);
    gluDisk(q, 0, radius, slices, stacks);
  }
  glPopMatrix();
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  gluDeleteQuadric(q);
}

void sphere(const Node& n) {
  GLUquadric* q = newQuadric();
  if (!q) return;
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glRotatef(180, 0, 1, 0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // Moves the poles from the z axis to the y axis. GLU gives t = 0 at z = -radius, which ends up
  // on top, so the image's first row lies at the upper pole.
  glRotatef(90, 1, 0, 0);
  glRotatef(180, 0, 0, 1);
  gluSphere(q, n.getFloat("radius"), 16, 16);
  glPopMatrix();
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  gluDeleteQuadric(q);
}

void elevationGrid(const Node& n) {
  const int32_t nx = n.getInt32("xDimension"), nz = n.getInt32("zDimension");
  // With fewer than two points either way there is no cell. This also keeps the divisors nx - 1
  // and nz - 1 below from being zero.
  if (nx < 2 || nz < 2) return;
  const float dx = n.getFloat("xSpacing"), dz = n.getFloat("zSpacing");
  const vrml::Field* heights = n.findField(FieldKind::Field, "height");
  const vrml::Field* colours = fieldOf(n.firstChildOfType(NodeType::Color), "color");
  const vrml::Field* normals = fieldOf(n.firstChildOfType(NodeType::Normal), "vector");
  const vrml::Field* texCoords = fieldOf(n.firstChildOfType(NodeType::TextureCoordinate), "point");
  const bool colourPerVertex = n.getBool("colorPerVertex"), normalPerVertex = n.getBool("normalPerVertex");
  // Points are stored row by row along x: with nx = 3, the point x = 1, z = 2 has index 7.
  auto index = [nx](int32_t x, int32_t z) { return size_t(z) * size_t(nx) + size_t(x); };
  auto point = [&](int32_t x, int32_t z) {
    return Vec3f{static_cast<float>(x) * dx, heights ? heights->floatAt(index(x, z)) : 0.0f, static_cast<float>(z) * dz};
  };
  glFrontFace(n.getBool("ccw") ? GL_CCW : GL_CW);
  if (n.getBool("solid")) glEnable(GL_CULL_FACE);
  else glDisable(GL_CULL_FACE);
  glNormal3f(0, 1, 0);
  for (int32_t z = 0; z + 1 < nz; ++z) {
    for (int32_t x = 0; x + 1 < nx; ++x) {
      // Cells are numbered separately from points, with nx - 1 to a row: for nx = 3, the cell x =
      // 1, z = 1 is number 3.
      const size_t cell = size_t(z) * size_t(nx - 1) + size_t(x);
      // Both halves share the diagonal from (x, z) and run counter-clockwise seen from above. On
      // flat ground with positive spacing the first gives (0, 0, dz) × (dx, 0, 0), which points to
      // +y.
      const std::array<std::array<int32_t, 2>, 3> triangles[2] = {
          {{{x, z}, {x, z + 1}, {x + 1, z + 1}}}, {{{x, z}, {x + 1, z + 1}, {x + 1, z}}}};
      for (const auto& tri : triangles) {
        const Vec3f p0 = point(tri[0][0], tri[0][1]), p1 = point(tri[1][0], tri[1][1]),
                    p2 = point(tri[2][0], tri[2][1]);
        const Vec3f faceNormal = normalised(cross(sub(p1, p0), sub(p2, p1)), {0, 1, 0});
        glBegin(GL_POLYGON);
        // Normals per cell are used for both triangles, and the computed normal only when there is
        // no Normal node. Normals per vertex are sent in the corner loop instead.
        if (normals && !normalPerVertex && cell < normals->size()) {
          const Vec3f v = normals->vec3fAt(cell);
          glNormal3f(v.x, v.y, v.z);
        } else if (!normals) {
          glNormal3f(faceNormal.x, faceNormal.y, faceNormal.z);
        }
        if (colours && !colourPerVertex && cell < colours->size()) materialColour(colours->colorAt(cell));
        for (const auto& c : tri) {
          const size_t i = index(c[0], c[1]);
          if (colours && colourPerVertex && i < colours->size()) materialColour(colours->colorAt(i));
          if (normals && normalPerVertex && i < normals->size()) {
            const Vec3f v = normals->vec3fAt(i);
            glNormal3f(v.x, v.y, v.z);
          }
          if (texCoords && i < texCoords->size()) {
            const vrml::Vec2f st = texCoords->vec2fAt(i);
            glTexCoord2f(st.x, 1.0f - st.y);
          } else {
            glTexCoord2f(float(c[0]) / float(nx - 1), float(c[1]) / float(nz - 1));
          }
          const Vec3f p = point(c[0], c[1]);
          glVertex3f(p.x, p.y, p.z);
        }
        glEnd();
      }
    }
  }
  glFrontFace(GL_CCW);
  glEnable(GL_CULL_FACE);
}

// Rotates v about the axis by splitting it into a part along the axis, which stays, and a part
// across it, which turns. Turning (1, 0, 0) by 90 degrees about +z gives (0, 1, 0). A zero axis is
// replaced by +z.
Vec3f rotate(const vrml::Rotation& r, Vec3f v) {
  const Vec3f axis = normalised({r.x, r.y, r.z}, {0, 0, 1});
  const float c = std::cos(r.angle), s = std::sin(r.angle);
  const float d = axis.x * v.x + axis.y * v.y + axis.z * v.z;
  return add(add(scale(v, c), scale(cross(axis, v), s)), scale(axis, d * (1 - c)));
}

float dot(Vec3f a, Vec3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Exact comparison: it looks for a start point that is repeated as the end, not for points that
// are merely close.
bool samePoint(Vec3f a, Vec3f b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The plane each cross-section is laid in: y along the spine, z across the
// bend, x = y × z. Where the spine does not bend (its ends, straight runs)
// z is taken from the nearest bend before, else after, so a bar does not
// twist where it turns; a spine without any bend turns the plane as the
// rotation that takes +y onto the spine's direction.
struct SectionFrame {
  Vec3f x, y, z;
};

// Returns one frame per spine point and needs at least two points, which extrusion checks. It
// finds y and, at bends, z for each point, then fills in the missing z vectors and finally makes
// the axes perpendicular.
std::vector<SectionFrame> sectionFrames(const vrml::Field& spine) {
  const size_t n = spine.size();
  auto at = [&spine](size_t i) { return spine.vec3fAt(i); };
  const bool closed = n > 2 && samePoint(at(0), at(n - 1));
  constexpr float kTiny = 1e-6f;
  std::vector<Vec3f> ys(n), zs(n);
  std::vector<bool> zKnown(n, false);
  // The direction of the first segment with a usable length. It stays +y if all points coincide.
  Vec3f direction{0, 1, 0};
  for (size_t i = 0; i + 1 < n; ++i)
    if (length(sub(at(i + 1), at(i))) > kTiny) {
      direction = normalised(sub(at(i + 1), at(i)), direction);
      break;
    }
  for (size_t i = 0; i < n; ++i) {
    Vec3f next, prev;
    // Inner points look along the line between their two neighbours. Both ends of a closed spine
    // use its second and last but one points, so their frames get the same y and the tube meets
    // itself. An open end uses its one segment.
    if (i > 0 && i + 1 < n) next = at(i + 1), prev = at(i - 1);
    else if (closed) next = at(1), prev = at(n - 2);
    else next = at(std::min(i + 1, n - 1)), prev = at(i == 0 ? 0 : i - 1);
    // Where the neighbours coincide there is no direction, so the previous point's is kept.
    ys[i] = normalised(sub(next, prev), i > 0 ? ys[i - 1] : direction);
    if ((i > 0 && i + 1 < n) || closed) {
      const Vec3f here = (i > 0 && i + 1 < n) ? at(i) : at(0);
      // Zero on a straight run. At the corner of (0,0,0), (0,1,0), (1,1,0) it is (1,0,0) ×
      // (0,-1,0) = (0,0,-1).
      const Vec3f z = cross(sub(next, here), sub(prev, here));
      if (length(z) > kTiny) zs[i] = normalised(z, z), zKnown[i] = true;
    }
  }
  const auto firstKnown = std::find(zKnown.begin(), zKnown.end(), true);
  if (firstKnown == zKnown.end()) {
    const Vec3f axis = cross({0, 1, 0}, direction);
    // The clamp keeps a rounding error just beyond 1 from making acos return NaN. When the spine
    // is parallel to y the axis vanishes, so straight down is half a turn about x and straight up
    // no turn.
    const vrml::Rotation turn = length(axis) > kTiny ? vrml::Rotation{axis.x, axis.y, axis.z, std::acos(std::clamp(direction.y, -1.0f, 1.0f))}
                                : direction.y < 0 ? vrml::Rotation{1, 0, 0, float(M_PI)}
                                                  : vrml::Rotation{0, 0, 1, 0};
    std::fill(zs.begin(), zs.end(), rotate(turn, {0, 0, 1}));
  } else {
    // Starting from the first bend gives its z to the points before it. The loop then carries the
    // latest z forward, and its sign test needs the previous entry to be final already.
    Vec3f last = zs[size_t(firstKnown - zKnown.begin())];
    for (size_t i = 0; i < n; ++i) {
      if (!zKnown[i]) zs[i] = last;
      else if (i > 0 && dot(zs[i], zs[i - 1]) < 0) zs[i] = scale(zs[i], -1);  // no half turn between neighbours
      last = zs[i];
    }
  }
  std::vector<SectionFrame> frames(n);
  for (size_t i = 0; i < n; ++i) {
    const Vec3f x = normalised(cross(ys[i], zs[i]), {1, 0, 0});
    // A z carried over from another bend need not be perpendicular to this y, so it is computed
    // again from x and y.
    frames[i] = {x, ys[i], cross(x, ys[i])};
  }
  return frames;
}

void extrusion(const Node& n) {
  const vrml::Field* spine = n.findField(FieldKind::Field, "spine");
  const vrml::Field* section = n.findField(FieldKind::Field, "crossSection");
  const vrml::Field* scales = n.findField(FieldKind::Field, "scale");
  const vrml::Field* orientations = n.findField(FieldKind::Field, "orientation");
  const size_t ns = countOf(spine), nc = countOf(section);
  if (ns < 2 || nc < 2) return;
  const std::vector<SectionFrame> frames = sectionFrames(*spine);
  std::vector<std::vector<Vec3f>> rings(ns);
  for (size_t i = 0; i < ns; ++i) {
    const Vec3f s = spine->vec3fAt(i);
    const SectionFrame& f = frames[i];
    // A list shorter than the spine repeats its last entry, so a single scale holds for the whole
    // spine. An empty list means no scaling; orientations work the same way.
    const vrml::Vec2f sc = countOf(scales) == 0 ? vrml::Vec2f{1, 1} : scales->vec2fAt(std::min(i, scales->size() - 1));
    const vrml::Rotation o = countOf(orientations) == 0 ? vrml::Rotation{}
                                                        : orientations->rotationAt(std::min(i, orientations->size() - 1));
    for (size_t j = 0; j < nc; ++j) {
      const vrml::Vec2f c = section->vec2fAt(j);
      // The section lies in the plane y = 0, its second coordinate along z. Scaling comes before
      // the rotation, and the next line places the result with the spine frame and moves it to the
      // spine point.
      const Vec3f local = rotate(o, {c.x * sc.x, 0, c.y * sc.y});
      rings[i].push_back(add(s, add(add(scale(f.x, local.x), scale(f.y, local.y)), scale(f.z, local.z))));
    }
  }
  glFrontFace(n.getBool("ccw") ? GL_CCW : GL_CW);
  glDisable(GL_CULL_FACE);
  // One normal for the whole triangle gives the sides a faceted look. A degenerate triangle gets
  // +z in place of a zero normal.
  auto triangle = [](Vec3f a, Vec3f b, Vec3f c) {
    const Vec3f nrm = normalised(cross(sub(b, a), sub(c, b)), {0, 0, 1});
    glNormal3f(nrm.x, nrm.y, nrm.z);
    glVertex3f(a.x, a.y, a.z);
    glVertex3f(b.x, b.y, b.z);
    glVertex3f(c.x, c.y, c.z);
  };
  glBegin(GL_TRIANGLES);
  // Each pair of neighbouring rings is joined by quads cut into two triangles: three rings of five
  // points make 2 × 4 × 2 = 16. The last section point is not joined to the first, so a section is
  // closed only if it repeats its start.
  for (size_t i = 0; i + 1 < ns; ++i)
    for (size_t j = 0; j + 1 < nc; ++j) {
      triangle(rings[i][j], rings[i + 1][j], rings[i + 1][j + 1]);
      triangle(rings[i][j], rings[i + 1][j + 1], rings[i][j + 1]);
    }
  glEnd();
  // Caps face out along the spine; a cross-section that is not convex goes
  // through the tessellator like a face set's polygons.
  GLUtesselator* tess = n.getBool("convex") ? nullptr : newTessellator(GLU_TESS_WINDING_ODD);
  auto cap = [&](const std::vector<Vec3f>& ring, Vec3f outward) {
    size_t count = ring.size();
    if (count > 1 && samePoint(ring.front(), ring.back())) --count;  // a closed cross-section repeats its start
    if (count < 3) return;
    // Must precede both ways of drawing: the vertices made below have hasNormal false, so the
    // tessellator's callbacks send no normal themselves.
    glNormal3f(outward.x, outward.y, outward.z);
    if (!tess) {
      glBegin(GL_POLYGON);
      for (size_t j = 0; j < count; ++j) glVertex3f(ring[j].x, ring[j].y, ring[j].z);
      glEnd();
      return;
    }
    // Sized once and not changed afterwards, as GLU holds pointers into it until the polygon ends.
    std::vector<TessVertex> vertices(count);
    for (size_t j = 0; j < count; ++j) {
      vertices[j].xyz[0] = ring[j].x;
      vertices[j].xyz[1] = ring[j].y;
      vertices[j].xyz[2] = ring[j].z;
    }
    std::deque<TessVertex> extra;
    gluTessNormal(tess, outward.x, outward.y, outward.z);
    gluTessBeginPolygon(tess, &extra);
    gluTessBeginContour(tess);
    for (TessVertex& v : vertices) gluTessVertex(tess, v.xyz, &v);
    gluTessEndContour(tess);
    gluTessEndPolygon(tess);
  };
  // The frame's y points forward along the spine, so the first cap needs it reversed to face
  // outwards.
  if (n.getBool("beginCap")) cap(rings.front(), scale(frames.front().y, -1));
  if (n.getBool("endCap")) cap(rings.back(), frames.back().y);
  if (tess) gluDeleteTess(tess);
  glFrontFace(GL_CCW);
  glEnable(GL_CULL_FACE);
}

}  // namespace

// Returns whether the node was handed to a drawing function, not whether anything was drawn: a
// grid that is too small still gives true.
bool compileGeometry(const Node& node) {
  switch (node.type()) {
    case NodeType::IndexedFaceSet:
      if (!node.firstChildOfType(NodeType::Coordinate)) return false;
      faceSet(node);
      return true;
    case NodeType::IndexedLineSet: lineSet(node); return true;
    case NodeType::PointSet: pointSet(node); return true;
    case NodeType::Box: box(node); return true;
    case NodeType::Cone: roundBody(node, true); return true;
    case NodeType::Cylinder: roundBody(node, false); return true;
    case NodeType::Sphere: sphere(node); return true;
    case NodeType::ElevationGrid: elevationGrid(node); return true;
    case NodeType::Extrusion: extrusion(node); return true;
    default: return false;
  }
}

// Agrees with compileGeometry about face sets without a Coordinate. It answers true for any other
// type, even one compileGeometry rejects, so it is meant to be asked about geometry nodes.
bool needsList(const Node& node) {
  return node.type() != NodeType::IndexedFaceSet || node.firstChildOfType(NodeType::Coordinate) != nullptr;
}

}  // namespace lattica::render::detail

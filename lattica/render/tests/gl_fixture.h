/*
 * Gives a test a real GL context without a window. The constructor works in a fixed order:
 * surface, context, then framebuffer object, which stays bound so that later drawing lands in it.
 * If the context fails, no framebuffer object exists, so check ok() before calling image().
 */
#pragma once
// A compatibility-profile context on an offscreen surface drawing into a
// framebuffer object, for tests that look at pixels.
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>
#include <memory>

namespace lattica::rendertest {

inline QSurfaceFormat compatibilityFormat() {
  QSurfaceFormat f;
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setProfile(QSurfaceFormat::CompatibilityProfile);
  f.setVersion(2, 1);
  f.setDepthBufferSize(24);
  return f;
}

class GlCanvas {
 public:
  explicit GlCanvas(int width = 64, int height = 64) : m_width(width), m_height(height) {
    m_surface.setFormat(compatibilityFormat());
    m_surface.create();
    m_context.setFormat(compatibilityFormat());
    if (!m_context.create() || !m_context.makeCurrent(&m_surface)) return;
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::Depth);
    m_fbo = std::make_unique<QOpenGLFramebufferObject>(width, height, format);
    m_fbo->bind();
  }
  ~GlCanvas() {
    // Deleting the framebuffer object frees GL names, which needs its context current; that is why
    // it goes before doneCurrent.
    if (m_context.isValid()) m_context.makeCurrent(&m_surface);
    m_fbo.reset();
    m_context.doneCurrent();
  }
  bool ok() const { return m_fbo && m_fbo->isValid(); }
  int width() const { return m_width; }
  int height() const { return m_height; }
  QImage image() const { return m_fbo->toImage(); }

 private:
  int m_width, m_height;
  QOffscreenSurface m_surface;
  QOpenGLContext m_context;
  std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
};

}  // namespace lattica::rendertest

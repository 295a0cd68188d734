/*
 * Plays a range of frames from an MPEG or AVI file in its own window and can play it again on
 * request. playRange() does the whole play on the calling thread: readFrames() hands over a frame,
 * the callback turns it into an image for the view, and waiting events are handled before the next
 * one. Since events arrive in the middle of a play, m_playing refuses a second play and m_closing
 * makes a close wait until reading stops.
 */
#include "cinetra/gui/display_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "cinetra/app/messages.h"
#include "cinetra/engine/status.h"
#include "cinetra/gui/frames.h"
#include "desktop/message_box.h"

namespace cinetra::gui {

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
  // Qt does not erase the background under this attribute, so paintEvent() has to cover the whole
  // widget: black without an image, otherwise a picture of exactly the widget's size.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureView::setImage(const QImage& image) {
  const bool resized = image.size() != m_image.size();
  m_image = image;
  if (resized) {
    setFixedSize(m_image.size());
    updateGeometry();
  }
  // Drawn at once: the player runs on this thread and only dispatches
  // events between frames.
  repaint();
}

QSize PictureView::sizeHint() const { return m_image.isNull() ? QSize(160, 120) : m_image.size(); }

void PictureView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (m_image.isNull())
    p.fillRect(rect(), Qt::black);
  else
    p.drawImage(0, 0, m_image);
}

DisplayWindow::DisplayWindow(int32_t type, std::string path, int32_t from, int32_t to, QWidget* parent)
    : QWidget(parent, Qt::Window), m_type(type), m_path(std::move(path)), m_from(from), m_to(to) {
  setObjectName(type == kTypeMpeg ? QStringLiteral("MPEG_parent") : QStringLiteral("AVI_parent"));
  // Without a slash find_last_of gives npos, and adding 1 wraps it to 0, so the whole path becomes
  // the name.
  const QString name = QString::fromStdString(m_path.substr(m_path.find_last_of('/') + 1));
  setWindowTitle(QStringLiteral("%1 - %2").arg(type == kTypeMpeg ? QStringLiteral("MPEG") : QStringLiteral("AVI"),
                                                name));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  m_view = new PictureView;
  m_view->setObjectName(type == kTypeMpeg ? QStringLiteral("MPEG_display") : QStringLiteral("AVI_display"));
  layout->addWidget(m_view);
  auto* strip = new QHBoxLayout;
  strip->setContentsMargins(4, 4, 4, 4);
  m_again = new QToolButton;
  m_again->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  m_again->setToolTip(QStringLiteral("Play again"));
  strip->addStretch();
  strip->addWidget(m_again);
  strip->addStretch();
  layout->addLayout(strip);
  connect(m_again, &QToolButton::clicked, this, [this] { playRange(); });
}

DisplayWindow::~DisplayWindow() = default;

int32_t DisplayWindow::playRange() {
  // processEvents() below can lead back here, so a second call during a play returns 0 without
  // reading anything.
  if (m_playing) return 0;
  m_playing = true;
  m_again->setEnabled(false);
  m_shown = 0;
  const int32_t status = readFrames(m_type, m_path, RawFormat{}, m_from, m_to, [this](const Frame& f) {
    const std::vector<uint8_t> rgb = frameRgb(f);
    QImage image(rgb.data(), f.cols, f.rows, f.cols * 3, QImage::Format_RGB888);
    // The QImage only wraps the local rgb buffer, which is gone when the callback returns. The
    // view keeps its image for later paints, so it needs a deep copy.
    m_view->setImage(image.copy());
    ++m_shown;
    emit frameShown(f.number);
    QApplication::processEvents();
    return !m_closing;
  }, m_decoding);
  // Cleared before the close is queued, because closeEvent() ignores a close as long as this is
  // set.
  m_playing = false;
  if (m_closing) {
    // Closed while drawing: the close was held back until the frames stopped.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return status;
  }
  m_again->setEnabled(true);
  if (status != 0) {
    const int32_t code = m_type == kTypeMpeg ? static_cast<int32_t>(kCodeMpegPlay) : status;
    desktop::showMessage(this, QMessageBox::Critical, QString::fromStdString(app::errorTitle(code)),
                         QString::fromStdString(app::errorText(code)));
  }
  return status;
}

void DisplayWindow::closeEvent(QCloseEvent* event) {
  // A close in the middle of a play ends the play after the frame being
  // drawn, and then the window.
  if (m_playing) {
    m_closing = true;
    event->ignore();
    return;
  }
  event->accept();
}

}  // namespace cinetra::gui

#pragma once
// The AVI and MPEG display windows: every frame of the play range drawn as
// fast as it decodes, with a button under the picture that plays the range
// again.
#include <QImage>
#include <QWidget>
#include <string>

#include "cinetra/run/frame_source.h"

class QToolButton;

namespace cinetra::gui {

/// The picture child: repaints the last frame on request.
class PictureView : public QWidget {
  Q_OBJECT
public:
  explicit PictureView(QWidget* parent = nullptr);
  void setImage(const QImage& image);
  const QImage& image() const { return m_image; }
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QImage m_image;
};

class DisplayWindow : public QWidget {
  Q_OBJECT
public:
  /// @param type kTypeMpeg or kTypeAvi
  DisplayWindow(int32_t type, std::string path, int32_t from, int32_t to, QWidget* parent = nullptr);
  /// The MPEG decoder's switches for the next plays.
  void setMpegDecoding(const MpegDecoding& decoding) { m_decoding = decoding; }
  ~DisplayWindow() override;

  /// Shows frames from..to one after the other, dispatching the window
  /// messages between frames. A failure shows the error (6508 for MPEG).
  /// @returns 0 or the status of the failure.
  int32_t playRange();

  int32_t framesShown() const { return m_shown; }
  PictureView* picture() const { return m_view; }
  QToolButton* againButton() const { return m_again; }

signals:
  /// After every frame drawn.
  void frameShown(int32_t number);

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  int32_t m_type;
  std::string m_path;
  int32_t m_from;
  int32_t m_to;
  MpegDecoding m_decoding;
  int32_t m_shown = 0;
  bool m_playing = false;
  bool m_closing = false;
  PictureView* m_view;
  QToolButton* m_again;
};

}  // namespace cinetra::gui

#pragma once
// The player of File > Play: a small bordered child of the main window that
// plays one WAV file through Qt Multimedia and says when it has stopped.
#include <QFrame>
#include <functional>

class QAudioOutput;
class QLabel;
class QMediaPlayer;

namespace sonidra::gui {

/// Whether an audio output exists. Tests replace it; an empty probe
/// restores the real one. @returns the previous probe.
using AudioProbe = std::function<bool()>;
AudioProbe setAudioProbe(AudioProbe probe);
bool audioOutputAvailable();

class PlayerWindow : public QFrame {
  Q_OBJECT
public:
  PlayerWindow(const QString& path, QWidget* parent);
  ~PlayerWindow() override;
  /// Starts playing. @returns false when there is nothing to play on.
  bool start();
  QString path() const { return m_path; }

signals:
  /// Playback ended by itself (end of the file).
  void stopped();
  /// The media back end refused the file or the device.
  void failed();

private:
  QString m_path;
  QMediaPlayer* m_player = nullptr;
  QAudioOutput* m_output = nullptr;
  QLabel* m_position = nullptr;
};

}  // namespace sonidra::gui

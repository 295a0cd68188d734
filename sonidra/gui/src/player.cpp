/*
 * Plays one audio file in a small panel showing its name and the elapsed time. The constructor
 * only builds the labels; start() checks for an output device, creates the Qt player and begins
 * playback. From then on Qt's signals drive the clock, and the end of the media or an error is
 * passed on as stopped() or failed(). A process-wide probe can replace the device check.
 */
#include "sonidra/gui/player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

namespace sonidra::gui {
namespace {
AudioProbe& probe() {
  static AudioProbe p;
  return p;
}

// Fractions of a second are cut off, not rounded: 65900 ms gives 65 s, shown as 1:05.
QString clock(qint64 ms) {
  const qint64 s = ms / 1000;
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}
}  // namespace

// Hands back the previous probe so the caller can restore it; an empty probe brings back the real
// device check.
AudioProbe setAudioProbe(AudioProbe p) {
  AudioProbe previous = std::move(probe());
  probe() = std::move(p);
  return previous;
}

bool audioOutputAvailable() {
  if (probe()) return probe()();
  return !QMediaDevices::defaultAudioOutput().isNull();
}

PlayerWindow::PlayerWindow(const QString& path, QWidget* parent) : QFrame(parent), m_path(path) {
  setObjectName(QStringLiteral("playerWindow"));
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(2);
  setAutoFillBackground(true);
  auto* name = new QLabel(QStringLiteral("\u25B6 ") + QFileInfo(path).fileName(), this);
  m_position = new QLabel(QStringLiteral("0:00"), this);
  m_position->setObjectName(QStringLiteral("playerPosition"));
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(name, 1);
  layout->addWidget(m_position);
  setMinimumWidth(320);
}

PlayerWindow::~PlayerWindow() {
  // start() may have returned before creating the player.
  if (m_player != nullptr) m_player->stop();
}

bool PlayerWindow::start() {
  if (!audioOutputAvailable()) return false;
  m_output = new QAudioOutput(this);
  m_player = new QMediaPlayer(this);
  m_player->setAudioOutput(m_output);
  connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) { m_position->setText(clock(ms)); });
  connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
    if (status == QMediaPlayer::EndOfMedia) emit stopped();
    if (status == QMediaPlayer::InvalidMedia) emit failed();
  });
  connect(m_player, &QMediaPlayer::errorOccurred, this,
          [this](QMediaPlayer::Error error, const QString&) {
            if (error != QMediaPlayer::NoError) emit failed();
          });
  // Set after the handlers are connected, so an early load failure is still reported.
  m_player->setSource(QUrl::fromLocalFile(m_path));
  m_player->play();
  return true;
}

}  // namespace sonidra::gui

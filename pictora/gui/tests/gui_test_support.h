#pragma once
// Helpers of the window tests: scripted answers for file choosers and
// modal dialogs, recorded desktop openers, and generated image files.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <deque>
#include <functional>

#include "desktop/file_chooser.h"
#include "desktop/opener.h"
#include "pictora/gui/engine_calls.h"

namespace testing_support {

/// Answers the file choosers in order and keeps the requests.
class ScriptedFiles {
public:
  ScriptedFiles() {
    m_previous = desktop::setFileChooserHook([this](const desktop::FileRequest& r) {
      requests.push_back(r);
      if (m_answers.empty()) return desktop::FileAnswer{};
      desktop::FileAnswer a = m_answers.front();
      m_answers.pop_front();
      if (a.filterIndex < 0) a.filterIndex = r.filterIndex;
      return a;
    });
  }
  ~ScriptedFiles() { desktop::setFileChooserHook(std::move(m_previous)); }
  void answer(const QString& path) { m_answers.push_back({true, path, -1}); }
  void cancel() { m_answers.push_back({false, {}, 0}); }
  std::vector<desktop::FileRequest> requests;

private:
  std::deque<desktop::FileAnswer> m_answers;
  desktop::FileChooserHook m_previous;
};

/// Records what the desktop opener was asked to open.
class RecordedOpener {
public:
  RecordedOpener() {
    m_previous = desktop::setOpenerHook([this](const QString& p) {
      opened << p;
      return true;
    });
  }
  ~RecordedOpener() { desktop::setOpenerHook(std::move(m_previous)); }
  QStringList opened;

private:
  desktop::OpenerHook m_previous;
};

/// Steps run, in order, on the modal dialogs named: each step waits until
/// the active modal widget carries its object name.
class ModalScript : public QObject {
public:
  ModalScript() {
    connect(&m_timer, &QTimer::timeout, this, [this] {
      if (m_steps.empty()) return;
      QWidget* w = QApplication::activeModalWidget();
      if (w == nullptr || w->objectName() != m_steps.front().first) return;
      auto step = std::move(m_steps.front());
      m_steps.pop_front();
      step.second(qobject_cast<QDialog*>(w));
    });
    m_timer.start(5);
  }
  void then(const QString& name, std::function<void(QDialog*)> step) { m_steps.emplace_back(name, std::move(step)); }
  bool done() const { return m_steps.empty(); }

private:
  QTimer m_timer;
  std::deque<std::pair<QString, std::function<void(QDialog*)>>> m_steps;
};

inline pictora::gui::Picture binaryLogo(int rows, int columns) {
  pictora::gui::Picture logo = pictora::gui::Picture::blank(rows, columns, false);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      logo.red[static_cast<size_t>(r) * columns + c] = ((r / 4 + c / 4) % 2 != 0 || r == c) ? 255 : 0;
  return logo;
}

/// Writes a picture as an uncompressed TIFF (min-is-black or RGB).
inline bool writeTiff(const QString& path, const pictora::gui::Picture& picture) {
  pictora::gui::SaveChoice choice;
  choice.tiffPhotometric = picture.colour ? 2 : 1;
  return pictora::gui::savePicture(path.toStdString(), picture, choice) == 0;
}

inline QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// Keeps the recent-file list of the tests away from the user's.
inline void isolateSettings() {
  QStandardPaths::setTestModeEnabled(true);
  QApplication::setOrganizationName(QStringLiteral("PictoraTests"));
  QApplication::setApplicationName(QStringLiteral("PictoraTests"));
}

}  // namespace testing_support

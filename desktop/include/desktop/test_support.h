#pragma once
// What the windows' tests share: file choosers answered from a script,
// a recorded desktop opener, steps run on modal dialogs as they open, and
// settings kept away from the user's. Header-only; tests include it.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "desktop/file_chooser.h"
#include "desktop/opener.h"

namespace desktop::test {

/// Answers the file choosers in order and keeps the requests. An answer
/// without a filter of its own keeps the filter the request proposed.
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
  ScriptedFiles(const ScriptedFiles&) = delete;
  ScriptedFiles& operator=(const ScriptedFiles&) = delete;

  void answer(const QString& path) { m_answers.push_back({true, path, -1, {path}}); }
  void answerMany(const QStringList& paths) { m_answers.push_back({true, paths.value(0), -1, paths}); }
  void cancel() { m_answers.push_back({false, {}, 0, {}}); }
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
  RecordedOpener(const RecordedOpener&) = delete;
  RecordedOpener& operator=(const RecordedOpener&) = delete;
  QStringList opened;

 private:
  desktop::OpenerHook m_previous;
};

/// Steps run, in order, on the modal dialogs named: each step waits until
/// the active modal widget carries its object name. With
/// `rejectUnexpected`, a modal dialog the script does not name next is
/// noted in `seen` and rejected, so a wrong order fails a test instead of
/// blocking it.
class ModalScript : public QObject {
 public:
  explicit ModalScript(bool rejectUnexpected = false) {
    connect(&m_timer, &QTimer::timeout, this, [this, rejectUnexpected] {
      QWidget* w = QApplication::activeModalWidget();
      if (w == nullptr) return;
      auto* dialog = qobject_cast<QDialog*>(w);
      if (m_steps.empty() || w->objectName() != m_steps.front().first) {
        if (rejectUnexpected) {
          seen << QStringLiteral("unexpected ") + w->objectName();
          if (dialog != nullptr) dialog->reject();
        }
        return;
      }
      auto step = std::move(m_steps.front());
      m_steps.pop_front();
      seen << w->objectName();
      step.second(dialog);
    });
    m_timer.start(5);
  }
  void then(const QString& name, std::function<void(QDialog*)> step) { m_steps.emplace_back(name, std::move(step)); }
  bool done() const { return m_steps.empty(); }
  QStringList seen;

 private:
  QTimer m_timer;
  std::deque<std::pair<QString, std::function<void(QDialog*)>>> m_steps;
};

inline QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// Keeps the tests' recent files and data folders away from the user's.
inline void isolateSettings(const QString& name) {
  QStandardPaths::setTestModeEnabled(true);
  QApplication::setOrganizationName(name);
  QApplication::setApplicationName(name);
}

}  // namespace desktop::test

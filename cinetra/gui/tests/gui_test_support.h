#pragma once
// Helpers of the dialog tests: scripted answers for file choosers and modal
// dialogs, recorded desktop openers, and generated clips.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QSpinBox>
#include <QTimer>
#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cinetra/app/cli.h"
#include "cinetra/app/sample.h"
#include "cinetra/gui/dialogs.h"
#include "desktop/file_chooser.h"
#include "desktop/opener.h"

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
      return a;
    });
  }
  ~ScriptedFiles() { desktop::setFileChooserHook(std::move(m_previous)); }
  void answer(const QString& path) { m_answers.push_back({true, path, 0}); }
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

/// Fills the "Set Raw-Format File Info" dialog with a size and accepts it.
inline void answerRawFormat(ModalScript& script, int width, int height, int uvMode = 1) {
  script.then(QStringLiteral("RawFormatDialog"), [=](QDialog* d) {
    auto* raw = static_cast<cinetra::gui::RawFormatDialog*>(d);
    raw->widthSpin()->setValue(width);
    raw->heightSpin()->setValue(height);
    raw->uvModeRadio(uvMode)->setChecked(true);
    raw->accept();
  });
}

/// A generated raw YUV clip base0.Y ... in @p dir; @returns the file a user
/// picks for it, frame 1 (a "0" does not end the proposed base name, so
/// base0.Y would propose "base0").
inline QString rawClip(const QString& dir, const QString& name, int rows, int cols, int frames, int uvMode = 1) {
  const QString base = QDir(dir).filePath(name);
  cinetra::app::writeSampleSequence(base.toStdString(), rows, cols, frames, uvMode);
  return base + QStringLiteral("1.Y");
}

/// Runs the headless program; @returns its exit status, stdout in @p out.
inline int headless(const std::vector<std::string>& args, std::string* out = nullptr) {
  std::ostringstream o, e;
  const int status = cinetra::app::runCli(args, o, e);
  if (out) *out = o.str();
  return status;
}

inline QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace testing_support

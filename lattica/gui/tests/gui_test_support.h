#pragma once
// Helpers of the window tests: scripted file choosers and generated worlds.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <deque>
#include <string>

#include "desktop/file_chooser.h"
#include "lattica/testing/mesh_fixtures.h"

namespace lattica::guitest {

/// Answers the file choosers in order.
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

inline void writeText(const QString& path, const std::string& text) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(text.data(), qint64(text.size()));
}

inline QString readText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

/// A world with one face set that can carry a mark (over 1000 vertices).
inline std::string markableWorld() { return fixtures::worldText({fixtures::sampleEllipsoid()}); }

/// Writes a world into `dir` and returns its path.
inline QString writeWorld(const QTemporaryDir& dir, const QString& name, const std::string& text) {
  const QString path = QDir(dir.path()).filePath(name);
  writeText(path, text);
  return path;
}

}  // namespace lattica::guitest

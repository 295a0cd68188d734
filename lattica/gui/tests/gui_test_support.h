#pragma once
// Helpers of the window tests: scripted file choosers and generated worlds.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <deque>
#include <string>

#include "desktop/test_support.h"
#include "lattica/testing/mesh_fixtures.h"

namespace lattica::guitest {

using desktop::test::ScriptedFiles;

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

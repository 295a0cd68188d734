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
#include "desktop/test_support.h"

namespace testing_support {

using desktop::test::ModalScript;
using desktop::test::RecordedOpener;
using desktop::test::ScriptedFiles;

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

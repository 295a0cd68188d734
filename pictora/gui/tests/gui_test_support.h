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

#include "desktop/test_support.h"
#include "pictora/gui/engine_calls.h"

namespace testing_support {

using desktop::test::ModalScript;
using desktop::test::readAll;
using desktop::test::RecordedOpener;
using desktop::test::ScriptedFiles;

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

/// Keeps the recent-file list of the tests away from the user's.
inline void isolateSettings() { desktop::test::isolateSettings(QStringLiteral("PictoraTests")); }

}  // namespace testing_support

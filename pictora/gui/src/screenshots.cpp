/*
 * Renders the main window and its dialogs with generated pictures and saves each as an image in
 * one folder. The embedding and detection results shown come from real engine calls, not from
 * fixed text. It needs a running QApplication and returns the paths in the order they were saved.
 */
#include "pictora/gui/screenshots.h"

#include "desktop/screenshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMdiArea>
#include <QSet>
#include <QTabWidget>

#include "pictora/gui/dialogs.h"
#include "pictora/gui/engine_calls.h"
#include "pictora/gui/main_window.h"

namespace pictora::gui {
namespace {

QString save(QWidget* widget, const QString& folder, const QString& name) {
  return desktop::saveScreenshot(widget, folder, name, false);
}

}  // namespace


QStringList renderScreenshots(const QString& folder) {
  QDir().mkpath(folder);
  QStringList files;
  // Declared before the dialogs that take it as parent, so it is destroyed after them.
  MainWindow window;
  window.resize(1000, 720);
  const Picture picture = syntheticPicture(360, 480, true, 7);
  window.addDocument(picture, QStringLiteral("harbour.tif"));
  AppSettings settings = window.settings();
  const EmbedResult marked = embedPicture(settings, picture);
  // If embedding fails, the signed copy is left out and the rest is still rendered.
  if (marked.code == 0) window.addDocument(marked.marked, QStringLiteral("harbour.tif - Signed"));
  window.addDocument(syntheticPicture(300, 300, false, 3), QStringLiteral("portrait.bmp"));
  window.mdiArea()->tileSubWindows();
  files << save(&window, folder, QStringLiteral("main_window.png"));

  EmbedSheetState state(window.settings());
  state.setType(kMultibit);
  state.message = "Pictora";
  // The page number also picks the file name, so kNames has to follow the order of the sheet's
  // pages.
  for (int page = 0; page < 3; ++page) {
    EmbedSheet sheet(state, &window);
    sheet.setCurrentPage(page);
    static const char* const kNames[] = {"embed_watermark.png", "embed_invisible.png", "embed_visible.png"};
    files << save(&sheet, folder, QString::fromLatin1(kNames[page]));
  }

  DetectionSettings detection = window.settings().detection;
  detection.geometrySearch = true;
  detection.angleInitial = -10;
  detection.angleFinal = 10;
  detection.angleStep = kLarge;
  detection.scaleMin = 0.8;
  detection.scaleMax = 1.25;
  DetectDialog detect(detection, &window);
  files << save(&detect, folder, QStringLiteral("detect.png"));

  // Embeds a message in a picture of its own, so that the detection below has something to read.
  // The settings are changed on a copy and the window's stay as they were.
  const EmbedResult message = [&] {
    AppSettings s = window.settings();
    s.embedding.type = kMultibit;
    s.embedding.method = kMethodMultibit;
    s.embedding.message = "Pictora";
    return embedPicture(s, syntheticPicture(512, 512, true, 11));
  }();
  DetectionSettings multibit = window.settings().detection;
  multibit.type = kMultibit;
  // If embedding failed, an empty result is used and the dialog is still rendered, without text or
  // bits.
  const DetectResult found = message.code == 0 ? detectPicture(multibit, message.marked) : DetectResult{};
  MultibitResultDialog result(QString::fromStdString(found.message), QString::fromStdString(found.bits), &window);
  files << save(&result, folder, QStringLiteral("multibit_result.png"));

  BatchSheetState batch;
  batch.source = "/home/user/Pictures/shoot";
  batch.destination = "/home/user/Pictures/signed";
  // The empty callback is enough, because no settings button is pressed here.
  BatchSheet sheet(batch, {}, &window);
  sheet.setCurrentPage(2);
  files << save(&sheet, folder, QStringLiteral("batch.png"));

  TiffOptionsDialog tiff(initialTiffChoice(true), &window);
  files << save(&tiff, folder, QStringLiteral("save_tiff.png"));
  AboutDialog about(&window);
  files << save(&about, folder, QStringLiteral("about.png"));
  return files;
}

}  // namespace pictora::gui

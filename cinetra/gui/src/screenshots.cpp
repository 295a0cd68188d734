/*
 * Renders the program's windows as PNG files in a given folder, without a user. makeClip() casts a
 * small generated sequence into an AVI file, the main dialog is led through its own commands with
 * a hook in place of the file chooser, and save() shows and grabs each window in turn. The other
 * dialogs take the main dialog as parent and partly its settings, so it is prepared first.
 */
#include "cinetra/gui/screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QSet>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>

#include "cinetra/app/sample.h"
#include "cinetra/app/worker.h"
#include "cinetra/gui/dialogs.h"
#include "cinetra/gui/display_window.h"
#include "cinetra/gui/main_dialog.h"
#include "desktop/file_chooser.h"

namespace cinetra::gui {
namespace {

constexpr int kRows = 240;
constexpr int kCols = 320;

// A window just shown has not been laid out and painted yet. The five rounds of event handling
// give it the chance before it is grabbed.
QString save(QWidget* widget, const QString& folder, const QString& name) {
  widget->show();
  widget->raise();
  for (int k = 0; k < 5; ++k) QApplication::processEvents();
  const QString path = QDir(folder).filePath(name);
  widget->grab().save(path, "PNG");
  return path;
}

// A generated clip cast into an AVI file, for the dialog to show and the
// display window to play.
QString makeClip(const QString& folder) {
  const std::string base = QDir(folder).filePath(QStringLiteral("harbour")).toStdString();
  app::writeSampleSequence(base, kRows, kCols, 24, 1);
  app::RunSettings s;
  s.mode = app::kModeCasting;
  s.inputType = kTypeYuv;
  s.outputType = kTypeAvi;
  s.inputPath = base;
  s.raw.base = base;
  s.raw.first = 0;
  // The 24 frames written above are numbered from 0, so the last is 23.
  s.raw.last = 23;
  s.raw.width = kCols;
  s.raw.height = kRows;
  s.raw.uvMode = 1;
  s.width = kCols;
  s.height = kRows;
  s.from = 0;
  s.to = 23;
  s.key = app::defaultKey();
  s.outputPath = QDir(folder).filePath(QStringLiteral("harbour.avi")).toStdString();
  // Without a control there is no progress and no stop, and the clip is complete when the call
  // returns.
  app::runCasting(s, nullptr);
  return QString::fromStdString(s.outputPath);
}

}  // namespace


QStringList renderScreenshots(const QString& folder) {
  QDir().mkpath(folder);
  // Removes its folder when it is destroyed. Being declared before the dialog and the display, it
  // goes after them, so the clip exists as long as they do.
  QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/videos-XXXXXX"));
  const QString clip = makeClip(scratch.path());
  QStringList files;

  MainDialog dialog;
  {
    const QString marked = QDir(scratch.path()).filePath(QStringLiteral("harbour_marked.mpg"));
    // The hook answers at once, with the marked name for a save and the clip otherwise. It refers
    // to locals of this block, so the previous hook must be put back before the block ends. The
    // clip is an AVI, so browseInput() does not stop to ask for a raw format.
    auto previous = desktop::setFileChooserHook([&](const desktop::FileRequest& r) {
      return desktop::FileAnswer{true, r.kind == desktop::FileRequest::Save ? marked : clip, 0, {}};
    });
    dialog.setCasting();
    dialog.browseInput();
    dialog.saveAs();
    desktop::setFileChooserHook(std::move(previous));
  }
  dialog.keyEdit()->setText(QStringLiteral("246813579"));
  dialog.extensiveReportCheck()->setChecked(true);
  files << save(&dialog, folder, QStringLiteral("cinetra_main.png"));

  // Fixed sample values, so the picture does not show the random name of the scratch folder.
  RawFormat raw;
  raw.base = "/videos/harbour";
  raw.last = 23;
  raw.width = kCols;
  raw.height = kRows;
  RawFormatDialog rawDialog(raw, &dialog);
  files << save(&rawDialog, folder, QStringLiteral("cinetra_raw_format.png"));

  PlayOptionsDialog playDialog(dialog.playSettings(), &dialog);
  files << save(&playDialog, folder, QStringLiteral("cinetra_play_options.png"));

  EncodeOptionsDialog encodeDialog(dialog.settings().bitRate, &dialog);
  files << save(&encodeDialog, folder, QStringLiteral("cinetra_encode_options.png"));

  DecoderSettings decoder;
  decoder.bitstream = "/videos/harbour.m2v";
  decoder.outputFolder = "/videos/frames";
  decoder.baseName = "harbour";
  DecodingOptionsDialog decodingDialog(decoder, &dialog);
  static const char* const kTabs[] = {"cinetra_decoding_input.png", "cinetra_decoding_output.png",
                                      "cinetra_decoding_decode.png"};
  // One dialog is grabbed three times; the order of the names must match that of its tabs.
  for (int tab = 0; tab < 3; ++tab) {
    decodingDialog.tabs()->setCurrentIndex(tab);
    files << save(&decodingDialog, folder, QString::fromLatin1(kTabs[tab]));
  }

  DisplayWindow display(kTypeAvi, clip.toStdString(), 0, 23);
  display.show();
  // Playing starts before the grab, over the same frames 0 to 23 that makeClip() wrote.
  display.playRange();
  files << save(&display, folder, QStringLiteral("cinetra_display.png"));
  return files;
}

}  // namespace cinetra::gui

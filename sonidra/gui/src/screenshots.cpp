/*
 * Saves pictures of the main window, its dialogs and the help window into one folder and returns
 * the results of the saves in that order. The dialogs are built but never executed, so nothing
 * waits for input, and sample values are put straight into the widgets.
 */
#include "sonidra/gui/screenshots.h"

#include "desktop/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSet>
#include <QTextBrowser>

#include "sonidra/gui/dialogs.h"
#include "sonidra/gui/main_window.h"

namespace sonidra::gui {
namespace {

QString save(QWidget* widget, const QString& folder, const QString& name) {
  return desktop::saveScreenshot(widget, folder, name, true);
}

}  // namespace


QStringList renderScreenshots(const QString& folder) {
  QDir().mkpath(folder);
  QStringList files;
  MainWindow window(QDir::tempPath());
  window.resize(900, 620);
  // Set directly on the bar, so it looks like a run in progress without starting one.
  window.progressBar()->setValue(62);
  files << save(&window, folder, QStringLiteral("sonidra_main_window.png"));

  window.show();
  FormatDialog format(RawFormat{}, &window);
  files << save(&format, folder, QStringLiteral("sonidra_format.png"));
  SeedDialog seed(defaultKey(), &window);
  files << save(&seed, folder, QStringLiteral("sonidra_seed.png"));
  LevelDialog level(1, &window);
  files << save(&level, folder, QStringLiteral("sonidra_level.png"));
  MultibitDialog multibit(true, &window);
  files << save(&multibit, folder, QStringLiteral("sonidra_multibit.png"));
  StringDialog message(&window);
  message.edit()->setText(QStringLiteral("Sonidra"));
  files << save(&message, folder, QStringLiteral("sonidra_string.png"));
  AboutDialog about(&window);
  files << save(&about, folder, QStringLiteral("sonidra_about.png"));
  // Has to come first, because the help window is only created by this call.
  window.helpContents();
  files << save(window.helpWindow(), folder, QStringLiteral("sonidra_help.png"));
  window.hide();
  return files;
}

}  // namespace sonidra::gui

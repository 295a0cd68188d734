/*
 * Answers a file request through the installed hook or, without one, through a QFileDialog set up
 * from the request. The filter list is converted once by qtFilters(), and its order links
 * everything else: the preselected type, the index given to the rename callback and the index in
 * the answer are positions in that list.
 */
#include "desktop/file_chooser.h"

#include <QFileDialog>
#include <QRegularExpression>

namespace desktop {
namespace {
// A function-local static is built on first use, so a hook can be installed during static
// initialisation as well.
FileChooserHook& hook() {
  static FileChooserHook h;
  return h;
}
}  // namespace

FileChooserHook setFileChooserHook(FileChooserHook h) {
  FileChooserHook previous = std::move(hook());
  hook() = std::move(h);
  return previous;
}

QStringList qtFilters(const QString& filter) {
  // "A|*.a;*.b|B|*.c||" splits into four texts and two empty parts; the loop below drops the empty
  // ones.
  QStringList parts = filter.split(QLatin1Char('|'));
  while (!parts.isEmpty() && parts.back().isEmpty()) parts.pop_back();
  QStringList result;
  // Parts are taken in pairs, so a last description without patterns is left out.
  for (int k = 0; k + 1 < parts.size(); k += 2) {
    QString description = parts[k];
    const QString patterns = parts[k + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    // Qt takes the patterns from the last parenthesis, so one holding
    // commas ("(*.jpg, *.jpe)") is replaced by a clean list.
    static const QRegularExpression trailing(QStringLiteral("\\s*\\(([^()]*)\\)\\s*$"));
    const auto match = trailing.match(description);
    // The comparison is with the patterns joined by spaces: "Text (*.a *.b)" with "*.a;*.b" stays
    // as written.
    if (match.hasMatch() && match.captured(1) == patterns) {
      result << description;
      continue;
    }
    // The match includes the spaces before the parenthesis, so "Pictures (*.jpg, *.jpe)" is cut to
    // "Pictures" and then becomes "Pictures (*.jpg *.jpe)".
    if (match.hasMatch()) description = description.left(match.capturedStart());
    result << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return result;
}

FileAnswer chooseFile(QWidget* parent, const FileRequest& request) {
  if (hook()) return hook()(request);
  QFileDialog dialog(parent, request.title, request.directory);
  dialog.setObjectName(QStringLiteral("fileChooser"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  const QStringList filters = qtFilters(request.filter);
  switch (request.kind) {
    case FileRequest::Open:
      dialog.setFileMode(QFileDialog::ExistingFile);
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      break;
    case FileRequest::OpenMany:
      dialog.setFileMode(QFileDialog::ExistingFiles);
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      break;
    case FileRequest::Save:
      dialog.setFileMode(QFileDialog::AnyFile);
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
      break;
    case FileRequest::Folder:
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::ShowDirsOnly, true);
      break;
  }
  if (request.kind != FileRequest::Folder && !filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // An index outside the list is ignored and the dialog keeps its own initial type.
    if (request.filterIndex >= 0 && request.filterIndex < filters.size())
      dialog.selectNameFilter(filters[request.filterIndex]);
  }
  if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
  if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
  if (request.kind == FileRequest::Save && request.renameOnFilterChange) {
    // The lambda holds references to locals of this function; they stay valid because the signal
    // fires only while exec() below is running.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& chosen) {
      const int index = static_cast<int>(filters.indexOf(chosen));
      // The name field is the dialog's line edit; Qt offers no getter.
      QString current;
      const QStringList selected = dialog.selectedFiles();
      if (!selected.isEmpty()) current = QFileInfo(selected.front()).fileName();
      const QString renamed = request.renameOnFilterChange(index, current);
      if (renamed.isEmpty()) return;
      // The suffix follows the new name, so that a name typed later without an extension gets that
      // of the chosen type: "a.bmp" sets "bmp".
      dialog.setDefaultSuffix(QFileInfo(renamed).suffix());
      dialog.selectFile(renamed);
    });
  }
  FileAnswer answer;
  // Cancelling returns the default answer, with accepted false and no paths.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return answer;
  answer.accepted = true;
  answer.path = dialog.selectedFiles().front();
  answer.paths = dialog.selectedFiles();
  // Gives -1 when the selected type is not in the list, as when the request had no filter.
  answer.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
  return answer;
}

}  // namespace desktop

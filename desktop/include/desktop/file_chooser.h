#pragma once
// File and folder choosers that a test can answer.
//
// Filters are written the way the programs' own texts give them:
// "Description|pattern;pattern|Description|pattern||". qtFilters() turns
// such a list into Qt's "Description (pattern pattern)" form, keeping each
// description as written.
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace desktop {

struct FileRequest {
  enum Kind { Open, OpenMany, Save, Folder };
  Kind kind = Open;
  QString title;
  QString directory;
  QString fileName;     ///< proposed name (Save)
  QString filter;       ///< "Description|patterns|...||"
  int filterIndex = 0;  ///< the type shown first
  QString defaultSuffix;
  /// Save: called when the user picks another type; returns the new name
  /// for the name field and the default suffix (empty: keep them).
  std::function<QString(int filterIndex, const QString& name)> renameOnFilterChange;
};

struct FileAnswer {
  bool accepted = false;
  QString path;             ///< the (first) chosen path
  int filterIndex = 0;
  QStringList paths;        ///< OpenMany: every chosen path, in the order given
};

using FileChooserHook = std::function<FileAnswer(const FileRequest&)>;
/// @returns the previous hook; an empty hook restores the real dialogs.
FileChooserHook setFileChooserHook(FileChooserHook hook);

/// Shows the chooser (Qt's own dialog, so that type changes can rename the
/// proposed file) or hands the request to the hook. Saving over an existing
/// file asks for confirmation.
FileAnswer chooseFile(QWidget* parent, const FileRequest& request);

/// "A|*.a;*.b|B|*.c||" -> {"A (*.a *.b)", "B (*.c)"}; a description that
/// ends in a parenthesis of its own keeps it and gets the patterns appended
/// only when they differ.
QStringList qtFilters(const QString& filter);

}  // namespace desktop

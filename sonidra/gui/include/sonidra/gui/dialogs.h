#pragma once
// The dialogs of the audio program. They only collect values; what the
// values mean and what comes next is in shell_logic.h. Object names: the
// dialogs are named after their role ("seedDialog"), their controls carry
// their resource ids ("control1002"), OK and Cancel are "okButton" and
// "cancelButton".
#include <QDialog>
#include <QWidget>

#include "sonidra/gui/shell_logic.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QRadioButton;
class QTextBrowser;

namespace sonidra::gui {

/// A modal dialog with OK and Cancel and, when it has a topic, context help
/// on F1 and on a right click.
class CommandDialog : public QDialog {
  Q_OBJECT
public:
  CommandDialog(const QString& title, int resourceId, QWidget* parent);
  int resourceId() const { return m_id; }
  void setHelpTopic(HelpTopic topic);

signals:
  /// Emitted whenever the context help popup is shown.
  void contextHelpShown(sonidra::gui::HelpTopic topic);

protected:
  /// Adds the OK / Cancel row below `content`.
  void finishLayout(QWidget* content);
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  void showContextHelp(const QPoint& globalPos);
  int m_id;
  bool m_hasHelp = false;
  HelpTopic m_topic = HelpTopic::Contents;
};

/// "Audio File Format" (101).
class FormatDialog : public CommandDialog {
  Q_OBJECT
public:
  explicit FormatDialog(const RawFormat& initial, QWidget* parent = nullptr);
  RawFormat format() const;

private:
  QRadioButton *m_bits16, *m_bits8, *m_signed, *m_unsigned, *m_mono, *m_stereo;
  QCheckBox* m_swap;
};

/// "SEED CHOICE" (104).
class SeedDialog : public CommandDialog {
  Q_OBJECT
public:
  explicit SeedDialog(int32_t key, QWidget* parent = nullptr);
  QString keyText() const;
  QLineEdit* edit() const { return m_edit; }

private:
  QLineEdit* m_edit;
};

/// "Detection Level" (118).
class LevelDialog : public CommandDialog {
  Q_OBJECT
public:
  explicit LevelDialog(int level = 1, QWidget* parent = nullptr);
  int level() const;

private:
  QButtonGroup* m_group;
};

/// "Multibit enable/disable" (123).
class MultibitDialog : public CommandDialog {
  Q_OBJECT
public:
  explicit MultibitDialog(bool multibit = false, QWidget* parent = nullptr);
  bool multibit() const;

private:
  QRadioButton* m_multibit;
};

/// "STRING CHOICE" (122).
class StringDialog : public CommandDialog {
  Q_OBJECT
public:
  explicit StringDialog(QWidget* parent = nullptr);
  QString text() const;
  QLineEdit* edit() const { return m_edit; }

private:
  QLineEdit* m_edit;
};

/// "About Sonidra" (120).
class AboutDialog : public QDialog {
  Q_OBJECT
public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

/// The program's help: one window with the contents, at most one open.
class HelpWindow : public QWidget {
  Q_OBJECT
public:
  explicit HelpWindow(QWidget* parent = nullptr);
  void showTopic(HelpTopic topic);
  QTextBrowser* browser() const { return m_browser; }

private:
  QTextBrowser* m_browser;
};

}  // namespace sonidra::gui

Q_DECLARE_METATYPE(sonidra::gui::HelpTopic)

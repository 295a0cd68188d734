#pragma once
/// @file dialogs.h
/// The tabbed dialogs of the watermark commands. A page exists only while
/// its tab is selected: leaving the tab (or OK) stores its fields into the
/// process-wide settings, showing it again reads them back.
#include <QDialog>
#include <functional>

#include "lattica/app/operations.h"

class QTabBar;
class QPushButton;
class QVBoxLayout;
class QListWidget;
class QFontMetrics;

namespace lattica::gui {

/// What the window and its dialogs share: the model list and the settings.
struct ShellState {
  app::ModelList models;
  app::Settings settings;
};

/// Fills a model list box (Choose Model, the Input pages) with the model
/// lines, each item's data its model number, `current` selected. The item
/// texts are the lines as they are; on screen a long file name is elided in
/// the middle, and the full name is the item's tool tip.
void fillModelList(QListWidget& list, const app::ModelList& models, int32_t current);
/// A model line as it fits into `width` pixels: the number and the blanks
/// after it unchanged, the file name elided in the middle when needed.
QString elidedModelLine(const QString& line, const QFontMetrics& metrics, int width);

/// One tab page; store() writes its fields into the settings.
class TabPage : public QWidget {
 public:
  using QWidget::QWidget;
  virtual void store() {}
};

class TabDialog : public QDialog {
 public:
  enum Kind { Embed, Detect, Save, BatchEmbed, BatchDetect };
  TabDialog(Kind kind, ShellState& state, QWidget* parent = nullptr);
  ~TabDialog() override;

  Kind kind() const { return m_kind; }
  QTabBar* tabBar() const { return m_tabs; }
  TabPage* page() const { return m_page; }
  QPushButton* okButton() const { return m_ok; }
  QPushButton* cancelButton() const { return m_cancel; }
  /// Destroys the current page (it stores its fields) and creates page `index`.
  void selectTab(int index);
  /// Stores the current page's fields without leaving it.
  void storeCurrentPage();

  /// Run on OK after the current page has stored its fields; returns
  /// whether the dialog closes.
  std::function<bool(TabDialog&)> onOk;

 private:
  void destroyPage();
  void createPage(int index);
  void cancel();

  Kind m_kind;
  ShellState& m_state;
  QTabBar* m_tabs = nullptr;
  QWidget* m_area = nullptr;
  QVBoxLayout* m_areaLayout = nullptr;
  TabPage* m_page = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
};

/// Title of each dialog ("Embed WaterMark", ...).
QString dialogTitle(TabDialog::Kind kind);
/// Object name of each dialog (for scripted tests and screenshots).
QString dialogObjectName(TabDialog::Kind kind);

}  // namespace lattica::gui

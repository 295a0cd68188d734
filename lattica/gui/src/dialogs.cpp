/*
 * Builds the tabbed dialogs for embedding, detecting and saving, and the model lists they show. A
 * dialog keeps at most one page alive: a page fills its fields from the shared settings when it is
 * built and writes them back in store(). Changing the tab or pressing OK stores and deletes the
 * page first, so the settings carry the data between tabs and on to the OK handler. When a handler
 * declines to close, a page is built anew from those settings.
 */
#include "lattica/gui/dialogs.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "desktop/file_chooser.h"

namespace lattica::gui {
namespace {

QString fromStd(const std::string& s) { return QString::fromStdString(s); }

// Draws a model line elided to the visible width of the list, so the list
// never scrolls sideways and the end of a long path (the file's own name)
// stays in sight. The item's text itself is left alone.
class ModelLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Caps the width and keeps the height of the base class. Without an item view in the option
  // there is no viewport to measure, and the base size is returned whole.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
      size.setWidth(std::min(size.width(), view->viewport()->width()));
    return size;
  }

 protected:
  // The base call has to come first: it copies the item's text into the option, and the last line
  // then replaces that copy with the shortened one.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // The row's rectangle can be wider than what is visible, so the smaller of the two widths
    // counts.
    int width = option->rect.width();
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option->widget))
      width = std::min(width, view->viewport()->width());
    // The style keeps a margin on both sides of an item's text.
    const QStyle* style = option->widget ? option->widget->style() : nullptr;
    // With a style margin of 2 this gives 3, and the text gets 6 pixels less than the row. The
    // fallback of 3 serves an option without a widget.
    const int margin = style ? style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1 : 3;
    option->text = elidedModelLine(option->text, option->fontMetrics, width - 2 * margin);
  }
};

}  // namespace

// Appends one row per model and selects the row of current. An index that matches no model, such
// as -1, selects nothing here.
void fillModelList(QListWidget& list, const app::ModelList& models, int32_t current) {
  // The view does not take ownership of a delegate, so the list is made its parent and deletes it.
  list.setItemDelegate(new ModelLineDelegate(&list));
  list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (size_t i = 0; i < models.size(); ++i) {
    auto* item = new QListWidgetItem(fromStd(models.line(i)), &list);
    // Readers of the list take the model index from this role, not from the row or the text.
    item->setData(Qt::UserRole, int(i));
    if (models.at(i).fileName != app::kNoFile) item->setToolTip(fromStd(models.at(i).fileName));
    if (int32_t(i) == current) list.setCurrentItem(item);
  }
}

// Shortens the name and leaves the number column whole, so the names stay aligned. A line that
// already fits comes back unchanged.
QString elidedModelLine(const QString& line, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(line) <= width) return line;
  // A line is the number, 19 blanks and the name.
  const qsizetype blank = line.indexOf(QLatin1Char(' '));
  // Without a blank there is no number column to protect, so the whole line is shortened.
  if (blank < 0) return metrics.elidedText(line, Qt::ElideMiddle, width);
  // For a two-digit number the first blank is at 2 and the name starts at 21. The bound by the
  // line's length keeps a shorter line from being indexed past its end; its name part is then
  // empty.
  const qsizetype nameStart = std::min(line.size(), blank + 19);
  const QString prefix = line.left(nameStart);
  return prefix + metrics.elidedText(line.mid(nameStart), Qt::ElideMiddle,
                                     std::max(0, width - metrics.horizontalAdvance(prefix)));
}

namespace {

// Writes the chosen model's index through a reference into the settings. The creator decides which
// setting that is, and it must outlive the page.
class InputPage : public TabPage {
 public:
  InputPage(app::ModelList& models, int32_t& model, QWidget* parent) : TabPage(parent), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    auto* headings = new QHBoxLayout;
    headings->addWidget(new QLabel(QStringLiteral("Model Number ")));
    headings->addWidget(new QLabel(QStringLiteral("      Filename")), 1);
    layout->addLayout(headings);
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("list1072"));
    fillModelList(*m_list, models, model);
    layout->addWidget(m_list);
    // Connected after the list is filled, so the initial selection does not fire it. From then on
    // a change of row reaches the setting at once, even if the dialog is cancelled later.
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { store(); });
  }
  void store() override {
    // With nothing selected, as in an empty list, the earlier index stays.
    if (QListWidgetItem* item = m_list->currentItem()) m_model = item->data(Qt::UserRole).toInt();
  }

 private:
  int32_t& m_model;
  QListWidget* m_list;
};

// The key is carried over from the settings, but the level is not: building the page overwrites
// it. A level chosen here survives a change to another tab and is used by OK there, while coming
// back to this tab starts it over. If the page is never opened, the level stays as the settings
// had it.
class EmbeddingPage : public TabPage {
 public:
  EmbeddingPage(app::Settings& settings, QWidget* parent) : TabPage(parent), m_settings(settings) {
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("Settings"));
    auto* inner = new QVBoxLayout(box);
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(new QLabel(QStringLiteral("Key :")));
    m_key = new QLineEdit(QString::number(settings.embeddingKey));
    m_key->setObjectName(QStringLiteral("edit1007"));
    keyRow->addWidget(m_key);
    inner->addLayout(keyRow);
    auto* level = new QGroupBox(QStringLiteral("WaterMark Level :"));
    auto* levelColumn = new QVBoxLayout(level);
    auto* levelLayout = new QHBoxLayout;
    levelColumn->addLayout(levelLayout);
    auto* captions = new QHBoxLayout;
    // The page is narrower than the two captions side by side: each wraps
    // onto two lines rather than being cut off.
    auto* weaker = new QLabel(QStringLiteral("Less Visible Less Powerful  :"));
    auto* stronger = new QLabel(QStringLiteral("More Visible More Powerful  :"));
    weaker->setWordWrap(true);
    stronger->setWordWrap(true);
    stronger->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    captions->addWidget(weaker);
    captions->addStretch();
    captions->addWidget(stronger);
    levelColumn->addLayout(captions);
    levelLayout->addStretch();
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setObjectName(QStringLiteral("slider1100"));
    // Positions are whole steps of a thousandth; the factor 0.001 in the constructor and in
    // store() must stay the same if the scale changes.
    m_slider->setRange(app::kMinLevelPosition, app::kMaxLevelPosition);
    m_slider->setPageStep(4);
    m_slider->setTickInterval(1);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setValue(app::kMinLevelPosition);
    m_slider->setFixedSize(200, 30);
    levelLayout->addWidget(m_slider);
    levelLayout->addStretch();
    inner->addWidget(level);
    layout->addWidget(box);
    layout->addStretch();
    // Showing the page resets the level to the slider's first position.
    m_settings.level = m_slider->value() * 0.001;
  }
  // Turns the fields into numbers: the key text goes through readKeyField, and a slider position
  // of 5 would give a level of 0.005.
  void store() override {
    m_settings.embeddingKey = app::readKeyField(m_key->text().toStdString());
    m_settings.level = m_slider->value() * 0.001;
  }

 private:
  app::Settings& m_settings;
  QLineEdit* m_key;
  QSlider* m_slider;
};

class DetectionPage : public TabPage {
 public:
  DetectionPage(app::Settings& settings, QWidget* parent) : TabPage(parent), m_settings(settings) {
    auto* layout = new QVBoxLayout(this);
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(new QLabel(QStringLiteral("WaterMark Key :")));
    m_key = new QLineEdit(QString::number(settings.detectionKey));
    m_key->setObjectName(QStringLiteral("edit1007"));
    keyRow->addWidget(m_key);
    layout->addLayout(keyRow);
    auto* thresholdRow = new QHBoxLayout;
    thresholdRow->addWidget(new QLabel(QStringLiteral("Detection Threshold:")));
    char text[64];
    // The field holds six decimals and store() reads it back, so finer digits are lost even if
    // nobody edits it: 0.1234567 is shown and stored as 0.123457.
    std::snprintf(text, sizeof text, "%f", settings.threshold);
    m_threshold = new QLineEdit(QString::fromLatin1(text));
    m_threshold->setObjectName(QStringLiteral("edit1008"));
    thresholdRow->addWidget(m_threshold);
    layout->addLayout(thresholdRow);
    layout->addStretch();
  }
  void store() override {
    m_settings.detectionKey = app::readKeyField(m_key->text().toStdString());
    m_settings.threshold = app::readThresholdField(m_threshold->text().toStdString());
  }

 private:
  app::Settings& m_settings;
  QLineEdit* m_key;
  QLineEdit* m_threshold;
};

// Asks for a folder; an empty string when the user cancels.
QString pickFolder(QWidget* parent) {
  desktop::FileRequest request;
  request.kind = desktop::FileRequest::Folder;
  request.title = QStringLiteral("Select destination folder");
  const desktop::FileAnswer answer = desktop::chooseFile(parent, request);
  return answer.accepted ? answer.path : QString();
}

// Edits one folder string through a reference, so the same class serves source and destination.
// The string must outlive the page.
class FolderPage : public TabPage {
 public:
  FolderPage(const QString& caption, const QString& editName, const QString& buttonName, std::string& folder,
             QWidget* parent)
      : TabPage(parent), m_folder(folder) {
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(caption);
    auto* row = new QHBoxLayout(box);
    m_edit = new QLineEdit(fromStd(folder));
    m_edit->setObjectName(editName);
    // The path cannot be typed, so it changes through the browse button alone.
    m_edit->setReadOnly(true);
    row->addWidget(m_edit, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse.."));
    browse->setObjectName(buttonName);
    row->addWidget(browse);
    layout->addWidget(box);
    layout->addStretch();
    connect(browse, &QPushButton::clicked, this, [this] {
      const QString chosen = pickFolder(this);
      // A cancelled chooser leaves the field and the setting as they were.
      if (chosen.isEmpty()) return;
      m_edit->setText(chosen);
      // Field and setting are changed together, so the later store() writes the same path again.
      m_folder = chosen.toStdString();
    });
  }
  void store() override { m_folder = m_edit->text().toStdString(); }

 private:
  std::string& m_folder;
  QLineEdit* m_edit;
};

// Unlike the batch folder pages, the folder here can be typed as well as browsed. Typed text and
// the base name reach the settings in store(), a browsed folder at once.
class OutputPage : public TabPage {
 public:
  OutputPage(app::Settings& settings, QWidget* parent) : TabPage(parent), m_settings(settings) {
    auto* layout = new QVBoxLayout(this);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(QStringLiteral("Output folder")));
    m_folder = new QLineEdit(fromStd(settings.outputFolder));
    m_folder->setObjectName(QStringLiteral("edit1008"));
    folderRow->addWidget(m_folder, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse"));
    browse->setObjectName(QStringLiteral("button1009"));
    folderRow->addWidget(browse);
    layout->addLayout(folderRow);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Base File Name")));
    m_name = new QLineEdit(fromStd(settings.baseFileName));
    m_name->setObjectName(QStringLiteral("edit1014"));
    nameRow->addWidget(m_name, 1);
    layout->addLayout(nameRow);
    layout->addStretch();
    connect(browse, &QPushButton::clicked, this, [this] {
      const QString chosen = pickFolder(this);
      if (chosen.isEmpty()) return;
      m_folder->setText(chosen);
      m_settings.outputFolder = chosen.toStdString();
    });
  }
  void store() override {
    m_settings.outputFolder = m_folder->text().toStdString();
    m_settings.baseFileName = m_name->text().toStdString();
  }

 private:
  app::Settings& m_settings;
  QLineEdit* m_folder;
  QLineEdit* m_name;
};

// Describes one dialog. The tab texts are more than captions: createPage() compares them to pick
// the page class, so a text changed here must be changed there too.
struct DialogSpec {
  const char* title;
  const char* objectName;
  std::vector<const char*> tabs;
  int okId, cancelId;
};

// The enum value is the row number, so the rows must stay in the order of TabDialog::Kind. The
// table is static, which keeps the returned reference valid after the call.
const DialogSpec& spec(TabDialog::Kind kind) {
  static const DialogSpec specs[] = {
      {"Embed WaterMark", "EmbedDialog", {"Input", "Embedding Parameters"}, 1015, 1016},
      {"Detect WaterMark", "DetectDialog", {"Input", "Detection Parameters"}, 1013, 1014},
      {"Save", "SaveDialog", {"Input", "Output"}, 1030, 1031},
      {"Batch Embed", "BatchEmbedDialog", {"Source Folder", "Destination Folder", "Embedding Parameters"}, 1060, 1061},
      {"Batch Detect", "BatchDetectDialog", {"Source Folder", "Detection Parameters"}, 1060, 1061},
  };
  return specs[kind];
}

}  // namespace

QString dialogTitle(TabDialog::Kind kind) { return QString::fromLatin1(spec(kind).title); }
QString dialogObjectName(TabDialog::Kind kind) { return QString::fromLatin1(spec(kind).objectName); }

TabDialog::TabDialog(Kind kind, ShellState& state, QWidget* parent) : QDialog(parent), m_kind(kind), m_state(state) {
  const DialogSpec& s = spec(kind);
  setWindowTitle(QString::fromLatin1(s.title));
  setObjectName(QString::fromLatin1(s.objectName));
  setModal(true);
  // Batch dialogs start with empty folders, so a folder left by an earlier run is not taken up
  // unnoticed.
  if (kind == BatchEmbed || kind == BatchDetect) {
    m_state.settings.sourceFolder.clear();
    m_state.settings.destinationFolder.clear();
  }
  auto* layout = new QVBoxLayout(this);
  m_tabs = new QTabBar;
  m_tabs->setObjectName(QStringLiteral("tabs"));
  for (const char* t : s.tabs) m_tabs->addTab(QString::fromLatin1(t));
  layout->addWidget(m_tabs);
  m_area = new QWidget;
  m_area->setMinimumSize(360, 200);
  m_areaLayout = new QVBoxLayout(m_area);
  m_areaLayout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_area, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  m_ok = new QPushButton(QStringLiteral("OK"));
  m_ok->setObjectName(QStringLiteral("button%1").arg(s.okId));
  m_ok->setDefault(true);
  m_cancel = new QPushButton(QStringLiteral("Cancel"));
  m_cancel->setObjectName(QStringLiteral("button%1").arg(s.cancelId));
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  layout->addLayout(buttons);
  // Adding the first tab made it current before the handler below was connected, so the first page
  // has to be built by hand.
  createPage(0);
  // The old page stores its fields before the new one reads the settings. The reverse order would
  // show stale values and have two pages alive at once.
  connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
    destroyPage();
    createPage(index);
  });
  connect(m_ok, &QPushButton::clicked, this, [this] {
    // The settings hold what is on screen before the work starts.
    destroyPage();
    // A dialog without a handler simply closes. Otherwise the handler's answer decides, and it may
    // call selectTab() on this dialog while it runs.
    const bool close = !onOk || onOk(*this);
    if (close) {
      accept();
      return;
    }
    // The page was deleted before the handler ran. It is rebuilt here unless the handler already
    // did so through selectTab().
    if (!m_page) createPage(m_tabs->currentIndex());
  });
  connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
}

TabDialog::~TabDialog() = default;

// Does not store the page on screen, but does not roll back either: values stored by an earlier
// tab change remain in the settings. For the batch dialogs the folders are emptied.
void TabDialog::cancel() {
  if (m_kind == BatchEmbed || m_kind == BatchDetect) {
    m_state.settings.sourceFolder.clear();
    m_state.settings.destinationFolder.clear();
  }
  reject();
}

// Also restores a page after OK has deleted it. The tab bar emits no signal when the index stays
// the same, so that case builds the page directly. From tab 0 to 1 the signal fires, destroyPage()
// finds nothing left and page 1 is built.
void TabDialog::selectTab(int index) {
  if (index == m_tabs->currentIndex()) {
    if (!m_page) createPage(index);
    return;
  }
  m_tabs->setCurrentIndex(index);  // currentChanged swaps the pages
}

void TabDialog::storeCurrentPage() {
  if (m_page) m_page->store();
}

// Does nothing without a page, so it can be called twice. The pointer is cleared because the other
// methods take a null page to mean that none is shown.
void TabDialog::destroyPage() {
  if (!m_page) return;
  m_page->store();
  delete m_page;
  m_page = nullptr;
}

// Builds the page that belongs to the tab's text. Callers make sure the previous page is gone,
// since m_page is overwritten without a delete.
void TabDialog::createPage(int index) {
  app::Settings& s = m_state.settings;
  const QString name = m_tabs->tabText(index);
  TabPage* page = nullptr;
  if (name == QLatin1String("Input")) {
    // Embedding, detecting and saving remember their models separately, so a choice in one dialog
    // does not move the others.
    int32_t& model = m_kind == Embed ? s.embeddingModel : m_kind == Detect ? s.detectionModel : s.saveModel;
    page = new InputPage(m_state.models, model, m_area);
  } else if (name == QLatin1String("Embedding Parameters")) {
    page = new EmbeddingPage(s, m_area);
  } else if (name == QLatin1String("Detection Parameters")) {
    page = new DetectionPage(s, m_area);
  } else if (name == QLatin1String("Source Folder")) {
    page = new FolderPage(QStringLiteral("Source Folder"), QStringLiteral("edit1089"), QStringLiteral("browse1090"),
                          s.sourceFolder, m_area);
  } else if (name == QLatin1String("Destination Folder")) {
    page = new FolderPage(QStringLiteral("Destination Folder"), QStringLiteral("edit1092"),
                          QStringLiteral("browse1093"), s.destinationFolder, m_area);
  } else {
    page = new OutputPage(s, m_area);
  }
  page->setObjectName(name);
  m_areaLayout->addWidget(page);
  // A child added to a parent that is already visible stays hidden until it is shown, which
  // matters on every change of tab after the first page.
  page->show();
  m_page = page;
}

}  // namespace lattica::gui

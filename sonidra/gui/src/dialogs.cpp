/*
 * Builds the dialogs and the help window from Qt widgets. Each command dialog fills a content
 * widget and hands it to finishLayout(), which adds the buttons and ties them to accept and
 * reject. The getters read the controls directly, so they give the current state even after
 * Cancel; the caller has to look at the dialog's result first. Help is optional: a dialog gets it
 * by calling setHelpTopic().
 */
#include "sonidra/gui/dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWhatsThis>

#include "sonidra/gui/artwork.h"

namespace sonidra::gui {
namespace {

QString id(int resource) { return QStringLiteral("control%1").arg(resource); }

QRadioButton* radio(const QString& label, int resource, QWidget* parent) {
  auto* r = new QRadioButton(label, parent);
  r->setObjectName(id(resource));
  return r;
}

// Adding a and b to the layout makes the box their parent. Radio buttons exclude only their
// siblings, so each box becomes a choice of its own. The box has no parent until the caller's
// layout takes it into a widget.
QGroupBox* group(const QString& title, QWidget* a, QWidget* b = nullptr) {
  auto* box = new QGroupBox(title);
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(a);
  if (b != nullptr) layout->addWidget(b);
  return box;
}

}  // namespace

CommandDialog::CommandDialog(const QString& title, int resourceId, QWidget* parent)
    : QDialog(parent), m_id(resourceId) {
  setWindowTitle(title);
  setModal(true);
}

// The text is kept as the dialog's What's This text, which showContextHelp() reads back. Until
// this is called, F1 and a right click go to QDialog as usual.
void CommandDialog::setHelpTopic(HelpTopic topic) {
  m_hasHelp = true;
  m_topic = topic;
  setWhatsThis(QString::fromStdString(contextHelp(topic)));
}

// Call this once per dialog: it installs the dialog's own layout, and a widget can have only one.
void CommandDialog::finishLayout(QWidget* content) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
  // Enter in an edit field triggers the default button, so it confirms the dialog.
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(content);
  layout->addWidget(buttons);
  // The dialog follows its size hint, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// m_topic has a meaning only after setHelpTopic(); both callers test m_hasHelp before they come
// here.
void CommandDialog::showContextHelp(const QPoint& globalPos) {
  QWhatsThis::showText(globalPos, whatsThis(), this);
  emit contextHelpShown(m_topic);
}

void CommandDialog::keyPressEvent(QKeyEvent* event) {
  if (m_hasHelp && event->key() == Qt::Key_F1) {
    // The popup opens below the middle of the focused control. focusWidget() can be null, and then
    // the dialog itself is the anchor.
    const QWidget* focus = focusWidget() != nullptr ? focusWidget() : this;
    showContextHelp(focus->mapToGlobal(QPoint(focus->width() / 2, focus->height())));
    return;
  }
  // Other keys must reach QDialog, which handles Enter and turns Escape into a reject.
  QDialog::keyPressEvent(event);
}

// A child that handles the event itself, such as a line edit with its standard menu, keeps the
// right click; this runs for the rest of the dialog.
void CommandDialog::contextMenuEvent(QContextMenuEvent* event) {
  if (!m_hasHelp) {
    QDialog::contextMenuEvent(event);
    return;
  }
  showContextHelp(event->globalPos());
}

FormatDialog::FormatDialog(const RawFormat& initial, QWidget* parent)
    : CommandDialog(QStringLiteral("Audio File Format"), 101, parent) {
  setObjectName(QStringLiteral("formatDialog"));
  // The controls start as children of content and move into their boxes when group() lays them
  // out.
  auto* content = new QWidget(this);
  m_bits16 = radio(QStringLiteral("16 bits"), 1004, content);
  m_bits8 = radio(QStringLiteral("8 bits"), 1005, content);
  m_signed = radio(QStringLiteral("Signed"), 1006, content);
  m_unsigned = radio(QStringLiteral("Unsigned"), 1007, content);
  m_mono = radio(QStringLiteral("Mono"), 1008, content);
  m_stereo = radio(QStringLiteral("Stereo"), 1009, content);
  m_swap = new QCheckBox(QStringLiteral("Byte Swap"), content);
  m_swap->setObjectName(id(1028));
  auto* grid = new QHBoxLayout(content);
  grid->setContentsMargins(0, 0, 0, 0);
  auto* left = new QVBoxLayout;
  left->addWidget(group(QStringLiteral("16 / 8 bits"), m_bits16, m_bits8));
  left->addWidget(group(QStringLiteral("Channels"), m_mono, m_stereo));
  auto* right = new QVBoxLayout;
  right->addWidget(group(QStringLiteral("Signed / Unsigned"), m_signed, m_unsigned));
  right->addWidget(group(QStringLiteral("Byte Swap Enabled/Disabled"), m_swap));
  grid->addLayout(left);
  grid->addLayout(right);
  // Checked once each pair sits in its own group: siblings of one parent
  // would uncheck each other.
  (initial.eightBits ? m_bits8 : m_bits16)->setChecked(true);
  (initial.isUnsigned ? m_unsigned : m_signed)->setChecked(true);
  (initial.stereo ? m_stereo : m_mono)->setChecked(true);
  m_swap->setChecked(initial.byteSwap);
  finishLayout(content);
}

// One button of each pair is enough to read: the constructor checks one in each box, and exclusive
// buttons cannot be unchecked by clicking them.
RawFormat FormatDialog::format() const {
  RawFormat f;
  f.eightBits = m_bits8->isChecked();
  f.isUnsigned = m_unsigned->isChecked();
  f.stereo = m_stereo->isChecked();
  f.byteSwap = m_swap->isChecked();
  return f;
}

SeedDialog::SeedDialog(int32_t key, QWidget* parent) : CommandDialog(QStringLiteral("SEED CHOICE"), 104, parent) {
  setObjectName(QStringLiteral("seedDialog"));
  auto* content = new QWidget(this);
  auto* layout = new QHBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(QStringLiteral("WATERMARK KEY:"), content);
  m_edit = new QLineEdit(QString::number(key), content);
  m_edit->setObjectName(id(1002));
  // A numeric edit: digits only, as many as an unsigned 32-bit value has.
  m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), m_edit));
  m_edit->setMinimumWidth(140);
  label->setBuddy(m_edit);
  layout->addWidget(label);
  layout->addWidget(m_edit);
  finishLayout(content);
  setHelpTopic(HelpTopic::Key);
  // With the offered key selected, the first digit typed replaces it.
  m_edit->selectAll();
  m_edit->setFocus();
}

// The text is returned unchecked. The validator lets through an empty edit and numbers such as
// 9999999999, both of which parseKey() refuses.
QString SeedDialog::keyText() const { return m_edit->text(); }

LevelDialog::LevelDialog(int level, QWidget* parent)
    : CommandDialog(QStringLiteral("Detection Level"), 118, parent), m_group(new QButtonGroup(this)) {
  setObjectName(QStringLiteral("levelDialog"));
  auto* content = new QWidget(this);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  struct Choice {
    const char* label;
    int resource;
    int level;
  };
  // The order here is the order on screen. The last number becomes the button's id in the group,
  // so checkedId() gives the level without a lookup; ids must stay above zero for level() to
  // accept them.
  static const Choice kChoices[] = {{"Partial Detection", 1015, 4},
                                    {"Thorough Detection", 1012, 1},
                                    {"Detect and Store Results", 1013, 2},
                                    {"Detect and Process Results", 1014, 3}};
  for (const Choice& c : kChoices) {
    QRadioButton* r = radio(QString::fromLatin1(c.label), c.resource, content);
    m_group->addButton(r, c.level);
    layout->addWidget(r);
    // An initial level outside 1 to 4 leaves all four buttons unchecked.
    if (c.level == level) r->setChecked(true);
  }
  finishLayout(content);
  setHelpTopic(HelpTopic::Level);
}

// checkedId() is -1 while nothing is checked, and that counts as level 1, thorough detection.
int LevelDialog::level() const { return m_group->checkedId() > 0 ? m_group->checkedId() : 1; }

MultibitDialog::MultibitDialog(bool multibit, QWidget* parent)
    : CommandDialog(QStringLiteral("Multibit enable/disable"), 123, parent) {
  setObjectName(QStringLiteral("multibitDialog"));
  auto* content = new QWidget(this);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  m_multibit = radio(QStringLiteral("multibit watermark"), 1022, content);
  // This button needs no member: multibit() is false exactly when it is the checked one.
  QRadioButton* single = radio(QStringLiteral("singlebit watermark"), 1023, content);
  (multibit ? m_multibit : single)->setChecked(true);
  layout->addWidget(group(QStringLiteral("Embedding/detecting option"), m_multibit, single));
  finishLayout(content);
}

bool MultibitDialog::multibit() const { return m_multibit->isChecked(); }

StringDialog::StringDialog(QWidget* parent) : CommandDialog(QStringLiteral("STRING CHOICE"), 122, parent) {
  setObjectName(QStringLiteral("stringDialog"));
  auto* content = new QWidget(this);
  auto* layout = new QHBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(QStringLiteral("CHARACTER STRING:"), content);
  m_edit = new QLineEdit(content);
  m_edit->setObjectName(id(1021));
  // A message has at most 8 characters, as helpContents() tells the user. Shorter and empty text
  // is accepted here.
  m_edit->setMaxLength(8);
  m_edit->setMinimumWidth(140);
  label->setBuddy(m_edit);
  layout->addWidget(label);
  layout->addWidget(m_edit);
  finishLayout(content);
  m_edit->setFocus();
}

QString StringDialog::text() const { return m_edit->text(); }

// This derives from QDialog directly, so it has no resource id, context help or Cancel button. It
// does not set itself modal; that depends on how the caller opens it.
AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("aboutDialog"));
  setWindowTitle(QString::fromLatin1(text::kAboutTitle));
  auto* icon = new QLabel(this);
  icon->setPixmap(appIcon().pixmap(48, 48));
  auto* name = new QLabel(QString::fromLatin1(text::kVersion), this);
  name->setObjectName(QStringLiteral("versionLabel"));
  auto* what = new QLabel(QStringLiteral("Audio watermark casting and finding"), this);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* texts = new QVBoxLayout;
  texts->addWidget(name);
  texts->addWidget(what);
  auto* row = new QHBoxLayout;
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addSpacing(12);
  row->addLayout(texts);
  row->addSpacing(12);
  row->addWidget(ok, 0, Qt::AlignTop);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Qt::Window gives the widget a window of its own even when it has a parent, while the parent
// still owns and deletes it.
HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("helpWindow"));
  setWindowTitle(QStringLiteral("Sonidra Help"));
  m_browser = new QTextBrowser(this);
  m_browser->setObjectName(QStringLiteral("helpBrowser"));
  m_browser->setHtml(QString::fromStdString(helpContents()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_browser);
  resize(560, 520);
}

// This only scrolls; showing or raising the window is left to the caller. The anchor must be one
// that helpContents() writes.
void HelpWindow::showTopic(HelpTopic topic) { m_browser->scrollToAnchor(QString::fromStdString(helpAnchor(topic))); }

}  // namespace sonidra::gui

/*
 * Builds the program's option, result and about dialogs and moves values between their widgets and
 * plain state objects. The embedding, detection and batch dialogs edit their own copy of the
 * state: a user's change goes through a signal handler into m_state, and where other controls
 * depend on it refresh() writes the state back to the widgets. Those writes raise signals too, so
 * the first two dialogs ignore them with m_updating and the batch dialog blocks them. The
 * embedding and detection dialogs check their values in accept() and stay open on a refusal. The
 * saving-options dialogs are read back from their widgets through choice() or depthIndex().
 */
#include "pictora/gui/dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "desktop/file_chooser.h"
#include "desktop/message_box.h"
#include "pictora/gui/artwork.h"
#include "pictora/gui/engine_calls.h"

namespace pictora::gui {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

void warn(QWidget* parent, const std::string& textLine) {
  desktop::showMessage(parent, QMessageBox::Warning, QString::fromLatin1(text::kAppTitle), q(textLine));
}

// Returns the widget with its own type, so that creating, naming and storing it fit in one
// expression. The object name is what findChild() looks a widget up by, so renaming one affects
// such lookups.
template <typename T>
T* named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QDialogButtonBox* okCancel(QDialog* dialog) {
  auto* box = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog), "buttons");
  box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
  box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
  // QDialog::accept is virtual, so OK runs the override in a dialog that has one, and its checks
  // can keep the dialog open.
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return box;
}

// The row number is the type value itself: handlers store it and refresh() selects by it, so the
// order of the three entries must not change. The caller supplies the middle label because the two
// dialogs word it differently.
QListWidget* typeList(QWidget* parent, const char* middle) {
  auto* list = named(new QListWidget(parent), "typeList");
  list->addItems({QStringLiteral("Zero Bit Watermark"), QString::fromLatin1(middle),
                  QStringLiteral("Multibit Watermark")});
  // Height for exactly three rows, the frame on both sides and 4 spare pixels: rows of 17 and a
  // frame of 1 give 51 + 2 + 4 = 57. The items must be added first, as the row hint is -1 for a
  // row that does not exist.
  list->setMaximumHeight(list->sizeHintForRow(0) * 3 + 2 * list->frameWidth() + 4);
  return list;
}

}  // namespace

// Width comes first although a Picture is described as rows x columns: 32 rows by 64 columns reads
// "W: 64, H: 32". Without a chosen logo the text is empty, which clears the label.
QString logoSizeText(const LogoChoice& logo) {
  if (!logo.chosen()) return {};
  return QString::asprintf("W: %d, H: %d", logo.image.columns, logo.image.rows);
}

// Returns true only when `logo` was replaced, so callers refresh on true alone. Cancelling the
// chooser and a file that loadLogo() refuses both leave the earlier choice as it was; the refusal
// is also shown to the user.
bool browseLogo(QWidget* parent, LogoChoice& logo) {
  desktop::FileRequest request;
  request.kind = desktop::FileRequest::Open;
  request.title = QStringLiteral("Select logo file");
  request.filter = QString::fromLatin1(text::kLogoFilter);
  const desktop::FileAnswer answer = desktop::chooseFile(parent, request);
  if (!answer.accepted) return false;
  // Loaded into a local picture first, so that a failed load cannot leave the caller's logo with a
  // new image under the old path.
  Picture image;
  const std::string refusal = loadLogo(answer.path.toStdString(), image);
  if (!refusal.empty()) {
    warn(parent, refusal);
    return false;
  }
  logo.path = answer.path.toStdString();
  logo.image = std::move(image);
  return true;
}

// ------------------------------------------------------------ EmbedSheet ---

EmbedSheet::EmbedSheet(const EmbedSheetState& state, QWidget* parent) : QDialog(parent), m_state(state) {
  setObjectName(QStringLiteral("embedSheet"));
  setWindowTitle(QStringLiteral("Watermark Embedding Options"));
  auto* layout = new QVBoxLayout(this);
  m_tabs = named(new QTabWidget(this), "pages");
  // The tab order defines the page numbers 0, 1 and 2 that setCurrentPage() takes and that are
  // compared with EmbedSheetState::kInvisiblePage. Moving a tab means changing that constant as
  // well.
  m_tabs->addTab(makeWatermarkPage(), QStringLiteral("Watermark"));
  m_tabs->addTab(makeInvisiblePage(), QStringLiteral("Invisible"));
  m_tabs->addTab(makeVisiblePage(), QStringLiteral("Visible"));
  layout->addWidget(m_tabs);
  layout->addWidget(okCancel(this));
  // Connected after the tabs are added, because QTabWidget already emits currentChanged when its
  // first tab goes in, and that is no page change by the user.
  connect(m_tabs, &QTabWidget::currentChanged, this, &EmbedSheet::onPageChanged);
  // Has to come last: it writes to widgets of all three pages, which exist only once the
  // make...Page() calls are done.
  refresh();
}

QWidget* EmbedSheet::makeWatermarkPage() {
  auto* page = named(new QWidget, "watermarkPage");
  auto* layout = new QVBoxLayout(page);
  auto* group = named(new QGroupBox(QStringLiteral("Available Methods"), page), "methodGroup");
  auto* g = new QVBoxLayout(group);
  m_invisible = named(new QRadioButton(QStringLiteral("Invisible Watermark"), group), "invisibleRadio");
  m_visible = named(new QRadioButton(QStringLiteral("Visible Watermark"), group), "visibleRadio");
  g->addWidget(m_invisible);
  g->addWidget(m_visible);
  layout->addWidget(group);
  layout->addStretch();
  // One connection covers both buttons. Radio buttons with the same parent exclude each other, so
  // choosing the invisible method unchecks this one and arrives here with `on` false.
  connect(m_visible, &QRadioButton::toggled, this, [this](bool on) {
    if (!m_updating) m_state.visibleMethod = on;
  });
  return page;
}

QWidget* EmbedSheet::makeInvisiblePage() {
  auto* page = named(new QWidget, "invisiblePage");
  auto* grid = new QGridLayout(page);

  auto* usage = named(new QGroupBox(QStringLiteral("Usage"), page), "usageGroup");
  auto* u = new QVBoxLayout(usage);
  m_copyright = named(new QRadioButton(QStringLiteral("Copyright"), usage), "copyrightRadio");
  m_authentication = named(new QRadioButton(QStringLiteral("Authentication"), usage), "authenticationRadio");
  u->addWidget(m_copyright);
  u->addWidget(m_authentication);
  grid->addWidget(usage, 0, 0);

  auto* type = named(new QGroupBox(QStringLiteral("Type"), page), "typeGroup");
  auto* t = new QVBoxLayout(type);
  m_typeList = typeList(type, "Binary Logo Scrambling");
  t->addWidget(m_typeList);
  grid->addWidget(type, 0, 1);

  m_logoGroup = named(new QGroupBox(QStringLiteral("Logo"), page), "logoGroup");
  auto* l = new QGridLayout(m_logoGroup);
  auto* browse = named(new QPushButton(QStringLiteral("Browse..."), m_logoGroup), "logoBrowseButton");
  m_logoSize = named(new QLabel(m_logoGroup), "logoSizeLabel");
  m_logoPath = named(new QLineEdit(m_logoGroup), "logoPathEdit");
  m_logoPath->setMaxLength(512);
  // The path can change only through Browse, so the text shown always belongs to a logo that was
  // loaded and accepted.
  m_logoPath->setReadOnly(true);
  l->addWidget(browse, 0, 0);
  l->addWidget(m_logoSize, 0, 1);
  l->addWidget(m_logoPath, 1, 0, 1, 2);
  grid->addWidget(m_logoGroup, 1, 0, 1, 2);

  auto* settings = named(new QGroupBox(QStringLiteral("Settings"), page), "settingsGroup");
  auto* s = new QGridLayout(settings);
  m_key = named(new QLineEdit(settings), "keyEdit");
  // Any integer may be typed; a key outside 1..2147483647 is refused with
  // a message when the page is left.
  m_key->setValidator(new QIntValidator(m_key));
  m_level = named(new QSlider(Qt::Horizontal, settings), "levelSlider");
  m_level->setRange(0, 3);
  m_level->setTickPosition(QSlider::TicksBelow);
  // QSlider's default page step is 10, which would jump from one end of the 0 to 3 range to the
  // other.
  m_level->setPageStep(1);
  s->addWidget(new QLabel(QStringLiteral("Key :"), settings), 0, 0);
  s->addWidget(m_key, 0, 1, 1, 3);
  s->addWidget(new QLabel(QStringLiteral("Watermark level :"), settings), 1, 0);
  s->addWidget(new QLabel(QStringLiteral("Less visible -\nLess powerful"), settings), 1, 1);
  s->addWidget(m_level, 1, 2);
  s->addWidget(new QLabel(QStringLiteral("More visible - \nMore powerful"), settings), 1, 3);
  grid->addWidget(settings, 2, 0, 1, 2);

  m_messageGroup = named(new QGroupBox(QStringLiteral("Message"), page), "messageGroup");
  auto* m = new QHBoxLayout(m_messageGroup);
  m_message = named(new QLineEdit(m_messageGroup), "messageEdit");
  // This caps the length but does not demand eight characters; a shorter message goes into the
  // state as typed.
  m_message->setMaxLength(8);
  m->addWidget(new QLabel(QStringLiteral("Enter 8 Char Message"), m_messageGroup));
  m->addWidget(m_message);
  grid->addWidget(m_messageGroup, 3, 0, 1, 2);

  connect(m_authentication, &QRadioButton::toggled, this, [this](bool on) {
    if (m_updating) return;
    m_state.setUsage(on ? kAuthentication : kCopyright);
    refresh();
  });
  connect(m_typeList, &QListWidget::currentRowChanged, this, [this](int row) {
    // The row is -1 when the list has no current item; that is not a type and must not reach
    // setType().
    if (m_updating || row < 0) return;
    m_state.setType(row);
    refresh();
  });
  connect(browse, &QPushButton::clicked, this, [this] {
    if (browseLogo(this, m_state.logo)) refresh();
  });
  // textEdited fires for the user's typing but not for setText(), so this handler and the
  // message's need no m_updating test. The key stays text here, so a half-typed or empty value can
  // be held until the page is left.
  connect(m_key, &QLineEdit::textEdited, this, [this](const QString& text) { m_state.keyText = text.toStdString(); });
  connect(m_level, &QSlider::valueChanged, this, [this](int v) {
    if (!m_updating) m_state.level = v;
  });
  connect(m_message, &QLineEdit::textEdited, this,
          [this](const QString& text) { m_state.message = text.toStdString(); });
  return page;
}

QWidget* EmbedSheet::makeVisiblePage() {
  auto* page = named(new QWidget, "visiblePage");
  auto* layout = new QVBoxLayout(page);
  auto* position = named(new QGroupBox(QStringLiteral("Position"), page), "positionGroup");
  auto* p = new QHBoxLayout(position);
  m_center = named(new QRadioButton(QStringLiteral("Center"), position), "centerRadio");
  m_corners = named(new QRadioButton(QStringLiteral("Corners"), position), "cornersRadio");
  p->addWidget(m_center);
  p->addWidget(m_corners);
  layout->addWidget(position);

  auto* logo = named(new QGroupBox(QStringLiteral("Logo"), page), "visibleLogoGroup");
  auto* l = new QHBoxLayout(logo);
  auto* browse = named(new QPushButton(QStringLiteral("Browse..."), logo), "visibleLogoBrowseButton");
  m_visibleLogoPath = named(new QLineEdit(logo), "visibleLogoPathEdit");
  m_visibleLogoPath->setMaxLength(512);
  m_visibleLogoPath->setReadOnly(true);
  l->addWidget(browse);
  l->addWidget(m_visibleLogoPath);
  layout->addWidget(logo);

  auto* form = new QFormLayout;
  m_strength = named(new QSpinBox(page), "strengthSpin");
  // The spin boxes keep strength within 0 to 255 and coverage within 0 to 100 while the user
  // edits, so their handlers store the value without a test of their own.
  m_strength->setRange(0, 255);
  m_coverage = named(new QSpinBox(page), "coverageSpin");
  m_coverage->setRange(0, 100);
  form->addRow(QStringLiteral("Strength:"), m_strength);
  form->addRow(QStringLiteral("Coverage (%):"), m_coverage);
  layout->addLayout(form);
  layout->addStretch();

  connect(m_corners, &QRadioButton::toggled, this, [this](bool on) {
    if (m_updating) return;
    // The refresh shows whatever setPosition() leaves in the state, strength and coverage
    // included.
    m_state.setPosition(on ? kCorners : kCenter);
    refresh();
  });
  connect(browse, &QPushButton::clicked, this, [this] {
    // This page has a logo of its own: visibleLogo is separate from the invisible page's logo, and
    // choosing one leaves the other alone.
    if (browseLogo(this, m_state.visibleLogo)) refresh();
  });
  connect(m_strength, &QSpinBox::valueChanged, this, [this](int v) {
    if (!m_updating) m_state.strength = v;
  });
  connect(m_coverage, &QSpinBox::valueChanged, this, [this](int v) {
    if (!m_updating) m_state.coverage = v;
  });
  return page;
}

// Copies the whole state into the widgets. Many of the setters emit the same signals as a user's
// action; without m_updating the handlers would write back into m_state and start a nested refresh
// while half of the widgets still show old values. The flag is a plain bool, not a counter, so a
// nested call would clear it too early. A widget added here needs the same test in its handler,
// unless it uses a signal such as textEdited that setters do not raise.
void EmbedSheet::refresh() {
  m_updating = true;
  (m_state.visibleMethod ? m_visible : m_invisible)->setChecked(true);
  (m_state.usage == kAuthentication ? m_authentication : m_copyright)->setChecked(true);
  m_typeList->setCurrentRow(m_state.type);
  m_typeList->setEnabled(m_state.typeListEnabled());
  m_logoGroup->setEnabled(m_state.logoGroupEnabled());
  m_messageGroup->setEnabled(m_state.messageGroupEnabled());
  m_logoPath->setText(q(m_state.logo.path));
  m_logoSize->setText(logoSizeText(m_state.logo));
  // Written only when different, because setText() moves the cursor to the end and drops the undo
  // history of a field the user may be editing. The message field is treated the same way.
  if (m_key->text().toStdString() != m_state.keyText) m_key->setText(q(m_state.keyText));
  m_level->setValue(m_state.level);
  if (m_message->text().toStdString() != m_state.message) m_message->setText(q(m_state.message));
  (m_state.position == kCorners ? m_corners : m_center)->setChecked(true);
  m_visibleLogoPath->setText(q(m_state.visibleLogo.path));
  m_strength->setValue(m_state.strength);
  m_coverage->setValue(m_state.coverage);
  m_updating = false;
}

// Opens a page from code without the check made on leaving the Invisible page. m_page is set
// first, so when setCurrentIndex() triggers onPageChanged() the old page is already forgotten:
// going from Invisible to page 0 this way finds m_page equal to 0 and skips the check.
void EmbedSheet::setCurrentPage(int page) {
  m_page = page;
  m_tabs->setCurrentIndex(page);
}

int EmbedSheet::currentPage() const { return m_tabs->currentIndex(); }

// The signal arrives after the tab has switched, so `page` is the new page and m_page still the
// one being left. Leaving the Invisible page runs leaveInvisiblePage(); a non-empty answer is
// shown and the tab is put back. m_page moves on only when the change stands.
void EmbedSheet::onPageChanged(int page) {
  if (m_updating) return;
  if (m_page == EmbedSheetState::kInvisiblePage && page != m_page) {
    const std::string refusal = m_state.leaveInvisiblePage();
    if (!refusal.empty()) {
      warn(this, refusal);
      // Switching back emits currentChanged again; the flag makes that nested call return at once
      // instead of treating it as another page change.
      m_updating = true;
      m_tabs->setCurrentIndex(m_page);
      m_updating = false;
      return;
    }
  }
  m_page = page;
}

// Only the Invisible page is checked here, since a user who moved to another page has passed the
// same check on the way out. On a refusal QDialog::accept() is not reached and the sheet stays
// open with the entries intact.
void EmbedSheet::accept() {
  // As with a page change, OK leaves the page shown.
  if (currentPage() == EmbedSheetState::kInvisiblePage) {
    const std::string refusal = m_state.leaveInvisiblePage();
    if (!refusal.empty()) {
      warn(this, refusal);
      return;
    }
  }
  QDialog::accept();
}

// ---------------------------------------------------------- DetectDialog ---

DetectDialog::DetectDialog(const DetectionSettings& settings, QWidget* parent) : QDialog(parent), m_state(settings) {
  setObjectName(QStringLiteral("detectDialog"));
  setWindowTitle(QStringLiteral("Watermark Detection Options"));
  auto* grid = new QGridLayout(this);

  auto* keyRow = new QHBoxLayout;
  m_key = named(new QSpinBox(this), "keySpin");
  // The upper limit is the largest int, the type a QSpinBox holds. Negative keys cannot be
  // entered; whether the other values are acceptable is left to m_state.accept().
  m_key->setRange(0, 2147483647);
  m_key->setButtonSymbols(QAbstractSpinBox::NoButtons);
  keyRow->addWidget(new QLabel(QStringLiteral("Key :"), this));
  keyRow->addWidget(m_key, 1);
  grid->addLayout(keyRow, 0, 0, 1, 2);

  auto* usage = named(new QGroupBox(QStringLiteral("Usage"), this), "usageGroup");
  auto* u = new QVBoxLayout(usage);
  m_copyright = named(new QRadioButton(QStringLiteral("Copyright"), usage), "copyrightRadio");
  m_authentication = named(new QRadioButton(QStringLiteral("Authentication"), usage), "authenticationRadio");
  u->addWidget(m_copyright);
  u->addWidget(m_authentication);
  grid->addWidget(usage, 1, 0);

  auto* type = named(new QGroupBox(QStringLiteral("Type"), this), "typeGroup");
  auto* t = new QVBoxLayout(type);
  m_typeList = typeList(type, "Binary Logo Scrabbling");
  t->addWidget(m_typeList);
  grid->addWidget(type, 1, 1);

  m_logoGroup = named(new QGroupBox(QStringLiteral("Logo"), this), "logoGroup");
  auto* l = new QGridLayout(m_logoGroup);
  m_logoBrowse = named(new QPushButton(QStringLiteral("Browse..."), m_logoGroup), "logoBrowseButton");
  m_logoSize = named(new QLabel(m_logoGroup), "logoSizeLabel");
  m_logoPath = named(new QLineEdit(m_logoGroup), "logoPathEdit");
  m_logoPath->setMaxLength(1024);
  m_logoPath->setReadOnly(true);
  l->addWidget(m_logoBrowse, 0, 0);
  l->addWidget(m_logoSize, 0, 1);
  l->addWidget(m_logoPath, 1, 0, 1, 2);
  grid->addWidget(m_logoGroup, 2, 0, 1, 2);

  m_geometry = named(new QCheckBox(QStringLiteral("Enable geometry search"), this), "geometryCheck");
  grid->addWidget(m_geometry, 3, 0, 1, 2);

  m_angleGroup = named(new QGroupBox(QStringLiteral("Angle"), this), "angleGroup");
  auto* a = new QFormLayout(m_angleGroup);
  m_angleInitial = named(new QSpinBox(m_angleGroup), "angleInitialSpin");
  // The first box ends at 0 and the second starts there, so the angle range entered is never
  // reversed and always contains 0, the unrotated picture.
  m_angleInitial->setRange(-180, 0);
  m_angleFinal = named(new QSpinBox(m_angleGroup), "angleFinalSpin");
  m_angleFinal->setRange(0, 180);
  m_angleStep = named(new QComboBox(m_angleGroup), "angleStepCombo");
  m_angleStep->addItems({QStringLiteral("Small"), QStringLiteral("Large")});
  a->addRow(QStringLiteral("Initial:"), m_angleInitial);
  a->addRow(QStringLiteral("Final:"), m_angleFinal);
  a->addRow(QStringLiteral("Step:"), m_angleStep);
  grid->addWidget(m_angleGroup, 4, 0);

  m_scaleGroup = named(new QGroupBox(QStringLiteral("Scale"), this), "scaleGroup");
  auto* s = new QFormLayout(m_scaleGroup);
  m_scaleMin = named(new QDoubleSpinBox(m_scaleGroup), "scaleMinSpin");
  // As with the angles, the two ranges meet at one value: the minimum is at most 1.00 and the
  // maximum at least 1.00, so the original size is always inside the range.
  m_scaleMin->setRange(0.10, 1.00);
  m_scaleMin->setSingleStep(0.01);
  m_scaleMin->setDecimals(2);
  m_scaleMax = named(new QDoubleSpinBox(m_scaleGroup), "scaleMaxSpin");
  m_scaleMax->setRange(1.00, 50.00);
  m_scaleMax->setSingleStep(0.01);
  m_scaleMax->setDecimals(2);
  m_scaleStep = named(new QComboBox(m_scaleGroup), "scaleStepCombo");
  m_scaleStep->addItems({QStringLiteral("Small"), QStringLiteral("Large")});
  s->addRow(QStringLiteral("Min:"), m_scaleMin);
  s->addRow(QStringLiteral("Max:"), m_scaleMax);
  s->addRow(QStringLiteral("Step:"), m_scaleStep);
  grid->addWidget(m_scaleGroup, 4, 1);

  m_tampered = named(new QCheckBox(QStringLiteral("Display Tampered Regions"), this), "tamperedCheck");
  m_extracted = named(new QCheckBox(QStringLiteral("Display Extracted Logo"), this), "extractedLogoCheck");
  m_partial = named(new QCheckBox(QStringLiteral("Partial Detection"), this), "partialCheck");
  grid->addWidget(m_tampered, 5, 0, 1, 2);
  grid->addWidget(m_extracted, 6, 0, 1, 2);
  grid->addWidget(m_partial, 7, 0, 1, 2);
  grid->addWidget(okCancel(this), 8, 0, 1, 2);

  // The lambdas capture `v` by reference, which binds to the member m_state.values and not to a
  // local of the constructor. It stays valid for the dialog's lifetime, and passing `this` as
  // context ends the connections with the dialog.
  DetectionSettings& v = m_state.values;
  connect(m_key, &QSpinBox::valueChanged, this, [this, &v](int k) {
    if (!m_updating) v.key = k;
  });
  // Usage goes through m_state.setUsage(), while most other handlers write straight into the
  // values. Either way a refresh follows where a change can enable or disable other controls; the
  // plain numbers and check boxes below need none.
  connect(m_authentication, &QRadioButton::toggled, this, [this](bool on) {
    if (m_updating) return;
    m_state.setUsage(on ? kAuthentication : kCopyright);
    refresh();
  });
  connect(m_typeList, &QListWidget::currentRowChanged, this, [this, &v](int row) {
    if (m_updating || row < 0) return;
    v.type = row;
    refresh();
  });
  connect(m_logoBrowse, &QPushButton::clicked, this, [this, &v] {
    if (browseLogo(this, v.logo)) refresh();
  });
  connect(m_geometry, &QCheckBox::toggled, this, [this, &v](bool on) {
    if (m_updating) return;
    // The refresh is what enables or greys the angle and scale groups, through
    // geometryControlsEnabled().
    v.geometrySearch = on;
    refresh();
  });
  connect(m_angleInitial, &QSpinBox::valueChanged, this, [this, &v](int x) {
    if (!m_updating) v.angleInitial = x;
  });
  connect(m_angleFinal, &QSpinBox::valueChanged, this, [this, &v](int x) {
    if (!m_updating) v.angleFinal = x;
  });
  connect(m_angleStep, &QComboBox::currentIndexChanged, this, [this, &v](int x) {
    if (!m_updating) v.angleStep = x;
  });
  connect(m_scaleMin, &QDoubleSpinBox::valueChanged, this, [this, &v](double x) {
    if (!m_updating) v.scaleMin = x;
  });
  connect(m_scaleMax, &QDoubleSpinBox::valueChanged, this, [this, &v](double x) {
    if (!m_updating) v.scaleMax = x;
  });
  connect(m_scaleStep, &QComboBox::currentIndexChanged, this, [this, &v](int x) {
    if (!m_updating) v.scaleStep = x;
  });
  connect(m_tampered, &QCheckBox::toggled, this, [this, &v](bool on) {
    if (!m_updating) v.displayTampered = on;
  });
  connect(m_extracted, &QCheckBox::toggled, this, [this, &v](bool on) {
    if (!m_updating) v.displayLogo = on;
  });
  connect(m_partial, &QCheckBox::toggled, this, [this, &v](bool on) {
    if (!m_updating) v.partial = on;
  });
  refresh();
}

// Same scheme as the embedding sheet: m_updating silences the handlers while the setters run.
// Enabled states are asked from m_state each time and not kept here, so a control can be greyed
// out and still show its stored value.
void DetectDialog::refresh() {
  m_updating = true;
  const DetectionSettings& v = m_state.values;
  // The spin box takes an int, hence the cast; its range then limits what is displayed.
  m_key->setValue(static_cast<int>(v.key));
  (v.usage == kAuthentication ? m_authentication : m_copyright)->setChecked(true);
  m_typeList->setCurrentRow(v.type);
  m_typeList->setEnabled(m_state.typeEnabled());
  m_logoGroup->setEnabled(m_state.logoEnabled());
  m_logoPath->setText(q(v.logo.path));
  m_logoSize->setText(logoSizeText(v.logo));
  m_geometry->setChecked(v.geometrySearch);
  m_geometry->setEnabled(m_state.geometryCheckEnabled());
  m_angleGroup->setEnabled(m_state.geometryControlsEnabled());
  m_scaleGroup->setEnabled(m_state.geometryControlsEnabled());
  m_angleInitial->setValue(v.angleInitial);
  m_angleFinal->setValue(v.angleFinal);
  m_angleStep->setCurrentIndex(v.angleStep);
  // The box rounds to two decimals and clamps to its range, but the handler is silenced, so the
  // rounding does not get into the state: a stored 0.333 shows as 0.33 and stays 0.333 until the
  // user changes the box.
  m_scaleMin->setValue(v.scaleMin);
  m_scaleMax->setValue(v.scaleMax);
  m_scaleStep->setCurrentIndex(v.scaleStep);
  m_tampered->setChecked(v.displayTampered);
  m_tampered->setEnabled(m_state.tamperedEnabled());
  m_extracted->setChecked(v.displayLogo);
  m_extracted->setEnabled(m_state.extractedLogoEnabled());
  m_partial->setChecked(v.partial);
  m_partial->setEnabled(m_state.partialEnabled());
  m_updating = false;
}

// The whole decision lies with m_state.accept(): an empty string lets the dialog close, anything
// else is shown as the reason and the dialog stays open for correction.
void DetectDialog::accept() {
  const std::string refusal = m_state.accept();
  if (!refusal.empty()) {
    warn(this, refusal);
    return;
  }
  QDialog::accept();
}

// -------------------------------------------------- MultibitResultDialog ---

MultibitResultDialog::MultibitResultDialog(const QString& message, const QString& bits, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("multibitResultDialog"));
  setWindowTitle(QStringLiteral("Multibit Watermark Detection"));
  auto* form = new QFormLayout(this);
  auto* messageEdit = named(new QLineEdit(message, this), "messageEdit");
  messageEdit->setReadOnly(true);
  auto* bitsEdit = named(new QLineEdit(bits, this), "bitsEdit");
  bitsEdit->setReadOnly(true);
  // Wide enough for the 64 binary digits of a multibit result plus two characters of room for the
  // frame, so that the row can be read without scrolling.
  bitsEdit->setMinimumWidth(bitsEdit->fontMetrics().horizontalAdvance(QString(66, QLatin1Char('0'))));
  form->addRow(QStringLiteral("Encoded Message :"), messageEdit);
  form->addRow(QStringLiteral("Message in binary format :"), bitsEdit);
  auto* box = named(new QDialogButtonBox(QDialogButtonBox::Ok, this), "buttons");
  box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  form->addRow(box);
}

// -------------------------------------------------------- saving options ---

namespace {
// Builds a titled box of exclusive radio buttons from pairs of label and object name. The returned
// group is owned by the dialog, and its checkedId() is what the callers read back as the choice.
QButtonGroup* radioGroup(QDialog* dialog, QVBoxLayout* layout, const char* title, const char* groupName,
                         const std::vector<std::pair<const char*, const char*>>& choices, int checked) {
  auto* box = named(new QGroupBox(QString::fromLatin1(title), dialog), groupName);
  auto* v = new QVBoxLayout(box);
  auto* group = new QButtonGroup(dialog);
  int id = 0;
  for (const auto& [label, name] : choices) {
    auto* radio = named(new QRadioButton(QString::fromLatin1(label), box), name);
    // Ids count from 0 in list order, so checkedId() is an index into `choices`. The TIFF and TGA
    // index functions rely on this order: LZW is second in its list, has id 1, and stands for
    // compression code 5.
    group->addButton(radio, id++);
    v->addWidget(radio);
  }
  // button() gives null for an id outside the list. Nothing is checked then, and checkedId() stays
  // -1 until the user picks a button.
  if (group->button(checked)) group->button(checked)->setChecked(true);
  layout->addWidget(box);
  return group;
}
}  // namespace

TiffOptionsDialog::TiffOptionsDialog(const TiffChoice& initial, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("tiffOptionsDialog"));
  setWindowTitle(QStringLiteral("TIFF Saving Options"));
  auto* layout = new QVBoxLayout(this);
  m_compression = radioGroup(this, layout, "Compression", "compressionGroup",
                             {{"No Compression", "noCompressionRadio"}, {"LZW", "lzwRadio"},
                              {"Pack Bits", "packBitsRadio"}},
                             initial.compression);
  m_photometric = radioGroup(this, layout, "Photometric", "photometricGroup",
                             {{"Min White", "minWhiteRadio"}, {"Min Black", "minBlackRadio"}, {"RGB", "rgbRadio"}},
                             initial.photometric);
  layout->addWidget(okCancel(this));
}

// The braces fill TiffChoice by position, compression before photometric. Both are list indices,
// to be turned into file codes by tiffCompressionCode() and tiffPhotometricCode().
TiffChoice TiffOptionsDialog::choice() const { return {m_compression->checkedId(), m_photometric->checkedId()}; }

JpegOptionsDialog::JpegOptionsDialog(const JpegChoice& initial, QWidget* parent)
    : QDialog(parent), m_initial(initial) {
  setObjectName(QStringLiteral("jpegOptionsDialog"));
  setWindowTitle(QStringLiteral("JPEG Saving Options"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  m_quality = named(new QSpinBox(this), "qualitySpin");
  // The range is set before the value, because a QSpinBox starts with 0 to 99 and would cut an
  // initial quality of 100 to 99.
  m_quality->setRange(1, 100);
  m_quality->setValue(initial.quality);
  form->addRow(QStringLiteral("Quality :"), m_quality);
  layout->addLayout(form);
  m_subsampling = named(new QCheckBox(QStringLiteral("Chromaticity subsampling"), this), "subsamplingCheck");
  m_subsampling->setChecked(initial.subsampling);
  m_subsampling->setEnabled(initial.subsamplingEnabled);
  layout->addWidget(m_subsampling);
  layout->addWidget(okCancel(this));
}

// Starts from the initial choice so that subsamplingEnabled, which no widget can change, is
// carried over.
JpegChoice JpegOptionsDialog::choice() const {
  JpegChoice c = m_initial;
  c.quality = m_quality->value();
  // A greyed check box can still be checked. Starting with subsampling true and subsamplingEnabled
  // false, the box shows a tick but the result is false.
  c.subsampling = c.subsamplingEnabled && m_subsampling->isChecked();
  return c;
}

TgaOptionsDialog::TgaOptionsDialog(const TgaChoice& initial, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("tgaOptionsDialog"));
  setWindowTitle(QStringLiteral("TGA Saving Options"));
  auto* layout = new QVBoxLayout(this);
  m_depth = radioGroup(this, layout, "Save as", "saveAsGroup",
                       {{"BW(8)", "bw8Radio"}, {"Color(16)", "color16Radio"}, {"Color(24)", "color24Radio"},
                        {"Color(32)", "color32Radio"}},
                       initial.depthIndex);
  // The group has ids 0 to 3, one for each entry of `enabled`, so button(k) is not null. Disabling
  // a button does not uncheck it: initial.depthIndex should name an enabled entry, or depthIndex()
  // would return a depth the user cannot pick.
  for (int k = 0; k < 4; ++k) m_depth->button(k)->setEnabled(initial.enabled[k]);
  layout->addWidget(okCancel(this));
}

// Gives the position in the list, not the number of bits: 2 stands for Color(24), and tgaDepth()
// makes the conversion.
int TgaOptionsDialog::depthIndex() const { return m_depth->checkedId(); }

// ------------------------------------------------------------ AboutDialog ---

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("aboutDialog"));
  setWindowTitle(QString::fromLatin1(text::kAboutTitle));
  auto* layout = new QHBoxLayout(this);
  auto* icon = named(new QLabel(this), "aboutIcon");
  // 64 is one of the sizes appIcon() paints, so the icon has a matching drawing for it.
  icon->setPixmap(appIcon().pixmap(64, 64));
  layout->addWidget(icon, 0, Qt::AlignTop);
  auto* right = new QVBoxLayout;
  right->addWidget(named(new QLabel(QString::fromLatin1(text::kAboutVersion), this), "versionLabel"));
  right->addWidget(new QLabel(QStringLiteral("Invisible and visible watermarks for still images."), this));
  auto* box = named(new QDialogButtonBox(QDialogButtonBox::Ok, this), "buttons");
  box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  right->addWidget(box);
  layout->addLayout(right);
}

// ------------------------------------------------------------- BatchSheet ---

BatchSheet::BatchSheet(const BatchSheetState& state, std::function<void(bool)> options, QWidget* parent)
    : QDialog(parent), m_state(state), m_options(std::move(options)) {
  setObjectName(QStringLiteral("batchSheet"));
  setWindowTitle(QStringLiteral("Batch Processing"));
  auto* layout = new QVBoxLayout(this);
  m_tabs = named(new QTabWidget(this), "pages");

  // Builds the source or the destination page. `field` is a pointer to member that selects the
  // string in m_state to edit, and `edit` is a reference through which the new line edit is stored
  // in m_source or m_destination for refresh() to use.
  auto folderPage = [this](const char* pageName, const char* group, const char* editName, const char* buttonName,
                           const char* chooserTitle, std::string BatchSheetState::*field, QLineEdit*& edit) {
    auto* page = named(new QWidget, pageName);
    auto* v = new QVBoxLayout(page);
    auto* box = new QGroupBox(QString::fromLatin1(group), page);
    auto* h = new QHBoxLayout(box);
    edit = named(new QLineEdit(box), editName);
    auto* browse = named(new QPushButton(QStringLiteral("Browse..."), box), buttonName);
    h->addWidget(edit, 1);
    h->addWidget(browse);
    v->addWidget(box);
    v->addStretch();
    // A copy of the pointer for the browse handler, which runs long after this lambda and its
    // parameters are gone.
    QLineEdit* e = edit;
    connect(e, &QLineEdit::textEdited, this, [this, field](const QString& t) { m_state.*field = t.toStdString(); });
    // chooserTitle is captured as a bare pointer and read at each click, so callers must pass a
    // string literal or other text that outlives the sheet.
    connect(browse, &QPushButton::clicked, this, [this, e, field, chooserTitle] {
      desktop::FileRequest request;
      request.kind = desktop::FileRequest::Folder;
      request.title = QString::fromLatin1(chooserTitle);
      // The chooser is given the text now in the field, so a folder the user typed by hand counts
      // as well as one picked earlier.
      request.directory = e->text();
      const auto answer = desktop::chooseFile(this, request);
      if (!answer.accepted) return;
      m_state.*field = answer.path.toStdString();
      refresh();
    });
    return page;
  };
  m_tabs->addTab(folderPage("sourcePage", "Source Folder", "sourceEdit", "sourceBrowseButton",
                            "Select source folder", &BatchSheetState::source, m_source),
                 QStringLiteral("Source"));
  m_tabs->addTab(folderPage("destinationPage", "Destination Folder", "destinationEdit", "destinationBrowseButton",
                            "Select destination folder", &BatchSheetState::destination, m_destination),
                 QStringLiteral("Destination"));

  auto* page = named(new QWidget, "operationPage");
  auto* v = new QVBoxLayout(page);
  auto* box = named(new QGroupBox(QStringLiteral("Batch Operation"), page), "operationGroup");
  auto* b = new QVBoxLayout(box);
  m_embedding = named(new QRadioButton(QStringLiteral("Embedding"), box), "embeddingRadio");
  m_detection = named(new QRadioButton(QStringLiteral("Detection"), box), "detectionRadio");
  b->addWidget(m_embedding);
  b->addWidget(m_detection);
  v->addWidget(box);
  auto* grid = new QGridLayout;
  m_formatLabel = new QLabel(QStringLiteral("Signed File Format :"), page);
  m_format = named(new QComboBox(page), "formatCombo");
  // Filled before currentIndexChanged is connected: the first item added makes the combo box
  // select index 0, which would otherwise overwrite m_state.formatIndex.
  for (const auto& f : BatchSheetState::formats()) m_format->addItem(q(f));
  m_qualityLabel = new QLabel(QStringLiteral("Jpeg Quality"), page);
  m_quality = named(new QLineEdit(page), "qualityEdit");
  // The validator only limits typing to 0 to 999 and also lets the field be empty on the way. The
  // text is stored unconverted, so entries such as "" or "0" do reach m_state.qualityText.
  m_quality->setValidator(new QIntValidator(0, 999, m_quality));
  grid->addWidget(m_formatLabel, 0, 0);
  grid->addWidget(m_format, 0, 1);
  grid->addWidget(m_qualityLabel, 1, 0);
  grid->addWidget(m_quality, 1, 1);
  v->addLayout(grid);
  auto* optionsButton = named(new QPushButton(QStringLiteral("Options..."), page), "optionsButton");
  v->addWidget(optionsButton, 0, Qt::AlignLeft);
  v->addStretch();
  m_tabs->addTab(page, QStringLiteral("Operation"));
  layout->addWidget(m_tabs);
  layout->addWidget(okCancel(this));

  // Embedding and Detection exclude each other, so this one signal reports both choices. The
  // refresh then shows or hides the format and quality controls.
  connect(m_detection, &QRadioButton::toggled, this, [this](bool on) {
    m_state.embedding = !on;
    refresh();
  });
  connect(m_format, &QComboBox::currentIndexChanged, this, [this](int i) { m_state.formatIndex = i; });
  connect(m_quality, &QLineEdit::textEdited, this, [this](const QString& t) { m_state.qualityText = t.toStdString(); });
  connect(optionsButton, &QPushButton::clicked, this, [this] {
    // The callback may be empty, and calling an empty std::function throws. It receives true for
    // embedding and false for detection, as currently selected on this page.
    if (m_options) m_options(m_state.embedding);
  });
  refresh();
}

void BatchSheet::refresh() {
  // These two widgets have handlers on signals that setters raise, so they are blocked until the
  // function returns; checking m_embedding also unchecks m_detection, which would call refresh()
  // again. The line edits need no blocker, as their handlers use textEdited.
  const QSignalBlocker b1(m_detection), b2(m_format);
  if (m_source->text().toStdString() != m_state.source) m_source->setText(q(m_state.source));
  if (m_destination->text().toStdString() != m_state.destination) m_destination->setText(q(m_state.destination));
  (m_state.embedding ? m_embedding : m_detection)->setChecked(true);
  m_format->setCurrentIndex(m_state.formatIndex);
  if (m_quality->text().toStdString() != m_state.qualityText) m_quality->setText(q(m_state.qualityText));
  // Labels are hidden along with their fields, so no caption is left standing alone. The casts
  // give the list a single element type, which the braces need.
  for (QWidget* w : {static_cast<QWidget*>(m_formatLabel), static_cast<QWidget*>(m_format),
                     static_cast<QWidget*>(m_qualityLabel), static_cast<QWidget*>(m_quality)})
    w->setVisible(m_state.formatControlsVisible());
}

// Pages count as 0 Source, 1 Destination and 2 Operation. Unlike the embedding sheet, this one has
// no handler on page changes, so nothing is checked when a page is left.
void BatchSheet::setCurrentPage(int page) { m_tabs->setCurrentIndex(page); }

}  // namespace pictora::gui

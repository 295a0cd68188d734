/*
 * Builds the four option dialogs and turns what the user entered back into settings structures.
 * Each constructor fills its widgets from the settings passed in, and the caller fetches the
 * result through a getter after the dialog closes. RawFormatDialog and DecodingOptionsDialog read
 * their widgets whenever asked, while PlayOptionsDialog and EncodeOptionsDialog keep a copy that
 * changes only when accept() finds the input valid. A refused OK shows a message and leaves the
 * dialog open. DecodingOptionsDialog can also decode to files straight from its current fields,
 * without being closed.
 */
#include "cinetra/gui/dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <climits>

#include "cinetra/app/messages.h"
#include "cinetra/engine/status.h"
#include "cinetra/gui/frames.h"
#include "desktop/file_chooser.h"
#include "desktop/message_box.h"
#include "desktop/wait_cursor.h"

namespace cinetra::gui {
namespace {

// The range has to be set before the value, because a new QSpinBox allows only 0 to 99 and would
// clamp larger numbers. A value outside lo..hi is clamped to the nearer end.
QSpinBox* spin(int lo, int hi, int value) {
  auto* s = new QSpinBox;
  s->setRange(lo, hi);
  s->setValue(value);
  return s;
}

// Shows a property of the format that the user cannot change; the dialogs never read these fields
// back.
QLineEdit* fixedEdit(const QString& text) {
  auto* e = new QLineEdit(text);
  e->setReadOnly(true);
  e->setEnabled(false);
  return e;
}

// QDialog::accept is virtual, so OK reaches the override of a dialog that validates its input,
// although the connection names the base class. The box gets its parent when the caller adds it to
// the dialog's layout.
QDialogButtonBox* okCancel(QDialog* dialog) {
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return box;
}

void errorBox(QWidget* parent, const QString& text) {
  desktop::showMessage(parent, QMessageBox::Warning, QString::fromLatin1(text::kErrorTitle), text);
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A line edit with a Browse button that asks a chooser for its text.
QWidget* browseRow(QLineEdit* edit, QWidget* owner, desktop::FileRequest request) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* button = new QPushButton(QStringLiteral("Browse"));
  // Push buttons in a dialog are auto-default by default, so without this Enter in a text field
  // could open the chooser instead of pressing OK.
  button->setAutoDefault(false);
  layout->addWidget(edit, 1);
  layout->addWidget(button);
  // The lambda outlives this call, so it holds its own copy of the request. With owner as the
  // context object, the connection ends when the dialog is destroyed.
  QObject::connect(button, &QPushButton::clicked, owner, [edit, owner, request] {
    desktop::FileRequest r = request;
    // The chooser starts from whatever the field holds at the click, not from the text it had when
    // the dialog was built. Cancelling leaves the field as it was.
    r.directory = edit->text();
    const desktop::FileAnswer a = desktop::chooseFile(owner, r);
    if (a.accepted) edit->setText(a.path);
  });
  return row;
}

desktop::FileRequest openRequest(const char* title, const char* filter = "") {
  desktop::FileRequest r;
  r.kind = desktop::FileRequest::Open;
  r.title = QString::fromLatin1(title);
  r.filter = QString::fromLatin1(filter);
  return r;
}

desktop::FileRequest folderRequest(const char* title) {
  desktop::FileRequest r;
  r.kind = desktop::FileRequest::Folder;
  r.title = QString::fromLatin1(title);
  return r;
}

}  // namespace

// --- Set Raw-Format File Info ------------------------------------------------

RawFormatDialog::RawFormatDialog(const RawFormat& format, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("RawFormatDialog"));
  setWindowTitle(QStringLiteral("Set Raw-Format File Info"));
  m_base = new QLineEdit(qs(format.base));
  // Wide enough for about 36 characters, so that typical base names can be read without scrolling.
  m_base->setMinimumWidth(m_base->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 36);
  m_first = spin(0, INT_MAX, format.first);
  // The lower limit is -1 here, unlike for the first frame, so that a last frame of -1 is kept and
  // not clamped to 0.
  m_last = spin(-1, INT_MAX, format.last);
  m_width = spin(0, 32000, format.width);
  m_height = spin(0, 32000, format.height);
  auto* form = new QGridLayout;
  form->addWidget(new QLabel(QStringLiteral("Base File : ")), 0, 0);
  form->addWidget(m_base, 0, 1, 1, 3);
  form->addWidget(new QLabel(QStringLiteral("Ext : ")), 1, 0);
  // Extension, depth and channel count are fixed for raw files; they are shown for information and
  // are not part of what format() returns.
  form->addWidget(fixedEdit(QStringLiteral("Y")), 1, 1);
  form->addWidget(new QLabel(QStringLiteral(" Depth : ")), 2, 0);
  form->addWidget(fixedEdit(QStringLiteral("8")), 2, 1);
  form->addWidget(new QLabel(QStringLiteral("(Bits)")), 2, 2);
  form->addWidget(new QLabel(QStringLiteral(" Channels: ")), 3, 0);
  form->addWidget(fixedEdit(QStringLiteral("1")), 3, 1);
  form->addWidget(new QLabel(QStringLiteral("First Frame Number : ")), 4, 0);
  form->addWidget(m_first, 4, 1);
  form->addWidget(new QLabel(QStringLiteral("Last Frame Number : ")), 5, 0);
  form->addWidget(m_last, 5, 1);
  form->addWidget(new QLabel(QStringLiteral(" Frame Width : ")), 6, 0);
  form->addWidget(m_width, 6, 1);
  form->addWidget(new QLabel(QStringLiteral(" Frame Height : ")), 7, 0);
  form->addWidget(m_height, 7, 1);
  form->setColumnStretch(3, 1);

  auto* uvBox = new QGroupBox(QStringLiteral("UV components"));
  auto* uvLayout = new QVBoxLayout(uvBox);
  // The button ids are the uvMode values 0 to 3, so the order of the texts in kModes must follow
  // that numbering.
  m_uv = new QButtonGroup(this);
  static const char* const kModes[4] = {"Only Y component", "UV subsampled in XY direction",
                                        "UV subsampled in X direction", "No subsampling"};
  for (int mode = 0; mode < 4; ++mode) {
    auto* radio = new QRadioButton(QString::fromLatin1(kModes[mode]));
    m_uv->addButton(radio, mode);
    uvLayout->addWidget(radio);
  }
  // For a mode outside 0 to 3 the group returns null and no radio is checked; format() then
  // reports mode 1.
  if (QAbstractButton* b = m_uv->button(format.uvMode)) b->setChecked(true);

  auto* root = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addLayout(form);
  top->addWidget(uvBox, 0, Qt::AlignTop);
  root->addLayout(top);
  root->addWidget(okCancel(this));
}

// Gives nullptr for a mode without a button.
QRadioButton* RawFormatDialog::uvModeRadio(int mode) const { return qobject_cast<QRadioButton*>(m_uv->button(mode)); }

RawFormat RawFormatDialog::format() const {
  // Starts from a default RawFormat and not from the one given to the constructor, so a field
  // without a widget here would lose its incoming value.
  RawFormat f;
  f.base = m_base->text().toStdString();
  f.first = m_first->value();
  f.last = m_last->value();
  f.width = m_width->value();
  f.height = m_height->value();
  // checkedId() is -1 while nothing is selected; mode 1, subsampled in both directions, stands in
  // for it.
  f.uvMode = m_uv->checkedId() < 0 ? 1 : m_uv->checkedId();
  return f;
}

// --- Play Options ------------------------------------------------------------

PlayOptionsDialog::PlayOptionsDialog(const PlaySettings& play, QWidget* parent) : QDialog(parent), m_play(play) {
  setObjectName(QStringLiteral("PlayOptionsDialog"));
  setWindowTitle(QStringLiteral("Play Options"));
  // Both limits start at 0, so a negative frame number in the incoming settings appears as 0.
  m_from = spin(0, INT_MAX, play.from);
  m_to = spin(0, INT_MAX, play.to);
  auto* frames = new QGroupBox(QStringLiteral("Play Video Frames"));
  auto* form = new QFormLayout(frames);
  form->addRow(QStringLiteral("From"), m_from);
  form->addRow(QStringLiteral("To"), m_to);
  auto* video = new QGroupBox(QStringLiteral("Video"));
  auto* vLayout = new QVBoxLayout(video);
  m_input = new QRadioButton(QStringLiteral("Input"));
  m_output = new QRadioButton(QStringLiteral("Output"));
  (play.source == 1 ? m_output : m_input)->setChecked(true);
  // Both radios end up as children of the same group box, which is what makes them exclude each
  // other without a QButtonGroup.
  vLayout->addWidget(m_input);
  vLayout->addWidget(m_output);
  auto* root = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(frames);
  row->addWidget(video);
  root->addLayout(row);
  root->addWidget(okCancel(this));
}

// Checks the range only on OK, so From may pass To while the user is still typing. From 10 with To
// 5 shows the error and keeps the dialog open with the entries intact. Since m_play is updated
// here and nowhere else, play() still returns the original settings after Cancel.
void PlayOptionsDialog::accept() {
  if (!applyPlayRange(m_play, m_from->value(), m_to->value(), m_output->isChecked() ? 1 : 0)) {
    errorBox(this, QString::fromLatin1(text::kPlayError));
    return;
  }
  QDialog::accept();
}

// --- Encode Options ----------------------------------------------------------

EncodeOptionsDialog::EncodeOptionsDialog(int32_t bitRate, QWidget* parent) : QDialog(parent), m_bitRate(bitRate) {
  setObjectName(QStringLiteral("EncodeOptionsDialog"));
  setWindowTitle(QStringLiteral("Encode Options"));
  // A plain text field accepts anything, so the number is checked only in accept().
  m_edit = new QLineEdit(QString::number(bitRate));
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Bit Rate : ")));
  row->addWidget(m_edit, 1);
  row->addWidget(new QLabel(QStringLiteral("bps")));
  auto* root = new QVBoxLayout(this);
  root->addLayout(row);
  root->addWidget(new QLabel(QStringLiteral("No other options are available in this version")));
  root->addWidget(okCancel(this));
}

void EncodeOptionsDialog::accept() {
  // Parsed into a local first, so that a rejected text leaves m_bitRate, and with it bitRate(), at
  // the last valid value.
  int32_t rate = 0;
  if (!parseBitRate(m_edit->text(), rate)) {
    errorBox(this, QString::fromLatin1(text::kEncodeError));
    return;
  }
  m_bitRate = rate;
  QDialog::accept();
}

// --- Decoding Options --------------------------------------------------------

DecodingOptionsDialog::DecodingOptionsDialog(const DecoderSettings& d, QWidget* parent)
    : QDialog(parent), m_initial(d) {
  setObjectName(QStringLiteral("DecodingOptionsDialog"));
  setWindowTitle(QStringLiteral("Decoding Options"));
  m_tabs = new QTabWidget;

  // Input
  auto* input = new QWidget;
  auto* inLayout = new QVBoxLayout(input);
  m_bitstream = new QLineEdit(qs(d.bitstream));
  inLayout->addWidget(new QLabel(QStringLiteral("Main Bitstream Filename")));
  // The row takes over the edit through its layout, while m_bitstream still points to it for
  // decoder(). The other browse rows work the same way.
  inLayout->addWidget(
      browseRow(m_bitstream, this, openRequest("Select Main Bitstream File", "MPEG1,MPEG2(*.mpg,*m2v,*.mpeg)|*.mpg;*m2v;*.mpeg||")));
  m_enhancement = new QCheckBox(QStringLiteral("Use SNR/DP Enhancement Layer Bitstream."));
  m_enhancement->setChecked(d.enhancementLayer);
  m_enhancementFile = new QLineEdit(qs(d.enhancementFile));
  auto* enhancementLabel = new QLabel(QStringLiteral("Enhancement layer bitstream filename "));
  QWidget* enhancementRow = browseRow(m_enhancementFile, this, openRequest("Select Enhancement Bitstream File"));
  inLayout->addWidget(m_enhancement);
  inLayout->addWidget(enhancementLabel);
  inLayout->addWidget(enhancementRow);
  inLayout->addStretch();
  // Captures the local pointers by value, because it runs on later toggles, long after the
  // constructor has returned.
  auto enhancementOn = [=](bool on) {
    enhancementLabel->setEnabled(on);
    enhancementRow->setEnabled(on);
  };
  // The check box was set before the connection exists, so its signal cannot set the first state;
  // this call does.
  enhancementOn(d.enhancementLayer);
  connect(m_enhancement, &QCheckBox::toggled, this, enhancementOn);
  m_tabs->addTab(input, QStringLiteral("Input"));

  // Output
  auto* output = new QWidget;
  auto* outLayout = new QGridLayout(output);
  m_output = new QComboBox;
  // The entries must stay in the order of DecodeOutput, because the index is cast from the enum
  // here and back to it in decoder(). TGA, for example, is index 2 and kTga is 2.
  m_output->addItems({QStringLiteral("Y, U, V files"), QStringLiteral("SIF ( Abekas/ CCIR Rec. 656 format) Files"),
                      QStringLiteral("24-bit, uncompressed TGA files"),
                      QStringLiteral("PPM (Portable PixMap format) files")});
  m_output->setCurrentIndex(static_cast<int>(d.output));
  m_folder = new QLineEdit(qs(d.outputFolder));
  m_baseName = new QLineEdit(qs(d.baseName));
  m_storeFrames = new QCheckBox(QStringLiteral("Store frames when interlaced video is decoded."));
  m_storeFrames->setChecked(d.storeFrames);
  auto* decodeButton = new QPushButton(QStringLiteral("Decode to files"));
  // Keeps Enter in the folder or name field from starting a decode.
  decodeButton->setAutoDefault(false);
  connect(decodeButton, &QPushButton::clicked, this, &DecodingOptionsDialog::decodeToFiles);
  outLayout->addWidget(new QLabel(QStringLiteral("Output Type :")), 0, 0);
  outLayout->addWidget(m_output, 0, 1);
  outLayout->addWidget(new QLabel(QStringLiteral("Ouptut folder")), 1, 0);
  outLayout->addWidget(browseRow(m_folder, this, folderRequest("Select Output Directory")), 1, 1);
  outLayout->addWidget(new QLabel(QStringLiteral("Base File Name")), 2, 0);
  outLayout->addWidget(m_baseName, 2, 1);
  outLayout->addWidget(m_storeFrames, 3, 0, 1, 2);
  outLayout->addWidget(decodeButton, 4, 1, Qt::AlignRight);
  outLayout->setRowStretch(5, 1);
  m_tabs->addTab(output, QStringLiteral("Output"));

  // Decode, with its categories
  auto* decode = new QWidget;
  auto* decLayout = new QVBoxLayout(decode);
  m_category = new QComboBox;
  // These entries must match the order in which the pages are added to m_categoryPages below:
  // general, additional input, spatial scalability.
  m_category->addItems({QStringLiteral("General"), QStringLiteral("Additional Input"),
                        QStringLiteral("Spatial scalability")});
  auto* catRow = new QHBoxLayout;
  catRow->addWidget(new QLabel(QStringLiteral("Category :")));
  catRow->addWidget(m_category, 1);
  decLayout->addLayout(catRow);
  m_categoryPages = new QStackedWidget;
  decLayout->addWidget(m_categoryPages);
  // The combo index selects the page of the same number. Both start at 0, the combo through its
  // first item and the stack through its first page, so no initial call is needed.
  connect(m_category, &QComboBox::currentIndexChanged, m_categoryPages, &QStackedWidget::setCurrentIndex);

  auto* general = new QWidget;
  auto* gLayout = new QVBoxLayout(general);
  m_firstFrame = spin(0, INT_MAX, d.firstFrame);
  m_lastFrame = spin(-1, INT_MAX, d.lastFrame);
  // Qt shows the special text when the value is the minimum, so -1, which means up to the end of
  // the stream, reads as "last". Raising the minimum above -1 would put the text on a real frame
  // number and lose the open end.
  m_lastFrame->setSpecialValueText(QStringLiteral("last"));
  auto* range = new QHBoxLayout;
  range->addWidget(new QLabel(QStringLiteral("Decode from frame :")));
  range->addWidget(m_firstFrame);
  range->addWidget(new QLabel(QStringLiteral("up to")));
  range->addWidget(m_lastFrame);
  range->addStretch();
  gLayout->addLayout(range);
  auto* idct = new QGroupBox(QStringLiteral("IDCT Options "));
  auto* idctLayout = new QVBoxLayout(idct);
  m_idctDouble = new QRadioButton(QStringLiteral("Use double precision\ninverse IDCT transformation."));
  m_idctFast = new QRadioButton(QStringLiteral("Use fast, integer arithmetic,\ninverse IDCT transformation."));
  (d.doublePrecisionIdct ? m_idctDouble : m_idctFast)->setChecked(true);
  idctLayout->addWidget(m_idctDouble);
  idctLayout->addWidget(m_idctFast);
  auto* levels = new QGroupBox(QStringLiteral("Conformance verification level "));
  auto* lLayout = new QGridLayout(levels);
  m_level = new QButtonGroup(this);
  // The bound is the size of kVerificationLevels, and each id is the level stored in the settings,
  // so the order of the names is also the numbering.
  for (int i = 0; i < 6; ++i) {
    auto* radio = new QRadioButton(QString::fromLatin1(kVerificationLevels[i]));
    m_level->addButton(radio, i);
    // Fills two columns of three from top to bottom: level 4, "Macroblock", lands in row 1, column
    // 1.
    lLayout->addWidget(radio, i % 3, i / 3);
  }
  // A level outside 0 to 5 has no button, so nothing is checked and decoder() returns level 0.
  if (QAbstractButton* b = m_level->button(d.verificationLevel)) b->setChecked(true);
  auto* groups = new QHBoxLayout;
  groups->addWidget(idct);
  groups->addWidget(levels);
  gLayout->addLayout(groups);
  gLayout->addStretch();
  m_categoryPages->addWidget(general);

  auto* additional = new QWidget;
  auto* aLayout = new QVBoxLayout(additional);
  m_external = new QCheckBox(QStringLiteral("Use external reference frames."));
  m_external->setChecked(d.externalReference);
  auto* extBox = new QGroupBox(QStringLiteral("External reference options "));
  auto* eLayout = new QVBoxLayout(extBox);
  m_bigPicture = new QCheckBox(QStringLiteral("Use Big Picture."));
  m_bigPicture->setChecked(d.bigPicture);
  m_externalFolder = new QLineEdit(qs(d.externalFolder));
  m_bigPictureFile = new QLineEdit(qs(d.bigPictureFile));
  m_externalBase = new QLineEdit(qs(d.externalBaseName));
  auto* folderLabel = new QLabel(QStringLiteral("External frames folder :"));
  QWidget* folderRow = browseRow(m_externalFolder, this, folderRequest("Select External frames Folder"));
  auto* fileLabel = new QLabel(QStringLiteral("External Reference Picture Filename"));
  QWidget* fileRow = browseRow(m_bigPictureFile, this, openRequest("Select Big Picture Filename", "All files(*.*)|*.*||"));
  eLayout->addWidget(m_bigPicture);
  eLayout->addWidget(folderLabel);
  eLayout->addWidget(folderRow);
  eLayout->addWidget(fileLabel);
  eLayout->addWidget(fileRow);
  eLayout->addWidget(new QLabel(QStringLiteral("Base File Name :")));
  eLayout->addWidget(m_externalBase);
  aLayout->addWidget(m_external);
  aLayout->addWidget(extBox);
  aLayout->addStretch();
  // One handler serves both check boxes. The external reference switch enables the whole group,
  // while the big picture switch decides whether the frames folder or the single file is asked
  // for. The base name stays visible in either case.
  auto externalOn = [=, this] {
    extBox->setEnabled(m_external->isChecked());
    const bool big = m_bigPicture->isChecked();
    folderLabel->setVisible(!big);
    folderRow->setVisible(!big);
    fileLabel->setVisible(big);
    fileRow->setVisible(big);
  };
  // Sets the starting state from the boxes checked above, before the connections take over.
  externalOn();
  connect(m_external, &QCheckBox::toggled, this, externalOn);
  connect(m_bigPicture, &QCheckBox::toggled, this, externalOn);
  m_categoryPages->addWidget(additional);

  auto* spatial = new QWidget;
  auto* sLayout = new QVBoxLayout(spatial);
  m_spatial = new QCheckBox(QStringLiteral("File compressed with spatial scalability."));
  m_spatial->setChecked(d.spatialScalability);
  m_spatialFile = new QLineEdit(qs(d.spatialFile));
  m_lowerFolder = new QLineEdit(qs(d.lowerLayerFolder));
  m_lowerBase = new QLineEdit(qs(d.lowerLayerBaseName));
  auto* spBox = new QWidget;
  auto* spLayout = new QVBoxLayout(spBox);
  spLayout->setContentsMargins(0, 0, 0, 0);
  spLayout->addWidget(new QLabel(QStringLiteral("SP Enhancement Bitstream Filename")));
  spLayout->addWidget(browseRow(m_spatialFile, this, openRequest("Select SP Enhancement Bitstream File")));
  spLayout->addWidget(new QLabel(QStringLiteral("Lower-layer pictures folder")));
  spLayout->addWidget(browseRow(m_lowerFolder, this, folderRequest("Select Lower-Layer picture folder")));
  spLayout->addWidget(new QLabel(QStringLiteral("Lower-layer pictures base file name")));
  spLayout->addWidget(m_lowerBase);
  sLayout->addWidget(m_spatial);
  sLayout->addWidget(spBox);
  sLayout->addStretch();
  // The connection below reacts only to changes, so the state at opening has to be set by hand.
  spBox->setEnabled(d.spatialScalability);
  connect(m_spatial, &QCheckBox::toggled, spBox, &QWidget::setEnabled);
  m_categoryPages->addWidget(spatial);
  m_tabs->addTab(decode, QStringLiteral("Decode"));

  auto* root = new QVBoxLayout(this);
  root->addWidget(m_tabs);
  root->addWidget(okCancel(this));
}

// Reads the widgets and neither checks nor stores anything, so it can be called while the dialog
// is open. Fields that are disabled or hidden are read too, so a path typed for a feature that is
// then switched off is kept.
DecoderSettings DecodingOptionsDialog::decoder() const {
  // Each present field is overwritten below; starting from the initial settings means a field
  // added later without a widget passes through unchanged.
  DecoderSettings d = m_initial;
  d.bitstream = m_bitstream->text().toStdString();
  d.enhancementLayer = m_enhancement->isChecked();
  d.enhancementFile = m_enhancementFile->text().toStdString();
  d.output = static_cast<DecodeOutput>(m_output->currentIndex());
  d.outputFolder = m_folder->text().toStdString();
  d.baseName = m_baseName->text().toStdString();
  d.storeFrames = m_storeFrames->isChecked();
  d.firstFrame = m_firstFrame->value();
  d.lastFrame = m_lastFrame->value();
  d.doublePrecisionIdct = m_idctDouble->isChecked();
  // Level 0, "None", is used while no radio is checked, since checkedId() is then -1.
  d.verificationLevel = m_level->checkedId() < 0 ? 0 : m_level->checkedId();
  d.externalReference = m_external->isChecked();
  d.bigPicture = m_bigPicture->isChecked();
  d.externalFolder = m_externalFolder->text().toStdString();
  d.bigPictureFile = m_bigPictureFile->text().toStdString();
  d.externalBaseName = m_externalBase->text().toStdString();
  d.spatialScalability = m_spatial->isChecked();
  d.spatialFile = m_spatialFile->text().toStdString();
  d.lowerLayerFolder = m_lowerFolder->text().toStdString();
  d.lowerLayerBaseName = m_lowerBase->text().toStdString();
  return d;
}

// Tests the settings as the widgets hold them now and reports the reason itself. True means
// refused, so a caller must stop without showing a second message.
bool DecodingOptionsDialog::refuseUnsupported() {
  const QString why = unsupportedDecoderFeature(decoder());
  if (why.isEmpty()) return false;
  errorBox(this, why);
  return true;
}

// Closes only with settings the decoder can take, so a caller that reads decoder() after OK gets
// none that were refused.
void DecodingOptionsDialog::accept() {
  if (refuseUnsupported()) return;
  QDialog::accept();
}

// Works on one snapshot of the fields and runs to its end before returning. The dialog stays open
// afterwards, and the settings used here reach the caller only if the user also presses OK.
void DecodingOptionsDialog::decodeToFiles() {
  if (refuseUnsupported()) return;
  const DecoderSettings d = decoder();
  // The output files are named from these two fields, so both are required here, although OK
  // accepts them empty.
  if (d.outputFolder.empty() || d.baseName.empty()) {
    errorBox(this, QStringLiteral("Choose an output folder and a base file name first."));
    return;
  }
  // The lambda limits the life of the wait cursor to the decode itself, so it is gone before a
  // message box opens.
  const DecodeToFilesResult r = [&] {
    desktop::WaitCursor wait;
    // The qualifier is needed: inside the class the plain name finds the member function without
    // parameters, which hides the free function.
    return gui::decodeToFiles(d);
  }();
  if (r.status != 0) {
    // A failure to write becomes the save error, and every other status is reported as an MPEG
    // read error. Files written before the failure are not removed here.
    const int32_t code = r.status == kRawFileError ? kCodeSaveError : kCodeMpegReadError;
    desktop::showMessage(this, QMessageBox::Critical, qs(app::errorTitle(code)), qs(app::errorText(code)));
    return;
  }
  // The number counts frames and not files, since the Y, U, V output can write several files for
  // one frame.
  desktop::showMessage(this, QMessageBox::Information, QStringLiteral("Decoding Options"),
                       QStringLiteral("%1 frame(s) written to %2").arg(r.frames).arg(m_folder->text()));
}

}  // namespace cinetra::gui

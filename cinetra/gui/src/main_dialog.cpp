/*
 * Drives the casting and detection of video watermarks from one window, with the long work done on
 * a background thread. The widgets and option dialogs fill m_settings, go() checks it and starts
 * work(), and finishRun() brings the dialog back to its idle state. During a run the worker reads
 * and writes m_settings without a lock, so changes from the window are shut out by running()
 * checks and disabled widgets. The worker reaches the window in two ways: progress tags that
 * onProgress() turns into bar steps, and calls through runOnUiThread() for messages and questions.
 * Stopping goes the other way, through the m_stopRequest flag that the run is given in its
 * RunControl.
 */
#include "cinetra/gui/main_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "cinetra/app/file_info.h"
#include "cinetra/app/messages.h"
#include "cinetra/app/names.h"
#include "cinetra/app/worker.h"
#include "cinetra/engine/status.h"
#include "cinetra/gui/dialogs.h"
#include "cinetra/gui/display_window.h"
#include "cinetra/gui/frames.h"
#include "cinetra/io/raw_yuv_source.h"
#include "cinetra/io/tables.h"
#include "desktop/file_chooser.h"
#include "desktop/message_box.h"
#include "desktop/opener.h"
#include "desktop/wait_cursor.h"

#ifndef CINETRA_VERSION
// Used when the build defines no version; about() shows it.
#define CINETRA_VERSION "1"
#endif

namespace cinetra::gui {
namespace {

// Progress tags the worker sends to the dialog through queued signals.
const QString kFrame = QStringLiteral("frame");
const QString kFound = QStringLiteral("found");
const QString kPhase = QStringLiteral("phase");
const QString kReset = QStringLiteral("reset");
const QString kBarsOff = QStringLiteral("bars-off");
const QString kBarsOn = QStringLiteral("bars-on");
const QString kVerify = QStringLiteral("verify");

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Names and folders are set from code after a file has been chosen, never typed, so these fields
// start disabled and applyPostRunState() keeps them so.
QLineEdit* lockedEdit() {
  auto* e = new QLineEdit;
  e->setEnabled(false);
  return e;
}

// The item index is itself the type code: currentIndex() is compared with the kType constants and
// setCurrentIndex() is given them. Reordering the items would therefore change the meaning of
// every choice.
QComboBox* typeCombo() {
  auto* c = new QComboBox;
  c->addItems({QStringLiteral("MPEG"), QStringLiteral("YUV"), QStringLiteral("AVI")});
  c->setEnabled(false);
  return c;
}

// Single and page steps are both 1, so that keys and clicks on the groove visit each position and
// cannot jump over a setting.
QSlider* slider(int lo, int hi, int value) {
  auto* s = new QSlider(Qt::Horizontal);
  s->setRange(lo, hi);
  s->setValue(value);
  s->setSingleStep(1);
  s->setPageStep(1);
  s->setTickInterval(1);
  s->setTickPosition(QSlider::TicksBelow);
  return s;
}

}  // namespace

// build() has to come first, because applyPostRunState() uses nearly all the widgets it creates.
// That last call gives a new dialog the same enabled and disabled widgets as one whose run has
// just ended.
MainDialog::MainDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CinetraDialog"));
  setWindowTitle(QString::fromLatin1(text::kTitle));
  build();
  connect(&m_job, &desktop::BackgroundJob::progress, this, &MainDialog::onProgress);
  applyPostRunState();
}

MainDialog::~MainDialog() {
  // The job's destructor waits for the worker; make that wait short.
  m_stopRequest.store(true);
}

// The widgets are created without a parent and get one when their layout is installed under the
// dialog. setRunning() and applyPostRunState() depend on this, since they find the widgets with
// findChildren().
void MainDialog::build() {
  auto* root = new QVBoxLayout(this);

  auto* modeBox = new QGroupBox(QStringLiteral("Watermarking Mode "));
  auto* modeRow = new QHBoxLayout(modeBox);
  m_casting = new QRadioButton(QStringLiteral("CASTING"));
  m_detection = new QRadioButton(QStringLiteral("DETECTION"));
  m_detection->setChecked(true);
  modeRow->addWidget(m_casting);
  modeRow->addWidget(m_detection);
  modeRow->addStretch();
  // The clicked signal is not emitted by setChecked(), so setCasting() and setDetection() can
  // check their own button, also when called from code, without being called again.
  connect(m_casting, &QRadioButton::clicked, this, &MainDialog::setCasting);
  connect(m_detection, &QRadioButton::clicked, this, &MainDialog::setDetection);

  auto* files = new QGroupBox;
  auto* grid = new QGridLayout(files);
  m_inputName = lockedEdit();
  m_inputFolder = lockedEdit();
  m_inputType = typeCombo();
  // Index -1 means that no type is known yet; readFileInfo() then returns without reading
  // anything.
  m_inputType->setCurrentIndex(-1);
  m_browse = new QPushButton(QStringLiteral("Browse"));
  m_info = new QPushButton(QStringLiteral("SET/GET INFO"));
  m_fileInfo = new QLabel;
  // Room for four lines of text is kept from the start, so the layout need not grow when file
  // information replaces the first text.
  m_fileInfo->setMinimumHeight(m_fileInfo->fontMetrics().height() * 4 + 4);
  m_fileInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_outputName = lockedEdit();
  m_outputFolder = lockedEdit();
  m_outputType = typeCombo();
  m_outputType->setCurrentIndex(kTypeMpeg);
  m_saveAs = new QPushButton(QStringLiteral("Save As"));
  grid->addWidget(new QLabel(QStringLiteral("INPUT:")), 0, 0);
  grid->addWidget(m_inputName, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Type :")), 0, 2);
  grid->addWidget(m_inputType, 0, 3);
  grid->addWidget(m_browse, 0, 4);
  grid->addWidget(new QLabel(QStringLiteral("Path :")), 1, 0);
  grid->addWidget(m_inputFolder, 1, 1, 1, 3);
  grid->addWidget(m_info, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("File Info : ")), 2, 0, Qt::AlignTop);
  grid->addWidget(m_fileInfo, 2, 1, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("OUTPUT: ")), 3, 0);
  grid->addWidget(m_outputName, 3, 1);
  grid->addWidget(new QLabel(QStringLiteral("Type :")), 3, 2);
  grid->addWidget(m_outputType, 3, 3);
  grid->addWidget(m_saveAs, 3, 4);
  grid->addWidget(new QLabel(QStringLiteral("Path :")), 4, 0);
  grid->addWidget(m_outputFolder, 4, 1, 1, 3);
  grid->setColumnStretch(1, 1);
  connect(m_browse, &QPushButton::clicked, this, &MainDialog::browseInput);
  connect(m_info, &QPushButton::clicked, this, &MainDialog::setGetInfo);
  connect(m_saveAs, &QPushButton::clicked, this, &MainDialog::saveAs);
  // The activated signal comes from a user's choice and not from setCurrentIndex(), so
  // browseInput() and saveAs() must store the type in m_settings themselves.
  connect(m_inputType, &QComboBox::activated, this, [this](int i) { m_settings.inputType = i; });
  connect(m_outputType, &QComboBox::activated, this, [this](int i) { m_settings.outputType = i; });

  auto* mpegBox = new QGroupBox(QStringLiteral("MPEG Options"));
  auto* mpegRow = new QHBoxLayout(mpegBox);
  m_play_ = new QPushButton(QStringLiteral("PLAY"));
  m_playOptions = new QPushButton(QStringLiteral("Play Options"));
  m_decodingOptions = new QPushButton(QStringLiteral("Decoding Options"));
  m_encodingOptions = new QPushButton(QStringLiteral("Encoding Options"));
  for (QPushButton* b : {m_play_, m_playOptions, m_decodingOptions, m_encodingOptions}) mpegRow->addWidget(b);
  connect(m_play_, &QPushButton::clicked, this, &MainDialog::play);
  connect(m_playOptions, &QPushButton::clicked, this, &MainDialog::playOptions);
  connect(m_decodingOptions, &QPushButton::clicked, this, &MainDialog::decodingOptions);
  connect(m_encodingOptions, &QPushButton::clicked, this, &MainDialog::encodingOptions);

  auto* rangeBox = new QGroupBox(QStringLiteral("Application  Range "));
  auto* rangeGrid = new QGridLayout(rangeBox);
  m_allFrames = new QRadioButton(QStringLiteral("All Frames"));
  m_selectRange = new QRadioButton(QStringLiteral("Select range"));
  m_allFrames->setChecked(true);
  // The texts 0 and 1 also serve as a mark: readFileInfo() takes this exact pair as a range nobody
  // has touched and replaces it with the range of the file. Change them there too if they change
  // here.
  m_from = new QLineEdit(QStringLiteral("0"));
  m_to = new QLineEdit(QStringLiteral("1"));
  rangeGrid->addWidget(m_allFrames, 0, 0);
  rangeGrid->addWidget(m_selectRange, 1, 0);
  rangeGrid->addWidget(new QLabel(QStringLiteral("From  G.O.P.")), 0, 1);
  rangeGrid->addWidget(m_from, 0, 2);
  rangeGrid->addWidget(new QLabel(QStringLiteral("To G.O.P")), 1, 1);
  rangeGrid->addWidget(m_to, 1, 2);
  // Both buttons share this handler. It reads the state of m_selectRange instead of asking which
  // button was clicked, so the two fields cannot disagree with the choice.
  auto rangeChanged = [this] {
    m_from->setEnabled(m_selectRange->isChecked());
    m_to->setEnabled(m_selectRange->isChecked());
  };
  connect(m_allFrames, &QRadioButton::clicked, this, rangeChanged);
  connect(m_selectRange, &QRadioButton::clicked, this, rangeChanged);

  auto* strength = new QGroupBox;
  auto* sGrid = new QGridLayout(strength);
  // go() passes the level on as it stands, 0 to 4, while the certainty position, 1 to 3, first
  // goes through app::applyCertainty().
  m_level = slider(0, 4, 3);
  m_certainty = slider(1, 3, 2);
  sGrid->addWidget(new QLabel(QStringLiteral("Embedding Level")), 0, 0, 1, 3);
  sGrid->addWidget(new QLabel(QStringLiteral("Weak ")), 1, 0);
  sGrid->addWidget(m_level, 1, 1);
  sGrid->addWidget(new QLabel(QStringLiteral("Strong ")), 1, 2);
  sGrid->addWidget(new QLabel(QStringLiteral("Certainty")), 2, 0, 1, 3);
  sGrid->addWidget(new QLabel(QStringLiteral("Low")), 3, 0);
  sGrid->addWidget(m_certainty, 3, 1);
  sGrid->addWidget(new QLabel(QStringLiteral("High")), 3, 2);

  auto* keyBox = new QGroupBox;
  auto* kGrid = new QGridLayout(keyBox);
  m_key = new QLineEdit;
  m_defaultKey = new QCheckBox(QStringLiteral("Default Key"));
  m_stopOnFinding = new QCheckBox(QStringLiteral("Stop on finding"));
  m_extensiveReport = new QCheckBox(QStringLiteral("Extensive Report"));
  m_exhaustive = new QCheckBox(QStringLiteral("Exhaustive Search"));
  m_maxPerformance = new QCheckBox(QStringLiteral("Max Performance"));
  kGrid->addWidget(new QLabel(QStringLiteral("KEY ")), 0, 0);
  kGrid->addWidget(m_key, 0, 1);
  kGrid->addWidget(m_defaultKey, 0, 2);
  kGrid->addWidget(m_stopOnFinding, 1, 0, 1, 2);
  kGrid->addWidget(m_extensiveReport, 1, 2);
  kGrid->addWidget(m_exhaustive, 2, 0, 1, 2);
  kGrid->addWidget(m_maxPerformance, 2, 2);
  // These use toggled rather than clicked, so the dependent widgets also follow when code changes
  // a check box.
  connect(m_defaultKey, &QCheckBox::toggled, this, &MainDialog::defaultKeyToggled);
  connect(m_stopOnFinding, &QCheckBox::toggled, this, &MainDialog::updateOptionCouplings);
  connect(m_exhaustive, &QCheckBox::toggled, this, &MainDialog::updateOptionCouplings);

  auto* progressBox = new QGroupBox;
  auto* pGrid = new QGridLayout(progressBox);
  m_frameBar = new QProgressBar;
  m_detectionBar = new QProgressBar;
  m_phaseBar = new QProgressBar;
  // The range of 100 is provisional: go() sets the real number of frames and phase steps before
  // each run.
  for (QProgressBar* b : {m_frameBar, m_detectionBar, m_phaseBar}) {
    b->setRange(0, 100);
    b->setValue(0);
  }
  m_progressLabel = new QLabel(QStringLiteral("Progress "));
  m_detectionLabel = new QLabel(QStringLiteral("Detection "));
  m_phaseLabel = new QLabel(QStringLiteral("process"));
  // The label changes its text during a run. Keeping the width of VERIFICATION plus 8 pixels stops
  // the bars beside it from moving.
  m_phaseLabel->setMinimumWidth(m_phaseLabel->fontMetrics().horizontalAdvance(QStringLiteral("VERIFICATION")) + 8);
  pGrid->addWidget(m_progressLabel, 0, 0);
  pGrid->addWidget(m_frameBar, 0, 1);
  pGrid->addWidget(m_detectionLabel, 1, 0);
  pGrid->addWidget(m_detectionBar, 1, 1);
  pGrid->addWidget(m_phaseLabel, 2, 0);
  pGrid->addWidget(m_phaseBar, 2, 1);

  auto* buttons = new QHBoxLayout;
  m_go = new QPushButton(QStringLiteral("GO"));
  m_stop = new QPushButton(QStringLiteral("STOP"));
  m_exit = new QPushButton(QStringLiteral("EXIT"));
  m_about = new QPushButton(QStringLiteral("About ..."));
  // Push buttons in a QDialog are auto-default, so Enter in the key or range field would press one
  // of them. It is switched off here and, for the other buttons, at the end of build().
  m_go->setAutoDefault(false);
  m_stop->setAutoDefault(false);
  m_exit->setAutoDefault(false);
  m_about->setAutoDefault(false);
  buttons->addWidget(m_about);
  buttons->addStretch();
  buttons->addWidget(m_go);
  buttons->addWidget(m_stop);
  buttons->addWidget(m_exit);
  connect(m_go, &QPushButton::clicked, this, &MainDialog::go);
  connect(m_stop, &QPushButton::clicked, this, &MainDialog::stop);
  connect(m_exit, &QPushButton::clicked, this, &MainDialog::close);
  connect(m_about, &QPushButton::clicked, this, &MainDialog::about);

  auto* middle = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(rangeBox);
  left->addWidget(strength);
  auto* right = new QVBoxLayout;
  right->addWidget(keyBox);
  right->addWidget(progressBox);
  middle->addLayout(left);
  middle->addLayout(right);

  root->addWidget(modeBox);
  root->addWidget(files);
  root->addWidget(mpegBox);
  root->addLayout(middle);
  root->addLayout(buttons);
  m_fileInfo->setText(QString::fromLatin1(app::kNoFileInfoText));
  for (QPushButton* b : {m_browse, m_info, m_saveAs, m_play_, m_playOptions, m_decodingOptions, m_encodingOptions})
    b->setAutoDefault(false);
}

// --- commands -------------------------------------------------------------

void MainDialog::setCasting() {
  if (running()) return;
  m_casting->setChecked(true);
  m_settings.mode = app::kModeCasting;
  m_saveAs->setEnabled(true);
  m_encodingOptions->setEnabled(true);
  updateGo();
}

// The key field is emptied here, so a key typed for casting has to be entered again for detection.
// setCasting() leaves the field as it is.
void MainDialog::setDetection() {
  if (running()) return;
  m_detection->setChecked(true);
  m_settings.mode = app::kModeDetection;
  m_saveAs->setEnabled(false);
  m_encodingOptions->setEnabled(false);
  m_key->setEnabled(true);
  m_key->clear();
  updateGo();
}

// Casting needs an input and an output, detection an input only. A path must be longer than one
// character: a folder of "/" with an empty name has length 1 and leaves GO disabled. This is a
// quick test for the button; the real checks are made by app::validateRun() in go().
void MainDialog::updateGo() {
  const std::string in = (m_inputFolder->text() + m_inputName->text()).toStdString();
  const std::string out = (m_outputFolder->text() + m_outputName->text()).toStdString();
  const bool ok = m_casting->isChecked() ? in.size() > 1 && out.size() > 1 : in.size() > 1;
  m_go->setEnabled(ok && !running());
}

// A report is offered only for a search that does not stop at the first find, and Max Performance
// only for an exhaustive one. Disabling a box keeps its tick, so code that reads the options must
// check the pair, as workDetection() does before opening the report.
void MainDialog::updateOptionCouplings() {
  if (running()) return;
  m_extensiveReport->setEnabled(!m_stopOnFinding->isChecked());
  m_maxPerformance->setEnabled(m_exhaustive->isChecked());
}

// The typed key is dropped in both directions, so unticking the box leaves an empty field. go()
// works out the key again from the box and the field, and that is the key a run uses.
void MainDialog::defaultKeyToggled(bool on) {
  if (running()) return;
  m_settings.defaultKeyFlag = on;
  if (on) m_settings.key = app::defaultKey();
  m_key->clear();
  m_key->setEnabled(!on);
}

// Cancelling the chooser leaves everything as it was. Otherwise the names, type and raw base are
// all set before readFileInfo() is called at the end, because it takes its path and type from the
// widgets and opens the raw format dialog with the values proposed here.
void MainDialog::browseInput() {
  if (running()) return;
  desktop::FileRequest request;
  request.kind = desktop::FileRequest::Open;
  request.title = QString::fromLatin1(text::kOpenInputTitle);
  request.directory = m_inputFolder->text();
  request.filter = QString::fromLatin1(text::kInputFilter);
  const desktop::FileAnswer answer = desktop::chooseFile(this, request);
  if (!answer.accepted || answer.path.isEmpty()) return;
  const PathParts parts = splitPath(answer.path);
  m_inputFolder->setText(parts.folder);
  m_inputName->setText(parts.name);
  const app::ResolvedName resolved = app::resolveInput(answer.path.toStdString());
  // A name without an extension selects no type here: only a known extension does.
  const qsizetype dot = parts.name.lastIndexOf(QLatin1Char('.'));
  // For "clip.avi" the dot is at 4 and the extension is "avi". A dot at 0, as in ".avi", starts a
  // hidden name and is no extension, so the type is -1, the same as with no dot.
  const int32_t type = dot > 0 ? inputTypeOfExtension(parts.name.mid(dot + 1).toStdString()) : -1;
  m_settings.inputType = type;
  m_inputType->setCurrentIndex(type);
  if (type == kTypeYuv) {
    // A new sequence: propose its base and the run of frames found on disk.
    m_settings.raw.base = resolved.path;
    m_settings.raw.last = probeLastFrame(resolved.path, m_settings.raw.first);
  }
  m_info->setEnabled(type == kTypeYuv);
  m_decodingOptions->setEnabled(type == kTypeMpeg);
  // A raw sequence is known by its base, which stands for a run of files; the other types keep the
  // path that was chosen.
  m_settings.inputPath = type == kTypeYuv ? resolved.path : answer.path.toStdString();
  // PLAY follows the file that m_play.source selects: 0 is the input, handled here, and 1 the
  // output, handled in saveAs().
  if (m_play.source == 0) m_play_->setEnabled(playable(type, m_settings.inputPath));
  updateGo();
  readFileInfo(true);
}

void MainDialog::setGetInfo() {
  if (running()) return;
  readFileInfo(true);
}

// Fills the file information text, the size and frame range in m_settings, and m_haveInfo. For raw
// frames the user may first be asked for the format, which is then passed to the reader. A failed
// read sets the size and range to zero, so that values of an earlier file do not remain.
void MainDialog::readFileInfo(bool askRawFormat) {
  const int32_t type = m_inputType->currentIndex();
  if (type < 0) return;
  std::string path = fullPath(m_inputFolder->text(), m_inputName->text());
  if (type == kTypeYuv) {
    if (askRawFormat) {
      RawFormatDialog dialog(m_settings.raw, this);
      // Cancelling keeps the earlier format, and the read below still goes ahead with it.
      if (dialog.exec() == QDialog::Accepted) m_settings.raw = dialog.format();
    }
    // The base may have been changed in the dialog, so it replaces the path built from the name
    // fields. go() makes the same choice for raw input.
    path = m_settings.raw.base;
    m_settings.inputPath = path;
  }
  app::FileInfoResult r;
  {
    // The pointer makes the wait cursor optional, and the inner block ends it before a message box
    // can open.
    std::unique_ptr<desktop::WaitCursor> wait;
    if (type == kTypeMpeg) wait = std::make_unique<desktop::WaitCursor>();
    r = app::readFileInfo(type, path, m_settings.raw);
  }
  m_fileInfo->setText(qs(r.text));
  m_haveInfo = r.status == 0;
  if (r.status != 0) {
    m_settings.width = m_settings.height = 0;
    m_settings.firstFrame = m_settings.lastFrame = 0;
    if (!r.message.empty())
      desktop::showMessage(this, QMessageBox::Warning, QString::fromLatin1(text::kErrorTitle), qs(r.message));
    return;
  }
  const FileInfo& info = r.info;
  m_settings.width = info.width;
  m_settings.height = info.height;
  m_settings.firstFrame = info.firstFrame;
  m_settings.lastFrame = info.lastFrame;
  m_settings.gopLength = info.gopLength;
  m_settings.ipDistance = info.ipDistance;
  if (type != kTypeYuv) {
    // A raw output of the cast, and its verification, take this layout.
    m_settings.raw.width = info.width;
    m_settings.raw.height = info.height;
    m_settings.raw.uvMode = 1;
  }
  // AVI input sets the range each time. For the other types a range that differs from the first 0
  // and 1 is kept: after an AVI with frames 0 to 99, a raw sequence loaded next still shows 0 to
  // 99.
  const bool initialRange = m_from->text() == QLatin1String("0") && m_to->text() == QLatin1String("1");
  if (type == kTypeAvi || initialRange) {
    m_from->setText(QString::number(info.firstFrame));
    m_to->setText(QString::number(info.lastFrame));
  }
  // The play range follows the file until rangeSet says that a range was chosen for it.
  if (!m_play.rangeSet) {
    m_play.from = info.firstFrame;
    m_play.to = info.lastFrame;
  }
}

// The output type comes from app::resolveOutput(). go() later rebuilds the output path from the
// two fields, so they must show exactly the path that is to be written, which for raw frames is
// the base.
void MainDialog::saveAs() {
  if (running()) return;
  desktop::FileRequest request;
  request.kind = desktop::FileRequest::Save;
  request.title = QStringLiteral("Save As");
  request.directory = m_outputFolder->text();
  request.filter = QString::fromLatin1(text::kOutputFilter);
  const desktop::FileAnswer answer = desktop::chooseFile(this, request);
  if (!answer.accepted || answer.path.isEmpty()) return;
  const app::ResolvedName resolved = app::resolveOutput(answer.path.toStdString());
  // For raw frames the name shown is the base: the ".Y" is cut.
  const PathParts parts = splitPath(resolved.type == kTypeYuv ? qs(resolved.path) : answer.path);
  m_outputFolder->setText(parts.folder);
  m_outputName->setText(parts.name);
  m_settings.outputType = resolved.type;
  m_settings.outputPath = resolved.path;
  m_outputType->setCurrentIndex(resolved.type);
  if (m_play.source == 1) m_play_->setEnabled(playable(resolved.type, resolved.path));
  updateGo();
}

// Touches widgets and opens a box, so it must run on the UI thread; the worker comes here through
// sayError(). A code of 0 means the pending one in m_settings. Clearing that afterwards keeps
// finishRun() from showing the same error twice.
void MainDialog::showError(int32_t code) {
  for (QProgressBar* b : {m_frameBar, m_detectionBar, m_phaseBar}) b->setValue(0);
  const int32_t shown = code != 0 ? code : m_settings.errorCode;
  desktop::showMessage(this, QMessageBox::Critical, qs(app::errorTitle(shown)), qs(app::errorText(shown)));
  m_settings.errorCode = 0;
}

// Works in a fixed order: collect the widgets into m_settings, validate, check that the formats
// are available, set up the bars, then start the job. Each early return leaves the dialog idle,
// because setRunning() is called last.
void MainDialog::go() {
  if (running()) return;
  app::RunSettings& s = m_settings;
  s.errorCode = 0;
  s.stopped = false;
  s.verification = false;
  s.mode = m_casting->isChecked() ? app::kModeCasting : app::kModeDetection;
  s.inputType = m_inputType->currentIndex();
  s.outputType = m_outputType->currentIndex();
  const std::string input = fullPath(m_inputFolder->text(), m_inputName->text());
  s.inputPath = input.empty() ? std::string() : s.inputType == kTypeYuv ? s.raw.base : input;
  s.outputPath = fullPath(m_outputFolder->text(), m_outputName->text());
  s.level = m_level->value();
  s.certaintyPosition = m_certainty->value();
  // Reads the slider position stored just above, so the two lines cannot be swapped.
  app::applyCertainty(s);
  s.defaultKeyFlag = m_defaultKey->isChecked();
  s.key = s.defaultKeyFlag ? app::defaultKey() : app::parseKey(m_key->text().trimmed().toStdString());
  if (m_selectRange->isChecked()) {
    // A From or To that is not a number cannot be a range: it fails the
    // range check at its place in the order of the checks.
    if (!parseFrameNumber(m_from->text(), s.from) || !parseFrameNumber(m_to->text(), s.to)) {
      // From lies above To here, so no file can satisfy it. Both ends are overwritten, even when
      // only one of them failed to parse.
      s.from = INT32_MAX;
      s.to = INT32_MIN;
    }
  } else {
    s.from = s.firstFrame;
    s.to = s.lastFrame;
  }
  // Without file information a size left from before must not pass as that of the current input.
  if (!m_haveInfo) s.width = s.height = 0;
  m_phaseLabel->setText(QString::fromLatin1(s.mode == app::kModeCasting ? text::kPhaseCasting : text::kPhaseDetection));

  const int32_t code = app::validateRun(s);
  if (code != 0) {
    s.errorCode = code;
    showError(code);
    return;
  }
  const bool casting = s.mode == app::kModeCasting;
  // Detection only reads, so it needs a source; casting needs a sink for the output type as well.
  if (!findSource(s.inputType) || (casting && !findSink(s.outputType))) {
    desktop::showMessage(this, QMessageBox::Information, QString::fromLatin1(app::kNotAvailableTitle),
                         QString::fromLatin1(casting ? app::kNoCastingText : app::kNoDetectionText));
    return;
  }
  s.stopOnFinding = m_stopOnFinding->isChecked();
  s.extensiveReport = m_extensiveReport->isChecked();
  s.exhaustiveSearch = m_exhaustive->isChecked();
  s.maxPerformance = m_maxPerformance->isChecked();

  // Both ends count: 10 to 19 gives 10 frames. The subtraction relies on validateRun() having
  // refused a reversed range, as the two extreme values set above would overflow it.
  const int frames = s.to - s.from + 1;
  m_frameBar->setRange(0, frames);
  m_detectionBar->setRange(0, frames);
  m_phaseBar->setRange(0, phaseSteps(s.exhaustiveSearch));
  for (QProgressBar* b : {m_frameBar, m_detectionBar, m_phaseBar}) b->setValue(0);

  // The flag may still be set from a run that was stopped, and the new run would then see a stop
  // request at its start. It has to be cleared before the job starts.
  m_stopRequest.store(false);
  // From here until finishRun() the worker uses m_settings. work() must leave the widgets alone,
  // while finishRun() handles them directly and so belongs on the UI thread.
  m_job.start([this] { work(); }, [this] { finishRun(); });
  setRunning();
}

// Only raises the flag; the run goes on until the worker notices it. STOP is disabled at once to
// show that the request was taken, and setRunning() enables it again for the next run.
void MainDialog::stop() {
  if (!running()) return;
  m_stopRequest.store(true);
  m_stop->setEnabled(false);
}

// Disables everything first and then enables the few widgets a run needs. The group boxes must be
// skipped, because Qt keeps a child disabled as long as its parent is, and the bars could then not
// be enabled.
void MainDialog::setRunning() {
  const QList<QWidget*> all = findChildren<QWidget*>();
  for (QWidget* w : all) {
    if (qobject_cast<QGroupBox*>(w)) continue;  // groups stay; their contents are switched one by one
    w->setEnabled(false);
  }
  // The braced list needs a single element type, hence the casts to QWidget.
  for (QWidget* w : {static_cast<QWidget*>(m_stop), static_cast<QWidget*>(m_frameBar),
                     static_cast<QWidget*>(m_detectionBar), static_cast<QWidget*>(m_phaseBar),
                     static_cast<QWidget*>(m_progressLabel), static_cast<QWidget*>(m_phaseLabel)})
    w->setEnabled(true);
  // Casting finds nothing, so the label stays disabled there until the kVerify tag arrives.
  m_detectionLabel->setEnabled(m_settings.mode == app::kModeDetection);
}

// Enables all widgets and then takes back those that the current choices rule out, so the general
// loop must stay first. The rules repeat those of the single commands, because the loop has just
// undone what they set. The constructor uses it as well.
void MainDialog::applyPostRunState() {
  const bool idle = !running();
  const QList<QWidget*> all = findChildren<QWidget*>();
  for (QWidget* w : all) w->setEnabled(idle);
  m_stop->setEnabled(!idle);
  for (QProgressBar* b : {m_frameBar, m_detectionBar, m_phaseBar}) {
    b->setValue(0);
    b->setEnabled(false);
  }
  m_progressLabel->setEnabled(false);
  m_detectionLabel->setEnabled(false);
  m_phaseLabel->clear();
  m_phaseLabel->setEnabled(false);
  for (QWidget* w : {static_cast<QWidget*>(m_inputName), static_cast<QWidget*>(m_inputFolder),
                     static_cast<QWidget*>(m_inputType), static_cast<QWidget*>(m_outputName),
                     static_cast<QWidget*>(m_outputFolder), static_cast<QWidget*>(m_outputType)})
    w->setEnabled(false);
  const bool casting = m_casting->isChecked();
  m_saveAs->setEnabled(casting);
  m_encodingOptions->setEnabled(casting);
  m_key->setEnabled(!m_defaultKey->isChecked());
  m_extensiveReport->setEnabled(!m_stopOnFinding->isChecked());
  m_maxPerformance->setEnabled(m_exhaustive->isChecked());
  const int32_t inputType = m_inputType->currentIndex();
  m_info->setEnabled(inputType == kTypeYuv);
  m_decodingOptions->setEnabled(inputType == kTypeMpeg);
  m_from->setEnabled(m_selectRange->isChecked());
  m_to->setEnabled(m_selectRange->isChecked());
  const std::string input = fullPath(m_inputFolder->text(), m_inputName->text());
  const std::string output = fullPath(m_outputFolder->text(), m_outputName->text());
  // Asks about the file that PLAY would open, which may be an output that the run has just
  // written.
  m_play_->setEnabled(m_play.source == 0 ? playable(inputType, input)
                                         : playable(m_outputType->currentIndex(), output));
  updateGo();
}

// The error is shown first, then the widgets are restored, and only then is the signal sent, so a
// receiver finds the dialog idle. applyPostRunState() asks running(), which has to be false by
// this time.
void MainDialog::finishRun() {
  if (m_settings.errorCode != 0) showError(m_settings.errorCode);
  applyPostRunState();
  emit runFinished();
  // Set by closeEvent() when the window was closed during a run. Queuing the close lets this
  // callback return before the dialog goes away.
  if (m_closeAfterRun) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// The tag carries the whole message and the two numbers are unused. A step at the maximum is
// ignored, so extra tags cannot push a bar past its end.
void MainDialog::onProgress(int, int, const QString& what) {
  auto step = [](QProgressBar* b) {
    if (b->value() < b->maximum()) b->setValue(b->value() + 1);
  };
  if (what == kFrame) {
    step(m_frameBar);
  } else if (what == kFound) {
    step(m_detectionBar);
  } else if (what == kPhase) {
    step(m_phaseBar);
  } else if (what == kReset) {
    // The detection bar keeps its value, so the number of finds stays in view while the result
    // message is open.
    m_frameBar->setValue(0);
    m_phaseBar->setValue(0);
  } else if (what == kBarsOff || what == kBarsOn) {
    const bool on = what == kBarsOn;
    for (QWidget* w : {static_cast<QWidget*>(m_frameBar), static_cast<QWidget*>(m_detectionBar),
                       static_cast<QWidget*>(m_phaseBar), static_cast<QWidget*>(m_progressLabel),
                       static_cast<QWidget*>(m_phaseLabel)})
      w->setEnabled(on);
  } else if (what == kVerify) {
    // The verification after a cast starts the bars afresh, with the ranges that go() set.
    m_phaseLabel->setText(QString::fromLatin1(text::kVerification));
    m_detectionLabel->setEnabled(true);
    for (QProgressBar* b : {m_frameBar, m_detectionBar, m_phaseBar}) b->setValue(0);
  }
}

// --- worker ---------------------------------------------------------------

void MainDialog::progress(const QString& what) { m_job.reportProgress(0, 0, what); }

// Ties a run to this dialog: the callbacks and the stop pointer refer to its members, so a control
// must not outlive it. The callbacks just send tags and touch no widget. The frame hook, if set,
// is called directly on the thread that runs the work.
RunControl MainDialog::makeControl() {
  RunControl control;
  control.stop = &m_stopRequest;
  control.onFrame = [this](int32_t slot) {
    progress(kFrame);
    if (m_frameHook) m_frameHook(slot);
  };
  control.onFound = [this] { progress(kFound); };
  control.onPhase = [this] { progress(kPhase); };
  return control;
}

// The lambda refers to the arguments, which is valid because runOnUiThread() returns only after
// the call is done. The worker therefore waits until the user closes the box, here and in the
// functions below.
void MainDialog::say(QMessageBox::Icon icon, const QString& title, const QString& text) {
  m_job.runOnUiThread([&] { desktop::showMessage(this, icon, title, text); });
}

void MainDialog::sayDetection(const QString& text, const CalibratedDecision& calibrated) {
  // The calibrated decision goes under the unchanged outcome message.
  const QString detail = qs(app::calibratedLine(calibrated));
  m_job.runOnUiThread([&] {
    desktop::showMessage(this, QMessageBox::Information, QString::fromLatin1(app::kDetectionTitle), text, detail);
  });
}

int MainDialog::ask(const QString& title, const QString& text) {
  // Starts as No, so verification begins only on a clear Yes.
  QMessageBox::StandardButton answer = QMessageBox::No;
  m_job.runOnUiThread([&] {
    answer = desktop::showMessage(this, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
  });
  return answer;
}

void MainDialog::sayError(int32_t code) {
  progress(kReset);
  m_job.runOnUiThread([&] { showError(code); });
}

void MainDialog::openReport(const std::string& path) {
  // An empty path means there is no report to show.
  if (path.empty()) return;
  m_job.runOnUiThread([&] { desktop::openLocalFile(qs(path)); });
}

void MainDialog::work() {
  if (m_settings.mode == app::kModeDetection)
    workDetection();
  else if (m_settings.mode == app::kModeCasting)
    workCasting();
  else
    sayError(kCodeBadMode);
}

// The checks go from the outside in: was the search available, was it stopped, did it fail, and
// only then what it found. The bars are reset before any of them, since each ends the run.
void MainDialog::workDetection() {
  app::RunSettings& s = m_settings;
  const RunControl control = makeControl();
  s.verification = false;
  const app::DetectionRun run = app::runDetection(s, &control);
  progress(kReset);
  if (!run.available) {
    say(QMessageBox::Information, QString::fromLatin1(app::kNotAvailableTitle),
        QString::fromLatin1(app::kNoDetectionText));
    return;
  }
  if (run.outcome.stopped) return;  // a pending error is shown by finishRun()
  if (run.outcome.code != 0) {
    sayError(run.outcome.code);
    return;
  }
  sayDetection(qs(app::detectionOutcome(s.stopOnFinding, run.outcome, s.from, s.to, s.certainty)),
               run.outcome.calibrated);
  // Opened after the result message has been closed, and only for a search that covered the whole
  // range.
  if (s.extensiveReport && !s.stopOnFinding) openReport(run.reportPath);
}

// Follows the same checks as workDetection(). After a successful cast the worker asks whether to
// verify the output and, on Yes, runs the detection within the same job, so the dialog stays in
// its running state.
void MainDialog::workCasting() {
  app::RunSettings& s = m_settings;
  const RunControl control = makeControl();
  const app::CastingRun run = app::runCasting(s, &control);
  progress(kReset);
  if (!run.available) {
    say(QMessageBox::Information, QString::fromLatin1(app::kNotAvailableTitle),
        QString::fromLatin1(app::kNoCastingText));
    return;
  }
  if (run.outcome.stopped) return;
  if (run.outcome.code != 0) {
    sayError(run.outcome.code);
    return;
  }
  // The bars are greyed while the question is open, as no work is going on, and enabled again
  // whatever the answer.
  progress(kBarsOff);
  const int answer = ask(QString::fromLatin1(app::kCastSuccessTitle), QString::fromLatin1(app::kCastSuccessText));
  progress(kBarsOn);
  if (answer == QMessageBox::Yes) workVerification();
}

// Runs the detection again, with the last argument true, after a cast. It returns true when the
// search finished without a stop or an error code. The user's Stop on finding is changed for the
// search, so every way out has to put it back.
bool MainDialog::workVerification() {
  app::RunSettings& s = m_settings;
  // The verification searches the whole range whatever Stop on finding says.
  const bool stopOnFinding = s.stopOnFinding;
  s.stopOnFinding = false;
  progress(kVerify);
  if (s.outputType == kTypeMpeg) {
    // The information itself is not used, only whether the header of the new file can be read.
    const app::FileInfoResult out = app::readFileInfo(kTypeMpeg, s.outputPath, s.raw);
    if (out.status != 0) {
      s.stopOnFinding = stopOnFinding;
      sayError(kCodeMpegHeader);
      return false;
    }
  }
  const RunControl control = makeControl();
  const app::DetectionRun run = app::runDetection(s, &control, true);
  progress(kReset);
  bool ok = false;
  if (run.outcome.stopped) {
    // finishRun() shows a pending error.
  } else if (run.outcome.code != 0) {
    sayError(run.outcome.code);
  } else {
    sayDetection(qs(app::detectionOutcome(false, run.outcome, s.from, s.to, s.certainty)), run.outcome.calibrated);
    ok = true;
  }
  s.stopOnFinding = stopOnFinding;
  // Uses the restored setting: with Stop on finding ticked no report opens, although this search
  // covered the whole range.
  if (ok && s.extensiveReport && !s.stopOnFinding) openReport(run.reportPath);
  if (s.inputType == kTypeMpeg) {
    // Again only the status counts. An input that cannot be read gives a message but does not
    // change the result returned.
    const app::FileInfoResult in = app::readFileInfo(kTypeMpeg, s.inputPath, s.raw);
    if (in.status != 0) sayError(kCodeMpegHeader);
  }
  return ok;
}

// --- option dialogs and play ------------------------------------------------

void MainDialog::playOptions() {
  if (running()) return;
  PlayOptionsDialog dialog(m_play, this);
  if (dialog.exec() != QDialog::Accepted) return;
  m_play = dialog.play();
  const std::string input = fullPath(m_inputFolder->text(), m_inputName->text());
  const std::string output = fullPath(m_outputFolder->text(), m_outputName->text());
  // The source may have changed between input and output, so PLAY is decided again for the new
  // one.
  m_play_->setEnabled(m_play.source == 0 ? playable(m_inputType->currentIndex(), input)
                                         : playable(m_outputType->currentIndex(), output));
}

void MainDialog::play() {
  if (running()) return;
  const bool input = m_play.source == 0;
  const int32_t type = input ? m_inputType->currentIndex() : m_outputType->currentIndex();
  const std::string path = input ? fullPath(m_inputFolder->text(), m_inputName->text())
                                 : fullPath(m_outputFolder->text(), m_outputName->text());
  if (!playable(type, path)) return;
  // At most one display window is kept, so an earlier one is closed first.
  if (m_display) m_display->close();
  m_display = new DisplayWindow(type, path, m_play.from, m_play.to);
  m_display->setAttribute(Qt::WA_DeleteOnClose);
  m_display->setMpegDecoding(m_settings.mpegDecoding);
  // A closed window is deleted later, when m_display may already point to its successor. The
  // comparison keeps the end of the old window from clearing the pointer to the new one.
  connect(m_display, &QObject::destroyed, this, [this, w = m_display] {
    if (m_display == w) m_display = nullptr;
  });
  m_display->show();
  m_display->playRange();
}

void MainDialog::decodingOptions() {
  if (running()) return;
  if (m_inputType->currentIndex() != kTypeMpeg) {
    desktop::showMessage(this, QMessageBox::Warning, QString::fromLatin1(text::kErrorTitle),
                         QString::fromLatin1(text::kMpegRequired));
    return;
  }
  // The dialog opens on the current input, so the comparison further down can tell whether the
  // user chose another file.
  m_decoder.bitstream = fullPath(m_inputFolder->text(), m_inputName->text());
  DecodingOptionsDialog dialog(m_decoder, this);
  if (dialog.exec() != QDialog::Accepted) return;
  m_decoder = dialog.decoder();
  // What FFmpeg's decoder can honour goes with every MPEG read of a run or
  // a play; the range and file outputs belong to "Decode to files".
  m_settings.mpegDecoding = mpegDecoding(m_decoder);
  // The (possibly changed) main bitstream becomes the input.
  if (!m_decoder.bitstream.empty() && m_decoder.bitstream != fullPath(m_inputFolder->text(), m_inputName->text())) {
    const PathParts parts = splitPath(qs(m_decoder.bitstream));
    m_inputFolder->setText(parts.folder);
    m_inputName->setText(parts.name);
    m_settings.inputPath = m_decoder.bitstream;
    updateGo();
    // The type combo still says MPEG, so no raw format has to be asked for.
    readFileInfo(false);
  }
}

void MainDialog::encodingOptions() {
  if (running()) return;
  EncodeOptionsDialog dialog(m_settings.bitRate, this);
  if (dialog.exec() == QDialog::Accepted) m_settings.bitRate = dialog.bitRate();
}

void MainDialog::about() {
  desktop::showMessage(this, QMessageBox::Information, QString::fromLatin1(text::kAboutTitle),
                       QStringLiteral("Cinetra Version %1\nVideo watermark casting and detection")
                           .arg(QString::fromLatin1(CINETRA_VERSION)));
}

// Escape calls reject(), which would hide the dialog without a close event. Going through close()
// gives it the same handling of a running job as the window's close button.
void MainDialog::reject() { close(); }

void MainDialog::closeEvent(QCloseEvent* event) {
  if (running()) {
    // The worker may be waiting for this thread (a message box): stop the
    // run and close once it has ended.
    m_stopRequest.store(true);
    m_closeAfterRun = true;
    event->ignore();
    return;
  }
  // The display is a window of its own and would otherwise stay open after the dialog.
  if (m_display) m_display->close();
  event->accept();
  // The base version is named on purpose: the override calls close() and would lead back here.
  QDialog::reject();
}

}  // namespace cinetra::gui

/*
 * Runs the main window: an MDI area of image views, its menus, and the open, save, embed, detect
 * and batch commands. A command gathers its answers in modal dialogs, then passes the slow part to
 * run(), which starts a background job and later calls a second callback that updates the widgets.
 * Views share an ImageDocument through shared_ptr and jobs hold its picture too, so closing a
 * window during a job does not free the pixels. m_settings and m_batch carry the dialog entries
 * from one command to the next.
 */
#include "pictora/gui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QSettings>
#include <QStatusBar>

#include "desktop/file_chooser.h"
#include "desktop/message_box.h"
#include "desktop/opener.h"
#include "pictora/gui/artwork.h"
#include "pictora/gui/dialogs.h"
#include "pictora/gui/engine_calls.h"
#include "pictora/gui/shell_logic.h"

namespace pictora::gui {
namespace {

// addRecentFile() trims the list to this length, so a fifth distinct path pushes out the oldest.
constexpr int kRecentCount = 4;
// The list is stored in QSettings under this key; a changed key would make lists already saved
// disappear from the menu.
const char* const kRecentKey = "Recent File List";

// The two overloads decode differently: std::string is read as UTF-8, which paths and titles need,
// while char pointers are read as Latin-1, so literals passed here must stay within that set.
QString q(const std::string& s) { return QString::fromStdString(s); }
QString q(const char* s) { return QString::fromLatin1(s); }

void message(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
  desktop::showMessage(parent, icon, q(text::kAppTitle), text);
}

// A detection's message with the calibrated decision under it.
void message(QWidget* parent, QMessageBox::Icon icon, const QString& text, const std::string& calibrated) {
  desktop::showMessage(parent, icon, q(text::kAppTitle), text, QString::fromStdString(calibrated));
}

}  // namespace

// Converts the separate colour planes into an image Qt can draw. An empty picture gives a null
// QImage. A picture without colour uses its red plane alone, so the other two need not be filled.
QImage displayImage(const Picture& p) {
  if (p.empty()) return {};
  if (!p.colour) {
    QImage image(p.columns, p.rows, QImage::Format_Indexed8);
    // The palette maps index k to grey level k, so the samples can be copied as they are, with no
    // conversion per pixel.
    QList<QRgb> palette(256);
    for (int k = 0; k < 256; ++k) palette[k] = qRgb(k, k, k);
    image.setColorTable(palette);
    // Rows are copied one at a time because QImage pads each scan line to a multiple of four
    // bytes: with 5 columns the plane advances 5 bytes per row and the image 8.
    for (int r = 0; r < p.rows; ++r)
      std::copy_n(p.red.data() + static_cast<size_t>(r) * p.columns, p.columns, image.scanLine(r));
    return image;
  }
  QImage image(p.columns, p.rows, QImage::Format_RGB888);
  for (int r = 0; r < p.rows; ++r) {
    uchar* line = image.scanLine(r);
    // Widened to size_t before multiplying, so a large picture cannot overflow int. With 5
    // columns, row 2 starts at 10; its pixel c = 3 is read from index 13 and written to bytes 9,
    // 10 and 11 of the line.
    const size_t row = static_cast<size_t>(r) * p.columns;
    for (int c = 0; c < p.columns; ++c) {
      line[3 * c] = p.red[row + c];
      line[3 * c + 1] = p.green[row + c];
      line[3 * c + 2] = p.blue[row + c];
    }
  }
  return image;
}

// Converts on the first call and keeps the result, so further views of the same document reuse it.
// The cache is not refreshed afterwards, which holds only while the pixels of a document stay
// unchanged. Without a picture the returned image is null.
const QImage& ImageDocument::display() {
  if (m_display.isNull() && picture) m_display = displayImage(*picture);
  return m_display;
}

ImageView::ImageView(std::shared_ptr<ImageDocument> document, QWidget* parent)
    : QScrollArea(parent), m_document(std::move(document)) {
  setObjectName(QStringLiteral("imageView"));
  auto* label = new QLabel(this);
  label->setObjectName(QStringLiteral("imageLabel"));
  // The pixmap goes in before setWidget(), because the scroll area sizes a widget that was not
  // resized explicitly from its size hint at that moment.
  label->setPixmap(QPixmap::fromImage(m_document->display()));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setWidget(label);
  // Keeps an image smaller than the viewport in the top left corner.
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setBackgroundRole(QPalette::Base);
}

// ------------------------------------------------------------ MainWindow ---

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowIcon(appIcon());
  // The starting settings for embedding and detection; the dialogs change this copy, and each job
  // takes a copy of its own.
  m_settings = defaultSettings(builtInKey());
  m_mdi = new QMdiArea(this);
  m_mdi->setObjectName(QStringLiteral("mdiArea"));
  m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(m_mdi);
  auto* status = new QLabel(q(text::kReady), this);
  status->setObjectName(QStringLiteral("statusText"));
  statusBar()->setObjectName(QStringLiteral("statusBar"));
  statusBar()->addWidget(status, 1);
  buildMenus();
  connect(m_mdi, &QMdiArea::subWindowActivated, this, [this] { updateMenus(); });
  // A negative done is a start signal, not a count. The batch job first sends (-1, total): with
  // three files the bar gets the range 0 to 3 and batchProgress(0, 3) is emitted. Later reports
  // such as (1, 3) only move the bar and emit the same numbers.
  connect(&m_job, &desktop::BackgroundJob::progress, this, [this](int done, int total, const QString&) {
    if (done < 0) {
      // The file list is known: the run proper starts.
      setStatus(m_batch.embedding ? text::kEmbedding : text::kDetecting);
      m_progress = new QProgressBar(this);
      m_progress->setObjectName(QStringLiteral("batchProgress"));
      m_progress->setRange(0, total);
      m_progress->setValue(0);
      statusBar()->addPermanentWidget(m_progress, 1);
      emit batchProgress(0, total);
      return;
    }
    if (m_progress) m_progress->setValue(done);
    emit batchProgress(done, total);
  });
  // Needs the menu and action pointers set by buildMenus(). With no document open yet, it hides
  // the document commands.
  updateMenus();
  resize(900, 680);
}

MainWindow::~MainWindow() {
  // The document windows are destroyed after this part of the object; their
  // destroyed() signals must not call back into it.
  m_mdi->disconnect(this);
  for (QMdiSubWindow* sub : m_mdi->findChildren<QMdiSubWindow*>()) sub->disconnect(this);
}

// Builds the menu bar once, from the constructor. The helper returns the new action so that a
// shortcut or status tip can be added to it. Tests find actions by object name, for example
// actionBatch32777, so the names must stay stable.
void MainWindow::buildMenus() {
  auto act = [this](QMenu* menu, const char* label, const char* name, auto slot) {
    QAction* a = menu->addAction(q(label));
    a->setObjectName(q(name));
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
  m_fileMenu->setObjectName(QStringLiteral("menuFile"));
  act(m_fileMenu, "&Open...", "actionOpen", &MainWindow::fileOpen)->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
  m_close = act(m_fileMenu, "&Close", "actionClose", &MainWindow::fileClose);
  m_close->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
  m_saveAs = act(m_fileMenu, "Save &As...", "actionSaveAs", &MainWindow::fileSaveAs);
  m_saveAs->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
  m_fileMenu->addSeparator();
  act(m_fileMenu, "&Batch...", "actionBatch32777", &MainWindow::fileBatch)->setStatusTip(q("Batch operation dialog"));
  m_fileMenu->addSeparator();
  // A disabled entry that stands in for the recent files; updateRecentMenu() shows it only while
  // the list is empty.
  m_recentPlaceholder = m_fileMenu->addAction(QStringLiteral("Recent File"));
  m_recentPlaceholder->setObjectName(QStringLiteral("actionRecentFile"));
  m_recentPlaceholder->setEnabled(false);
  // Recent files are inserted before this separator, which keeps them between the placeholder and
  // Exit.
  m_recentEnd = m_fileMenu->addSeparator();
  act(m_fileMenu, "E&xit", "actionExit", &QWidget::close);

  m_watermarkMenu = menuBar()->addMenu(QStringLiteral("W&atermark"));
  m_watermarkMenu->setObjectName(QStringLiteral("menuWatermark"));
  act(m_watermarkMenu, "&Embed...", "actionEmbed32771", &MainWindow::watermarkEmbed)
      ->setStatusTip(q("Embeds watermark on image"));
  act(m_watermarkMenu, "&Detect...", "actionDetect32772", &MainWindow::watermarkDetect)
      ->setStatusTip(q("Detects watermark on image"));

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("menuView"));
  QAction* bar = view->addAction(QStringLiteral("&Status Bar"));
  bar->setObjectName(QStringLiteral("actionStatusBar"));
  bar->setCheckable(true);
  bar->setChecked(true);
  connect(bar, &QAction::toggled, statusBar(), &QWidget::setVisible);

  m_windowMenu = menuBar()->addMenu(QStringLiteral("&Window"));
  m_windowMenu->setObjectName(QStringLiteral("menuWindow"));
  act(m_windowMenu, "&New Window", "actionNewWindow", &MainWindow::windowNew);
  act(m_windowMenu, "&Cascade", "actionCascade", [this] { m_mdi->cascadeSubWindows(); });
  act(m_windowMenu, "&Tile", "actionTile", [this] { m_mdi->tileSubWindows(); });
  act(m_windowMenu, "&Arrange Icons", "actionArrangeIcons", &MainWindow::arrangeIcons);

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("menuHelp"));
  act(help, "&About...", "actionAbout", &MainWindow::helpAbout);
  // Comes after the File menu is built, because it uses both the placeholder and the separator.
  updateRecentMenu();
}

// Fits the menus and the title to the open windows. Without a subwindow the Watermark and Window
// menus, Close and Save As are hidden, not just greyed out, and the title is the application name
// alone.
void MainWindow::updateMenus() {
  const bool open = !m_mdi->subWindowList().isEmpty();
  m_watermarkMenu->menuAction()->setVisible(open);
  m_windowMenu->menuAction()->setVisible(open);
  m_close->setVisible(open);
  m_saveAs->setVisible(open);
  const auto document = activeDocument();
  setWindowTitle(document ? q(text::kAppTitle) + QStringLiteral(" - ") + document->title : q(text::kAppTitle));
}

// Looks the label up by its object name, so the name given in the constructor has to match; if it
// is not found, the text is dropped silently.
void MainWindow::setStatus(const char* text) {
  if (auto* label = findChild<QLabel*>(QStringLiteral("statusText"))) label->setText(q(text));
}

// Returns the document the commands act on, or null when no window is open.
std::shared_ptr<ImageDocument> MainWindow::activeDocument() const {
  QMdiSubWindow* sub = m_mdi->activeSubWindow();
  // The area may report no active subwindow although some are open. The last in the list then
  // stands in, so that commands still have a target.
  if (sub == nullptr && !m_mdi->subWindowList().isEmpty()) sub = m_mdi->subWindowList().back();
  auto* view = sub ? qobject_cast<ImageView*>(sub->widget()) : nullptr;
  return view ? view->document() : nullptr;
}

// Wraps a picture in a new document and opens its first view. Opened files, embedding results and
// detection maps all come through here; results pass no path, and fileSaveAs() then proposes no
// folder.
QMdiSubWindow* MainWindow::addDocument(Picture picture, const QString& title, const QString& path) {
  auto document = std::make_shared<ImageDocument>();
  document->title = title;
  document->path = path;
  // Held as shared and const: a background job can keep reading these pixels while views come and
  // go.
  document->picture = std::make_shared<const Picture>(std::move(picture));
  auto* view = new ImageView(document);
  QMdiSubWindow* sub = m_mdi->addSubWindow(view);
  sub->setObjectName(QStringLiteral("documentWindow"));
  // Closing must destroy the subwindow, not merely hide it, because the destroyed() handler below
  // renumbers the remaining views and updates the menus.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setWindowIcon(appIcon());
  const QSize image = document->display().size();
  // The image size plus a margin, with an upper limit. A 300 by 300 image gives a 340 by 360
  // window; a 1000 by 800 one is limited to 640 by 520 and scrolls.
  sub->resize(std::min(image.width() + 40, 640), std::min(image.height() + 60, 520));
  // The lambda owns a reference to the document, so it is still valid here even when the last view
  // has just gone.
  connect(sub, &QObject::destroyed, this, [this, document] {
    retitleViews(document);
    updateMenus();
  });
  retitleViews(document);
  sub->show();
  m_mdi->setActiveSubWindow(sub);
  updateMenus();
  return sub;
}

// Numbers the views of one document from 1 and passes viewTitle() the number and the total.
// Creation order keeps the numbers steady when another window is activated. Call it whenever a
// view is added or removed, or the document's title changes.
void MainWindow::retitleViews(const std::shared_ptr<ImageDocument>& document) {
  QList<QMdiSubWindow*> views;
  for (QMdiSubWindow* sub : m_mdi->subWindowList(QMdiArea::CreationOrder)) {
    auto* view = qobject_cast<ImageView*>(sub->widget());
    if (view && view->document() == document) views << sub;
  }
  for (int k = 0; k < views.size(); ++k)
    views[k]->setWindowTitle(q(viewTitle(document->title.toStdString(), k + 1, static_cast<int>(views.size()))));
}

// Runs work as a background job and then once it is done. work must leave widgets alone and hand
// its results over through shared objects that both callbacks capture; then may use widgets.
// Callers check busy() first.
void MainWindow::run(const char* status, std::function<void()> work, std::function<void()> then) {
  setStatus(status);
  m_waitCursor.emplace();
  // Blocks new commands from the menu bar while the job runs.
  menuBar()->setEnabled(false);
  m_job.start(std::move(work), [this, then = std::move(then)] {
    // The cursor and menu bar are restored before then(), since then() may open a modal box that
    // would otherwise sit under a wait cursor.
    m_waitCursor.reset();
    menuBar()->setEnabled(true);
    then();
    updateMenus();
    // Emitted last, so a listener sees the new documents, titles and menus already in place.
    emit operationFinished();
  });
}

// ------------------------------------------------------------------ File ---

void MainWindow::fileOpen() {
  if (busy()) return;
  desktop::FileRequest request;
  request.kind = desktop::FileRequest::Open;
  request.title = QStringLiteral("Open");
  request.filter = q(text::kOpenFilter);
  const auto answer = desktop::chooseFile(this, request);
  if (answer.accepted) openFile(answer.path);
}

// Loads a file in the background, for both the Open dialog and the recent-file entries. Only a
// load with code 0 adds a document and a recent entry.
void MainWindow::openFile(const QString& path) {
  if (busy()) return;
  // The job fills these two and the finishing callback reads them; shared ownership keeps them
  // alive after this function has returned.
  auto picture = std::make_shared<Picture>();
  auto code = std::make_shared<int>(0);
  run(
      text::kLoading, [picture, code, p = path.toStdString()] { *code = loadPicture(p, *picture); },
      [this, picture, code, path] {
        // The status is reset before the warning, because the modal box holds up the rest of the
        // callback.
        setStatus(text::kReady);
        if (*code != 0) {
          message(this, QMessageBox::Warning, q(text::kLoadError));
          return;
        }
        addDocument(std::move(*picture), QFileInfo(path).fileName(), path);
        addRecentFile(QFileInfo(path).absoluteFilePath());
      });
}

// Closes the whole document, which means each view that shows it, not just the active window.
// Views of other documents stay open.
void MainWindow::fileClose() {
  const auto document = activeDocument();
  if (!document || busy()) return;
  for (QMdiSubWindow* sub : m_mdi->subWindowList()) {
    auto* view = qobject_cast<ImageView*>(sub->widget());
    if (view && view->document() == document) sub->close();
  }
}

// Asks for a name, then for the options of the format that name selects, and writes in the
// background. Cancelling the chooser or an options dialog ends the command with nothing written.
void MainWindow::fileSaveAs() {
  const auto document = activeDocument();
  if (!document || busy()) return;
  const std::string proposed = proposedSaveName(document->title.toStdString());
  desktop::FileRequest request;
  request.kind = desktop::FileRequest::Save;
  request.title = QStringLiteral("Save As");
  request.directory = document->path.isEmpty() ? QString() : QFileInfo(document->path).absolutePath();
  request.fileName = q(proposed);
  request.filter = q(text::kSaveFilter);
  request.filterIndex = saveFilterIndex(proposed);
  request.defaultSuffix = q(lastThree(proposed));
  // When the user picks another file type in the chooser, the name typed so far is rewritten to
  // suit it.
  request.renameOnFilterChange = [](int index, const QString& name) {
    return q(renameForSaveFilter(name.toStdString(), index));
  };
  const auto answer = desktop::chooseFile(this, request);
  if (!answer.accepted) return;
  const std::string path = answer.path.toStdString();
  const Picture& picture = *document->picture;
  SaveChoice choice;
  // The format follows from the final path and not from the chosen filter. Each branch fills only
  // its own fields of choice and leaves the others at their defaults.
  const std::string writer = lastThree(path);
  if (writer == "tif") {
    TiffOptionsDialog dialog(initialTiffChoice(picture.colour), this);
    if (dialog.exec() != QDialog::Accepted) return;
    choice.tiffCompression = tiffCompressionCode(dialog.choice().compression);
    choice.tiffPhotometric = tiffPhotometricCode(dialog.choice().photometric);
  } else if (writer == "jpg") {
    JpegOptionsDialog dialog(initialJpegChoice(picture.colour), this);
    if (dialog.exec() != QDialog::Accepted) return;
    choice.jpegQuality = dialog.choice().quality;
    choice.jpegSubsampling = dialog.choice().subsampling;
  } else if (writer == "tga") {
    TgaOptionsDialog dialog(initialTgaChoice(picture.colour), this);
    if (dialog.exec() != QDialog::Accepted) return;
    choice.tgaDepth = tgaDepth(dialog.depthIndex());
  } else {
    return;  // no writer for this name: nothing is written
  }
  auto code = std::make_shared<int>(0);
  // The job gets its own reference to the picture, and the callback one to the document, so both
  // survive if the window is closed meanwhile.
  run(
      text::kSaving, [code, path, choice, pic = document->picture] { *code = savePicture(path, *pic, choice); },
      [this, code, document, path = answer.path] {
        setStatus(text::kReady);
        if (*code != 0) return;  // the writer's failure shows no message of its own
        // Title and path change only after a successful write. All views share the document, so
        // they are retitled together, and the next Save As starts in the new folder.
        document->title = QFileInfo(path).fileName();
        document->path = path;
        retitleViews(document);
        addRecentFile(QFileInfo(path).absoluteFilePath());
      });
}

QStringList MainWindow::recentFiles() const { return QSettings().value(q(kRecentKey)).toStringList(); }

// Puts a path at the front of the stored list. Removing it first avoids a duplicate: opening C
// with A, B, C, D stored gives C, A, B, D, and opening E after that gives E, C, A, B.
void MainWindow::addRecentFile(const QString& path) {
  QStringList list = recentFiles();
  list.removeAll(path);
  list.prepend(path);
  while (list.size() > kRecentCount) list.removeLast();
  QSettings().setValue(q(kRecentKey), list);
  updateRecentMenu();
}

// Rebuilds the recent entries from the stored list; the old actions are removed first, or they
// would pile up.
void MainWindow::updateRecentMenu() {
  for (QAction* a : m_recentActions) {
    m_fileMenu->removeAction(a);
    // Deletion waits for the event loop, so an action that is still delivering its signal is not
    // destroyed under it.
    a->deleteLater();
  }
  m_recentActions.clear();
  const QStringList list = recentFiles();
  m_recentPlaceholder->setVisible(list.isEmpty());
  for (int k = 0; k < list.size(); ++k) {
    // The ampersand makes the number a keyboard mnemonic: the first entry reads &1 followed by its
    // path. The path is substituted last, so percent signs in it are not taken for markers.
    auto* a = new QAction(QStringLiteral("&%1 %2").arg(k + 1).arg(list[k]), m_fileMenu);
    a->setObjectName(QStringLiteral("actionRecent%1").arg(k + 1));
    const QString path = list[k];
    connect(a, &QAction::triggered, this, [this, path] { openFile(path); });
    // Inserting each entry before the same separator leaves them in list order, newest first.
    m_fileMenu->insertAction(m_recentEnd, a);
    m_recentActions << a;
  }
}

// ------------------------------------------------------------- Watermark ---

bool MainWindow::runEmbedSheet() {
  EmbedSheetState state(m_settings);
  int page = EmbedSheetState::kWatermarkPage;
  for (;;) {
    // A new sheet is built for each round from the state of the last one, so a refusal does not
    // cost the user the entries. The refusal also names the page to reopen.
    EmbedSheet sheet(state, this);
    sheet.setCurrentPage(page);
    if (sheet.exec() != QDialog::Accepted) return false;
    state = sheet.state();
    const auto outcome = state.accept(m_settings);
    if (outcome.refusal.empty()) return true;
    message(this, QMessageBox::Warning, q(outcome.refusal));
    page = outcome.reopenPage;
  }
}

// Stores the dialog's values only when it is accepted; they become the starting values of the next
// detection.
bool MainWindow::runDetectDialog() {
  DetectDialog dialog(m_settings.detection, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  m_settings.detection = dialog.values();
  return true;
}

// Embeds into the active document and shows the result as a new document, leaving the original as
// it was. The document is picked before the sheet opens, so the sheet cannot change the target.
void MainWindow::watermarkEmbed() {
  const auto document = activeDocument();
  if (!document || busy() || !runEmbedSheet()) return;
  auto result = std::make_shared<EmbedResult>();
  // The settings are copied into the job, so later changes to m_settings do not reach it.
  run(
      text::kEmbedding, [result, settings = m_settings, pic = document->picture] { *result = embedPicture(settings, *pic); },
      [this, result, document] {
        if (result->code == 0) {
          addDocument(std::move(result->marked), q(resultTitle(document->title.toStdString(), ResultKind::kSigned)));
        } else {
          message(this, QMessageBox::Warning, q(result->refusal.empty() ? text::kEmbedFailed : result->refusal));
        }
        setStatus(text::kReady);
      });
}

// Detects in the active document. The result is handled in a fixed order: a refusal ends it, a
// multibit watermark has its own three outcomes, and the other types may open an extra image
// before the verdict is shown.
void MainWindow::watermarkDetect() {
  const auto document = activeDocument();
  if (!document || busy() || !runDetectDialog()) return;
  auto result = std::make_shared<DetectResult>();
  // One copy serves both the job and the callback, so the result is judged by the settings it was
  // made with.
  const DetectionSettings settings = m_settings.detection;
  run(
      text::kDetecting, [result, settings, pic = document->picture] { *result = detectPicture(settings, *pic); },
      [this, result, document, settings] {
        const std::string title = document->title.toStdString();
        if (!result->refusal.empty()) {
          setStatus(text::kReady);
          message(this, QMessageBox::Warning, q(result->refusal));
          return;
        }
        if (settings.multibit()) {
          setStatus(text::kReady);
          // Only a found message opens the result dialog with its text and bits; the two weaker
          // outcomes give a warning with the calibrated decision below it.
          switch (multibitVerdict(result->score)) {
            case MultibitVerdict::kFound: {
              MultibitResultDialog dialog(q(result->message), q(result->bits), this);
              dialog.exec();
              break;
            }
            case MultibitVerdict::kPossible:
              message(this, QMessageBox::Warning, q(text::kPossibleMultibit), result->calibrated);
              break;
            case MultibitVerdict::kNotFound:
              message(this, QMessageBox::Warning, q(text::kMultibitNotFound), result->calibrated);
              break;
          }
          return;
        }
        // The tamper map and the extracted logo open only if the user asked for them and the
        // engine returned one. They come before the verdict box, so they are already visible
        // behind it.
        if (settings.usage == kAuthentication && settings.displayTampered && !result->displayMap.empty())
          addDocument(std::move(result->displayMap), q(resultTitle(title, ResultKind::kTamperedRegions)));
        if (settings.usage == kCopyright && settings.type == kBinaryLogo && settings.displayLogo &&
            !result->logoOut.empty())
          addDocument(std::move(result->logoOut), q(resultTitle(title, ResultKind::kExtractedLogo)));
        setStatus(text::kReady);
        message(this, QMessageBox::Information, q(verdictText(settings.usage, result->detected, result->ratio)),
                result->calibrated);
      });
}

// ----------------------------------------------------------------- Batch ---

void MainWindow::fileBatch() {
  if (busy()) return;
  BatchSheet sheet(
      m_batch, [this](bool embedding) { embedding ? runEmbedSheet() : runDetectDialog(); }, this);
  if (sheet.exec() != QDialog::Accepted) return;
  // Kept even if accept() refuses it below, so the next batch sheet starts with these entries.
  m_batch = sheet.state();
  int quality = 95;
  const std::string refusal = m_batch.accept(&quality);
  if (!refusal.empty()) {
    message(this, QMessageBox::Warning, q(refusal));
    return;
  }
  BatchJob job;
  job.source = m_batch.source;
  job.destination = m_batch.destination;
  job.embedding = m_batch.embedding;
  job.jpeg = m_batch.jpeg();
  job.quality = quality;
  job.settings = m_settings;
  auto code = std::make_shared<int>(0);
  auto error = std::make_shared<std::string>();
  run(
      text::kProcessing,
      [this, job, code, error] {
        // Announces the number of files before the first one is processed; the progress handler
        // creates its bar on this -1.
        m_job.reportProgress(-1, static_cast<int>(batchFiles(job.source).size()));
        *code = runBatch(
            job, [this](size_t done, size_t total, const std::string&, const std::string&) {
              m_job.reportProgress(static_cast<int>(done), static_cast<int>(total));
            },
            [this](const std::string& refused) {
              // The box has to be shown by the UI thread, not by the job. refused is captured by
              // reference, so it must still exist when the lambda runs.
              m_job.runOnUiThread([this, &refused] { message(this, QMessageBox::Warning, q(refused)); });
            },
            error.get());
      },
      [this, job, code, error] {
        // A detection run that was carried out opens its log from the source folder; a negative
        // code means there is no log to show.
        if (!job.embedding && *code >= 0) desktop::openLocalFile(q(detectLogPath(job.source)));
        // A failed write is reported even when the code is not negative, so the error text is
        // searched as well.
        if (*code < 0 || error->find("cannot write") != std::string::npos)
          message(this, QMessageBox::Warning, q(*error));
        if (m_progress) {
          statusBar()->removeWidget(m_progress);
          m_progress->deleteLater();
          // Cleared so that progress reports cannot reach the old bar and the next batch creates
          // its own.
          m_progress = nullptr;
        }
        setStatus(text::kReady);
      });
}

// --------------------------------------------------------- Window / Help ---

void MainWindow::windowNew() {
  const auto document = activeDocument();
  if (!document) return;
  auto* view = new ImageView(document);
  QMdiSubWindow* sub = m_mdi->addSubWindow(view);
  sub->setObjectName(QStringLiteral("documentWindow"));
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setWindowIcon(appIcon());
  // Takes the size of the active window, or 400 by 300 if the area reports none.
  sub->resize(m_mdi->activeSubWindow() ? m_mdi->activeSubWindow()->size() : QSize(400, 300));
  connect(sub, &QObject::destroyed, this, [this, document] {
    retitleViews(document);
    updateMenus();
  });
  retitleViews(document);
  sub->show();
  m_mdi->setActiveSubWindow(sub);
}

// x grows by the width of each minimized window, so two that are 160 wide land at 0 and 160.
// Windows that are not minimized keep their place.
void MainWindow::arrangeIcons() {
  // Minimized windows in a row along the bottom of the area.
  int x = 0;
  for (QMdiSubWindow* sub : m_mdi->subWindowList()) {
    if (!sub->isMinimized()) continue;
    sub->move(x, m_mdi->viewport()->height() - sub->height());
    x += sub->width();
  }
}

void MainWindow::helpAbout() {
  AboutDialog dialog(this);
  dialog.exec();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The engine cannot be stopped halfway; the window closes after it.
  if (busy()) {
    event->ignore();
    // The single-shot connection repeats the close once the job reports that it has finished.
    connect(&m_job, &desktop::BackgroundJob::finished, this, &QWidget::close, Qt::SingleShotConnection);
    return;
  }
  QMainWindow::closeEvent(event);
}

}  // namespace pictora::gui

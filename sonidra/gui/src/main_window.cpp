/*
 * Turns menu commands into engine runs: each watermark command gathers its answers through a chain
 * of dialogs into a Choices, then passes a work closure to the background job and a second closure
 * that shows the outcome. Commands refuse to start while a job is busy, because the engine
 * session, the progress bar and the wait state are shared. Engine notifications are queued back to
 * the UI thread, where m_progressModel turns them into bar positions. The player and help windows
 * live beside this flow, and are released when they are stopped or the main window goes.
 */
#include "sonidra/gui/main_window.h"

#include "sonidra/app/batch.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include "desktop/file_chooser.h"
#include "desktop/message_box.h"
#include "sonidra/gui/artwork.h"
#include "sonidra/gui/dialogs.h"
#include "sonidra/gui/player.h"

namespace sonidra::gui {
namespace {

// The client area: the picture stretched over it, the progress bar below.
class Background : public QWidget {
public:
  explicit Background(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("background")); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Drawing into rect() scales the picture to the widget's current size, so its proportions
    // follow the window instead of being kept.
    p.drawPixmap(rect(), backgroundPicture());
  }
};

// The engine takes paths and text as std::string in the local 8-bit encoding. This and qt() have
// to use the same encoding, or a path would change on its way there and back; a character outside
// that encoding is lost.
std::string local(const QString& s) { return s.toLocal8Bit().toStdString(); }
QString qt(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }

// Tries to create a file instead of reading permission flags, so a read-only mount is noticed too.
// QTemporaryFile replaces the X's with a unique name and removes the file when probe goes out of
// scope.
bool folderWritable(const QString& folder) {
  QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".sonidra-XXXXXX")));
  return probe.open();
}

}  // namespace

/// What the dialogs of one command collected.
struct MainWindow::Choices {
  Answers answers;
  QString input;                 ///< single commands
  QString sourceFolder;          ///< batch commands
  QStringList names;             ///< batch commands, in the order chosen
  RawFormat format;
  int32_t key = 0;
  std::array<char, 8> message{};
  QString output;                ///< single cast
  QString folder;                ///< batch destination
};

MainWindow::MainWindow(const QString& programDir, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("SONIDRA"));
  setWindowTitle(QString::fromLatin1(text::kTitle));
  setWindowIcon(appIcon());

  auto* client = new Background(this);
  m_progress = new QProgressBar(client);
  m_progress->setObjectName(QStringLiteral("progressBar"));
  m_progress->setTextVisible(false);
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  m_progress->setFixedHeight(style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The stretch takes all the spare height, which keeps the bar at the bottom edge and leaves the
  // picture visible above it.
  layout->addStretch(1);
  layout->addWidget(m_progress);
  setCentralWidget(client);

  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  addCommand(file, QStringLiteral("&Play"), 40003, &MainWindow::filePlay);
  addCommand(file, QStringLiteral("&Stop"), 40006, &MainWindow::fileStop);
  file->addSeparator();
  addCommand(file, QStringLiteral("E&xit"), 40004, &MainWindow::fileExit);
  QMenu* watermark = menuBar()->addMenu(QStringLiteral("&Watermark"));
  addCommand(watermark, QStringLiteral("&Cast"), 40001, &MainWindow::watermarkCast);
  addCommand(watermark, QStringLiteral("&Detect"), 40002, &MainWindow::watermarkDetect);
  QMenu* batch = menuBar()->addMenu(QStringLiteral("&Batch"));
  addCommand(batch, QStringLiteral("C&ast"), 40007, &MainWindow::batchCast);
  addCommand(batch, QStringLiteral("D&etect"), 40008, &MainWindow::batchDetect);
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  QAction* contents = addCommand(help, QStringLiteral("&Help Topics"), 40009, &MainWindow::helpContents);
  contents->setShortcut(QKeySequence::HelpContents);
  help->addSeparator();
  addCommand(help, QStringLiteral("A&bout"), 40010, &MainWindow::helpAbout);

  // The menu stays disabled for the length of a job. The busy() checks in the commands cover
  // actions that are triggered in other ways.
  connect(&m_job, &desktop::BackgroundJob::started, this, [this] { menuBar()->setEnabled(false); });
  connect(&m_job, &desktop::BackgroundJob::finished, this, [this] { menuBar()->setEnabled(true); });

  const QString dir = programDir.isEmpty() ? QDir::currentPath() : programDir;
  // The engine's notifications come from the worker; the bar is drawn on
  // the UI thread, in the order they were sent.
  m_engine = std::make_unique<EngineSession>(local(dir), [this](int kind, int value) {
    // The values are captured by copy because the callback has returned before the queued lambda
    // runs. Passing this as the context object makes Qt drop calls still waiting when the window
    // is destroyed.
    QMetaObject::invokeMethod(
        this,
        [this, kind, value] {
          m_progressModel.apply(kind, value);
          // QProgressBar shows an endless busy animation when minimum and maximum are both 0, so
          // the maximum is kept at 1 or more.
          m_progress->setMaximum(std::max(1, m_progressModel.maximum()));
          m_progress->setValue(m_progressModel.position());
        },
        Qt::QueuedConnection);
  });
  resize(500, 500);
}

MainWindow::~MainWindow() {
  // Both are deleted while the members of this window still exist. Left to Qt's child cleanup,
  // they would go only after those members had been destroyed.
  if (m_player) delete m_player.data();
  if (m_help) delete m_help.data();
}

// The id ends up in the object name as well as in the data: 40007 becomes "action40007", the name
// by which the tests find the command. Ids therefore have to be unique and stay unchanged when
// menu texts are edited.
QAction* MainWindow::addCommand(QMenu* menu, const QString& text, int id, void (MainWindow::*slot)()) {
  QAction* action = menu->addAction(text);
  action->setObjectName(QStringLiteral("action%1").arg(id));
  action->setData(id);
  connect(action, &QAction::triggered, this, slot);
  return action;
}

QString MainWindow::programDir() const { return qt(m_engine->programDir()); }

// Prefers the program folder and falls back to the per-user data folder, which may not exist yet.
// A caller that gets a different folder from programDir() has to create it before writing.
QString MainWindow::resultsFolder() const {
  const QString dir = programDir();
  if (folderWritable(dir)) return dir;
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// Opens a modal box, so it belongs on the UI thread; the batch work reaches it through
// runOnUiThread.
void MainWindow::errorBox(int code) {
  desktop::showMessage(this, QMessageBox::Critical, QString::fromLatin1(text::kError), qt(errorText(code)));
}

// Each next step is chosen from the answers given so far, so an early answer can add or drop later
// dialogs; the level, for instance, decides whether the multibit question comes. A false result
// means that the user cancelled or an answer was refused, and the caller then starts nothing.
bool MainWindow::ask(Command command, Choices& c) {
  for (Step step = firstStep(command); step != Step::Run; step = nextStep(command, step, c.answers))
    if (!askStep(command, step, c)) return false;
  return true;
}

// Has to store the answer in c before returning true, since nextStep() reads it straight away. A
// refused answer shows its error box here, so callers need not tell it from a cancel.
bool MainWindow::askStep(Command command, Step step, Choices& c) {
  switch (step) {
    case Step::OpenFile: {
      desktop::FileRequest r;
      r.kind = desktop::FileRequest::Open;
      r.title = QString::fromLatin1(text::kOpenTitle);
      r.filter = QString::fromLatin1(text::kOpenFilter);
      const desktop::FileAnswer a = desktop::chooseFile(this, r);
      if (!a.accepted || a.path.isEmpty()) return false;
      c.input = a.path;
      // Also fills c.answers.type, which the OutputFile step later uses to pick the filter and
      // decide on a proposed name.
      const int rc = fileType(local(c.input), c.answers.type);
      if (rc != 0) {
        errorBox(rc);
        return false;
      }
      return true;
    }
    case Step::OpenFiles: {
      desktop::FileRequest r;
      r.kind = desktop::FileRequest::OpenMany;
      r.title = QString::fromLatin1(text::kOpenTitle);
      r.filter = QString::fromLatin1(text::kOpenFilter);
      const desktop::FileAnswer a = desktop::chooseFile(this, r);
      // An answer holding only a single path is turned into a list of one, so the code below has
      // one shape to deal with.
      const QStringList paths = a.paths.isEmpty() && !a.path.isEmpty() ? QStringList{a.path} : a.paths;
      if (!a.accepted || paths.isEmpty()) return false;
      // Only the first path gives the folder and the others are cut down to names, so the
      // selection must come from one folder. For example, /a/one.wav and /a/two.wav become /a with
      // two names, which the batch work joins again.
      c.sourceFolder = QFileInfo(paths.front()).absolutePath();
      c.names.clear();
      for (const QString& p : paths) c.names << QFileInfo(p).fileName();
      return true;
    }
    case Step::Format: {
      FormatDialog d(RawFormat{}, this);
      if (d.exec() != QDialog::Accepted) return false;
      c.format = d.format();
      return true;
    }
    case Step::Seed: {
      SeedDialog d(defaultKey(), this);
      if (d.exec() != QDialog::Accepted) return false;
      // Text that gives no key ends the whole command after the error box; the dialog is not
      // opened again.
      const auto key = parseKey(local(d.keyText()));
      if (!key) {
        errorBox(kKeyError);
        return false;
      }
      c.key = *key;
      return true;
    }
    case Step::OutputFile: {
      desktop::FileRequest r;
      r.kind = desktop::FileRequest::Save;
      r.title = QString::fromLatin1(text::kSaveTitle);
      r.filter = QString::fromLatin1(outputFilter(c.answers.type));
      r.directory = QFileInfo(c.input).absolutePath();
      // MPEG input has no output dialog of its own format; the proposal
      // keeps the input's name and type.
      if (c.answers.type != "wav" && c.answers.type != "raw") r.fileName = qt(markedName(local(c.input)));
      const desktop::FileAnswer a = desktop::chooseFile(this, r);
      if (!a.accepted || a.path.isEmpty()) return false;
      c.output = a.path;
      return true;
    }
    case Step::Level: {
      LevelDialog d(1, this);
      if (d.exec() != QDialog::Accepted) return false;
      c.answers.level = d.level();
      return true;
    }
    case Step::Multibit: {
      MultibitDialog d(false, this);
      if (d.exec() != QDialog::Accepted) return false;
      c.answers.multibit = d.multibit();
      return true;
    }
    case Step::String: {
      StringDialog d(this);
      if (d.exec() != QDialog::Accepted) return false;
      // The typed text becomes the fixed array of eight characters that the cast request carries.
      c.message = castMessage(local(d.text()));
      return true;
    }
    case Step::Folder: {
      desktop::FileRequest r;
      r.kind = desktop::FileRequest::Folder;
      r.title = QString::fromLatin1(text::kFolderTitle);
      r.directory = c.sourceFolder;
      const desktop::FileAnswer a = desktop::chooseFile(this, r);
      if (!a.accepted || a.path.isEmpty()) return false;
      c.folder = a.path;
      return true;
    }
    // The loop in ask() ends before it would pass this value; the case only completes the switch.
    case Step::Run: break;
  }
  (void)command;
  return true;
}

// Runs work on the job's worker and then on the UI side once it has finished. The bar and its
// model are both reset first, so that the new run doesn't start from the position or maximum the
// last one left. Neither closure may refer to locals of the calling command, which returns while
// the job is still running.
void MainWindow::startRun(std::function<void()> work, std::function<void()> then) {
  m_progressModel.reset();
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  m_wait.emplace();
  m_job.start(std::move(work), [this, then = std::move(then)] {
    // Must come before then(), which usually opens a modal box: otherwise the wait state would
    // last until the user closed that box.
    m_wait.reset();
    then();
  });
}

void MainWindow::watermarkCast() {
  if (busy()) return;
  Choices c;
  if (!ask(Command::Cast, c)) return;
  CastRequest r;
  r.input = local(c.input);
  r.output = local(c.output);
  r.format = c.format;
  r.key = c.key;
  r.multibit = c.answers.multibit;
  r.message = c.message;
  // Both closures share this value: the work writes it and the closing step reads it after the
  // command itself has returned. A plain local would be gone by then.
  auto rc = std::make_shared<int>(0);
  startRun([r, rc] { *rc = castFile(r); },
           [this, rc] {
             // Only a negative code counts as a failure; zero and above lead to the completion
             // box.
             if (*rc < 0)
               errorBox(*rc);
             else
               desktop::showMessage(this, QMessageBox::Information, QString::fromLatin1(text::kEnd),
                                    QString::fromLatin1(text::kCastDone));
           });
}

void MainWindow::watermarkDetect() {
  if (busy()) return;
  Choices c;
  if (!ask(Command::Detect, c)) return;
  FindRequest r;
  r.input = local(c.input);
  r.format = c.format;
  r.key = c.key;
  r.level = c.answers.level;
  // The multibit answer is passed on only for a level that asks for the mode, so the request
  // cannot carry a choice that the level does not offer.
  r.multibit = c.answers.multibit && asksMode(r.level);
  r.reserved = 1;
  QString redirected;
  // Only levels that write result files need a folder. redirected stays empty while the program
  // folder can be used, and the closing step reads it to decide whether the report has to say
  // where the files went.
  if (writesResults(r.level)) {
    const QString folder = resultsFolder();
    if (folder != programDir()) {
      QDir().mkpath(folder);
      redirected = folder;
      r.resultsBase = joinPath(local(folder), "");
    }
  }
  auto outcome = std::make_shared<FindOutcome>();
  auto calibrated = std::make_shared<std::string>();
  startRun(
      [r, outcome, calibrated] {
        *outcome = findFile(r);
        // Computed in the work closure as well, so that the window isn't held up by it, and only
        // after a successful detection. An empty string tells the closing step that there is no
        // such line to show.
        if (outcome->result >= 0) *calibrated = calibratedLine(r);
      },
      [this, r, outcome, calibrated, redirected, path = c.input] {
        // A failed detection gets the error box first and then the report as well, which is built
        // from the same negative result.
        if (outcome->result < 0) errorBox(outcome->result);
        std::string report = reportLines(local(path), outcome->result, r.level, r.multibit, outcome->message, false);
        if (!redirected.isEmpty() && outcome->result >= 0) report += resultsLine(local(redirected));
        // The calibrated decision goes under the report, which keeps its text.
        if (calibrated->empty())
          desktop::showMessage(this, QMessageBox::Information, qt(reportCaption(r.level)), qt(report));
        else
          desktop::showMessage(this, QMessageBox::Information, qt(reportCaption(r.level)), qt(report), qt(*calibrated));
      });
}

void MainWindow::batchCast() {
  if (busy()) return;
  Choices c;
  if (!ask(Command::BatchCast, c)) return;
  startRun(
      [this, c] {
        // The batch rules are shared with the headless program; the window
        // runs one file at a time, in this process, so the progress bar
        // follows each cast.
        shell::BatchCastJob job;
        // The paths keep the order of the selection, which matters because a stop leaves the files
        // after it untouched.
        for (const QString& name : c.names) job.inputs.push_back(joinPath(local(c.sourceFolder), local(name)));
        job.destination = local(c.folder);
        job.key = c.key;
        job.multibit = c.answers.multibit;
        job.message = c.message;
        shell::BatchHooks hooks;
        hooks.fileDone = [this](size_t, const FindOutcome& o) {
          // The hook is called from the batch work, so the box has to be moved to the UI thread.
          // The lambda holds o by reference and thus relies on runOnUiThread finishing it before
          // returning.
          if (o.result < 0) m_job.runOnUiThread([&] { errorBox(o.result); });
        };
        const shell::BatchResult r = shell::runBatchCast(job, 1, hooks);
        // A stop code is reported apart from the errors of single files. The completion box
        // follows in either case, since the closing step doesn't look at the result.
        if (r.stopCode != 0) m_job.runOnUiThread([&] { errorBox(r.stopCode); });
      },
      [this] {
        desktop::showMessage(this, QMessageBox::Information, QString::fromLatin1(text::kEnd),
                             QString::fromLatin1(text::kBatchCastDone));
      });
}

void MainWindow::batchDetect() {
  if (busy()) return;
  Choices c;
  if (!ask(Command::BatchDetect, c)) return;
  const int level = c.answers.level;
  // Filled at the end of the work and read by the closing step, so it has to outlive this
  // function.
  auto report = std::make_shared<std::string>();
  startRun(
      [this, c, level, report] {
        shell::BatchFindJob job;
        for (const QString& name : c.names) job.inputs.push_back(joinPath(local(c.sourceFolder), local(name)));
        job.resultsFolder = local(c.folder);
        job.key = c.key;
        job.level = level;
        job.multibit = c.answers.multibit;
        shell::BatchHooks hooks;
        hooks.fileDone = [this](size_t, const FindOutcome& o) {
          if (o.result < 0) m_job.runOnUiThread([&] { errorBox(o.result); });
        };
        const shell::BatchResult r = shell::runBatchFind(job, 1, hooks);
        if (r.stopCode != 0) m_job.runOnUiThread([&] { errorBox(r.stopCode); });
        *report = r.report;
      },
      [this, level, report] {
        desktop::showMessage(this, QMessageBox::Information, qt(reportCaption(level)), qt(*report));
      });
}

void MainWindow::filePlay() {
  if (busy()) return;
  desktop::FileRequest r;
  r.kind = desktop::FileRequest::Open;
  r.title = QString::fromLatin1(text::kPlayTitle);
  r.filter = QString::fromLatin1(text::kWaveFilter);
  const desktop::FileAnswer a = desktop::chooseFile(this, r);
  if (!a.accepted || a.path.isEmpty()) return;
  std::string type;
  // The chooser's filter is only an offer, so the type is checked again here. An unknown file and
  // a known one that is not WAV give the same message.
  if (fileType(local(a.path), type) != 0 || type != "wav") {
    errorBox(kFormatError);
    return;
  }
  // The old player is stopped only once the new file has been accepted, so a cancelled or wrong
  // choice leaves the current one playing.
  fileStop();
  auto* player = new PlayerWindow(a.path, centralWidget());
  // A player that could not start is deleted directly: no signal is connected yet and m_player
  // does not point to it.
  if (!player->start()) {
    delete player;
    errorBox(kFormatError);
    return;
  }
  // Reaching the end only brings the main window forward; the panel stays until Stop, another Play
  // or closing removes it.
  connect(player, &PlayerWindow::stopped, this, [this] { activateWindow(); });
  connect(player, &PlayerWindow::failed, this, [this] {
    fileStop();
    errorBox(kFormatError);
  });
  // The panel is not part of the client area's layout, so it needs its place and size set by hand.
  // It also needs show(), because a child added to a visible parent starts out hidden.
  player->move(16, 16);
  player->adjustSize();
  player->show();
  m_player = player;
}

void MainWindow::fileStop() {
  if (!m_player) return;
  // Called from the player's own signals too: it goes once they return.
  m_player->hide();
  m_player->deleteLater();
  // Cleared at once, without waiting for the deferred deletion, so a following filePlay() or a
  // second stop sees no player.
  m_player = nullptr;
}

void MainWindow::fileExit() { close(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  // The engine cannot stop in the middle of a run; closing waits for it.
  if (busy()) {
    event->ignore();
    return;
  }
  fileStop();
  if (m_help) m_help->close();
  event->accept();
}

void MainWindow::helpContents() {
  // Built on first use and then used again while it exists; each call returns it to the contents
  // page and brings it to the front.
  if (!m_help) m_help = new HelpWindow(this);
  m_help->showTopic(HelpTopic::Contents);
  m_help->show();
  m_help->raise();
  m_help->activateWindow();
}

void MainWindow::helpAbout() {
  AboutDialog d(this);
  d.exec();
}

}  // namespace sonidra::gui

/*
 * Runs the main window: menu commands and keys come in, the models in the shared state are loaded,
 * changed or shown, and an OpenGL view paints the current one. Commands pass through runCommand;
 * where one opens a tabbed dialog, its OK calls back into this window, which works on the settings
 * the dialog has just stored. Embedding, detecting, saving and the final cleanup run inside
 * withContext, while painting already has its context. After a change to the current model, the
 * cached statistics must be rebuilt and the view updated. A timer turns held keys into steps of
 * the navigator.
 */
#include "lattica/gui/main_window.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabBar>
#include <QVBoxLayout>

#include "desktop/file_chooser.h"
#include "desktop/message_box.h"
#include "desktop/wait_cursor.h"
#include "lattica/app/calibrated.h"
#include "lattica/gui/artwork.h"

namespace lattica::gui {
namespace {

QString fromStd(const std::string& s) { return QString::fromStdString(s); }

void showBox(QWidget* parent, QMessageBox::Icon icon, const std::string& title, const std::string& text) {
  desktop::showMessage(parent, icon, fromStd(title), fromStd(text));
}

// A box that also names a file: the path goes into the informative text so
// the box keeps its short text. Tests that record boxes get the short text.
void showBoxWithPath(QWidget* parent, const std::string& title, const std::string& text, const QString& path) {
  // The installed hook can be read only by replacing it, so it is swapped for an empty one and put
  // back at once. No box may be opened between the two calls, or the hook would miss it.
  desktop::MessageHook hook = desktop::setMessageHook({});
  desktop::setMessageHook(hook);
  if (hook) {
    showBox(parent, QMessageBox::Information, title, text);
    return;
  }
  QMessageBox box(QMessageBox::Information, fromStd(title), fromStd(text), QMessageBox::Ok, parent);
  box.setInformativeText(path);
  box.exec();
}

}  // namespace

// The view draws with fixed-function calls such as glShadeModel and gluPerspective, which a core
// profile does not offer; hence desktop OpenGL 2.1 with the compatibility profile.
QSurfaceFormat viewFormat() {
  QSurfaceFormat f;
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setProfile(QSurfaceFormat::CompatibilityProfile);
  f.setVersion(2, 1);
  f.setDepthBufferSize(24);
  f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  return f;
}

SceneView::SceneView(MainWindow& window) : QOpenGLWidget(&window), m_window(window) {
  // The format has to be set before the widget is first shown, because the context is created from
  // it then.
  setFormat(viewFormat());
  // The view never takes the keyboard focus, so key events reach the main window, which tracks the
  // held keys.
  setFocusPolicy(Qt::NoFocus);
  setMinimumSize(200, 200);
}

void SceneView::initializeGL() {
  // Without a valid context no GL call may be made. The flag makes paintGL() return early as well.
  m_initialised = context() != nullptr && context()->isValid();
  if (!m_initialised) return;
  glShadeModel(GL_SMOOTH);
  glClearColor(0.8f, 0.8f, 0.8f, 0.5f);
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHTING);
  // Under lighting, glColor calls would have no effect on the surface; this makes them set the
  // material colour.
  glEnable(GL_COLOR_MATERIAL);
  m_renderer.glyphLists("Comic Sans MS", true, 0.2f);
}

void SceneView::paintGL() {
  if (!m_initialised) return;
  // GL counts device pixels, Qt logical ones: a width of 500 at ratio 1.5 is 750. The minimum of 1
  // keeps the aspect ratio below from dividing by zero in a collapsed window.
  const qreal ratio = devicePixelRatioF();
  const int w = std::max(1, int(width() * ratio)), h = std::max(1, int(height() * ratio));
  // Must come before the drawing: it connects the scene to this view's renderer if that has not
  // happened yet.
  m_window.attachCurrent();
  if (vrml::Scene* scene = m_window.currentScene()) {
    m_renderer.drawFrame(*scene, {w, h, m_window.wireframe()});
    return;
  }
  // Without a model the view is just cleared to the grey that initializeGL() also sets.
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(45.0, double(w) / double(h), 0.1, 100.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0.8f, 0.8f, 0.8f, 0.5f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

SplashDialog::SplashDialog(QWidget* parent) : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("SplashDialog"));
  // The dialog lives on the heap and deletes itself once closed. Holders of a pointer to it must
  // watch for its destruction, as showEvent() does.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* picture = new QLabel;
  picture->setPixmap(splashPicture());
  layout->addWidget(picture);
}

void SplashDialog::keyPressEvent(QKeyEvent*) { close(); }
void SplashDialog::keyReleaseEvent(QKeyEvent*) { close(); }
void SplashDialog::mousePressEvent(QMouseEvent* event) {
  if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) close();
}

MainWindow::MainWindow(bool showSplash) : m_showSplash(showSplash) {
  setWindowTitle(QStringLiteral("Lattica"));
  setWindowIcon(appIcon());
  setFocusPolicy(Qt::StrongFocus);
  m_view = new SceneView(*this);
  setCentralWidget(m_view);
  buildMenu();
  // The menu bar's height is added so that about 500 by 500 remains for the view.
  resize(500, 500 + menuBar()->sizeHint().height());
  // Frames while the window is active or a key is held: held keys act once per frame.
  m_frameTimer.setInterval(16);
  // Ticks come about 60 times a second. In an inactive window with no key held the tick does
  // nothing; otherwise frame() decides whether a repaint is needed.
  connect(&m_frameTimer, &QTimer::timeout, this, [this] {
    if (isActiveWindow() || m_navigator.anyHeld()) frame();
  });
  m_frameTimer.start();
}

// The timer stops first so that no tick reaches a half-destroyed window. The models are dropped
// before the renderer's resources because their scenes may still point to that renderer as their
// hooks.
MainWindow::~MainWindow() {
  m_frameTimer.stop();
  // Lists and textures go while their context is still there.
  withContext([this] {
    m_state.models = app::ModelList();
    m_view->renderer().releaseAll();
  });
}

// Each entry is stored under its command number, which is also part of its object name, so
// action() can find it. The key names in the texts are plain captions, not shortcuts: the letter O
// is handled in keyPressEvent().
void MainWindow::buildMenu() {
  auto add = [this](QMenu* menu, const char* text, int id, std::function<void()> f) {
    QAction* a = menu->addAction(QString::fromLatin1(text));
    a->setData(id);
    a->setObjectName(QStringLiteral("command%1").arg(id));
    connect(a, &QAction::triggered, this, std::move(f));
    m_actions[id] = a;
  };
  auto cmd = [this](int id) { return [this, id] { runCommand(id); }; };
  QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
  add(file, "Open...     O", CmdOpen, cmd(CmdOpen));
  add(file, "Save As...", CmdSaveAs, cmd(CmdSaveAs));
  QMenu* batch = file->addMenu(QStringLiteral("Batch..."));
  add(batch, "Embed", CmdBatchEmbed, cmd(CmdBatchEmbed));
  add(batch, "Detect...", CmdBatchDetect, cmd(CmdBatchDetect));
  add(file, "Exit           Alt+F4", CmdExit, cmd(CmdExit));
  QMenu* view = menuBar()->addMenu(QStringLiteral("View"));
  add(view, "Choose Model", CmdChooseModel, cmd(CmdChooseModel));
  add(view, "Model Properties", CmdModelProperties, cmd(CmdModelProperties));
  QMenu* rendering = view->addMenu(QStringLiteral("Rendering"));
  add(rendering, "Wireframe", CmdWireframe, cmd(CmdWireframe));
  add(rendering, "Shading", CmdShading, cmd(CmdShading));
  QMenu* watermark = menuBar()->addMenu(QStringLiteral("Watermark"));
  add(watermark, "Embed", CmdEmbed, cmd(CmdEmbed));
  add(watermark, "Detect... ", CmdDetect, cmd(CmdDetect));
  QMenu* aboutMenu = menuBar()->addMenu(QStringLiteral("About"));
  add(aboutMenu, "Lattica...", CmdAbout, cmd(CmdAbout));
}

QAction* MainWindow::action(int command) const {
  auto it = m_actions.find(command);
  return it == m_actions.end() ? nullptr : it->second;
}

// Returns null when no model is current, when the index is out of range or when the model has no
// scene. Callers rely on this one check before they index the list themselves.
vrml::Scene* MainWindow::currentScene() {
  const int32_t c = m_state.models.current;
  if (c < 0 || size_t(c) >= m_state.models.size()) return nullptr;
  return m_state.models.at(size_t(c)).scene.get();
}

// Runs f with the view's context current, so that freeing or making GL objects hits the right one.
// Without a context f still runs. Calls must not be nested, since the inner one would release the
// context the outer one still needs.
void MainWindow::withContext(const std::function<void()>& f) {
  const bool gl = m_view && m_view->hasContext();
  if (gl) m_view->makeCurrent();
  f();
  if (gl) m_view->doneCurrent();
}

void MainWindow::attachCurrent() {
  // Called from paintGL, so the context is current.
  const int32_t c = m_state.models.current;
  if (c < 0 || size_t(c) >= m_state.models.size()) return;
  app::Model& model = m_state.models.at(size_t(c));
  // The usual case in a repaint: the scene is already attached and nothing is left to do.
  if (!model.scene || model.scene->renderHooks() == &m_view->renderer()) return;
  // A watermarked version finds its textures beside the world it was made from.
  const app::Model* origin = &model;
  // Follows sourceModel until a model with a file is found. If model 2 was made from 1 and 1 from
  // model 0, loaded from /worlds/cup.wrl, two hops lead to the folder /worlds. The hop limit ends
  // the walk even if the links formed a circle.
  for (size_t hops = 0; origin->fileName == app::kNoFile && origin->sourceModel >= 0 &&
                        size_t(origin->sourceModel) < m_state.models.size() && hops < m_state.models.size();
       ++hops)
    origin = &m_state.models.at(size_t(origin->sourceModel));
  // Stays empty when the walk ends at a model without a file.
  std::string folder;
  if (origin->fileName != app::kNoFile) folder = QFileInfo(fromStd(origin->fileName)).absolutePath().toStdString();
  m_view->renderer().attach(*model.scene, folder);
}

// Prefers the program's own folder and falls back to the user's data folder when that is not
// writable. The fallback may not exist yet, so it is created first.
std::filesystem::path MainWindow::detectionLogFolder() const {
  const QString programDir = QCoreApplication::applicationDirPath();
  if (!programDir.isEmpty() && QFileInfo(programDir).isWritable()) return programDir.toStdString();
  const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(dataFolder);
  return dataFolder.toStdString();
}

bool MainWindow::needModel() {
  if (modelLoaded()) return true;
  showBox(this, QMessageBox::Critical, "ERROR", "There is no Model in Memory");
  return false;
}

// The first switch holds the commands that work without a model. The rest pass needModel(), which
// shows the error itself, so a command added to the second switch can count on a loaded model.
void MainWindow::runCommand(int command) {
  switch (command) {
    case CmdOpen: openCommand(); return;
    case CmdExit: close(); return;
    case CmdBatchEmbed: runDialog(TabDialog::BatchEmbed); return;
    case CmdBatchDetect: runDialog(TabDialog::BatchDetect); return;
    case CmdAbout: about(); return;
    default: break;
  }
  if (!needModel()) return;
  switch (command) {
    case CmdSaveAs: runDialog(TabDialog::Save); return;
    case CmdChooseModel: chooseModel(); return;
    case CmdModelProperties: modelProperties(); return;
    // The two rendering modes break instead of returning, to reach the repaint at the end.
    case CmdWireframe: m_wireframe = true; break;
    case CmdShading: m_wireframe = false; break;
    case CmdEmbed: runDialog(TabDialog::Embed); return;
    case CmdDetect: runDialog(TabDialog::Detect); return;
    default: return;
  }
  m_view->update();
}

void MainWindow::openCommand() {
  desktop::FileRequest request;
  request.kind = desktop::FileRequest::Open;
  request.title = QStringLiteral("Open");
  request.filter = QStringLiteral("VRML Files(*.wrl)|*.wrl||");
  const desktop::FileAnswer answer = desktop::chooseFile(this, request);
  if (answer.accepted) openPath(answer.path);
}

bool MainWindow::openPath(const QString& path) {
  // Checked before loading, so a full list costs no parsing and gets its own message.
  if (m_state.models.full()) {
    showBox(this, QMessageBox::Warning, "Error",
            "The model list is full (" + std::to_string(app::kModelCapacity) + " models); no more models can be opened.");
    return false;
  }
  app::LoadOutcome outcome;
  {
    // The inner block ends the wait cursor before a message box can open; the other long
    // operations below use the same pattern.
    desktop::WaitCursor wait;
    outcome = app::openModel(m_state.models, path.toStdString());
  }
  if (!outcome.ok) {
    showBox(this, QMessageBox::Warning, "Error at Parsing Time", outcome.message);
    return false;
  }
  if (m_splash) m_splash->close();
  rebuildStatistics();
  m_view->update();
  return true;
}

// Refreshes the cached numbers that the properties dialog shows. That dialog does not compute them
// itself, so skipping this after a change would show the previous model's figures. Without a scene
// the numbers are reset.
void MainWindow::rebuildStatistics() {
  vrml::Scene* scene = currentScene();
  m_statistics = scene ? bridge::computeStatistics(*scene, m_state.models.at(size_t(m_state.models.current)).fileName)
                       : bridge::ModelStatistics{};
}

// An index out of range is ignored and the current model stays.
void MainWindow::showModel(int32_t model) {
  if (model < 0 || size_t(model) >= m_state.models.size()) return;
  m_state.models.current = model;
  rebuildStatistics();
  m_view->update();
}

// Advances the held keys by one step and repaints only if the navigator reports a change. It also
// gets the view saved with the model.
void MainWindow::frame() {
  vrml::Scene* scene = currentScene();
  if (!scene) return;
  const bridge::SavedView& loaded = m_state.models.at(size_t(m_state.models.current)).view;
  if (m_navigator.advanceFrame(*scene, loaded)) m_view->update();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // While a key is held the system sends repeated events. They are dropped here and on release, so
  // a held key counts as one press until it is really let go.
  if (event->isAutoRepeat()) return;
  const int key = event->key();
  // Qt numbers Latin letters by their upper-case codes, O being 79, while Escape and the arrow
  // keys start at 0x01000000. Those larger codes go to the base class.
  if (key < 0 || key > 255) {
    QMainWindow::keyPressEvent(event);
    return;
  }
  m_navigator.keyDown(key);
  if (key == KeyO) {
    // The dialog swallows the key-up; count it as released now.
    m_navigator.keyUp(key);
    runCommand(CmdOpen);
  }
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
  if (event->isAutoRepeat()) return;
  m_navigator.keyUp(event->key());
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Show events recur, for example after the window is hidden, so the splash is limited to the
  // first one and skipped when a model is already loaded.
  if (!m_showSplash || m_splashShown || modelLoaded()) return;
  m_splashShown = true;
  m_splash = new SplashDialog(this);
  // Clears the pointer when the splash deletes itself; otherwise openPath() would call close() on
  // a dead object.
  connect(m_splash, &QObject::destroyed, this, [this] { m_splash = nullptr; });
  m_splash->show();
  m_splash->activateWindow();
}

void MainWindow::chooseModel() {
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("ChooseModelDialog"));
  dialog.setWindowTitle(QStringLiteral("Choose Model to Draw"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* headings = new QHBoxLayout;
  headings->addWidget(new QLabel(QStringLiteral("Model Number ")));
  headings->addWidget(new QLabel(QStringLiteral("      Filename")), 1);
  layout->addLayout(headings);
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("list1072"));
  fillModelList(*list, m_state.models, m_state.models.current);
  layout->addWidget(list);
  auto* ok = new QPushButton(QStringLiteral("OK"));
  ok->setObjectName(QStringLiteral("button1021"));
  layout->addWidget(ok, 0, Qt::AlignRight);
  // Moving through the list switches the model behind the dialog at once, as a preview. The index
  // from before is kept so that leaving without OK can restore it.
  const int32_t before = m_state.models.current;
  connect(list, &QListWidget::currentItemChanged, &dialog, [this](QListWidgetItem* item) {
    if (item) showModel(item->data(Qt::UserRole).toInt());
  });
  connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  if (dialog.exec() != QDialog::Accepted) showModel(before);
}

void MainWindow::modelProperties() {
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("ModelPropertiesDialog"));
  dialog.setWindowTitle(QStringLiteral("Model Properties"));
  auto* form = new QFormLayout(&dialog);
  // Starts with the figures of face set 0, the entry the combo box selects by itself once it is
  // filled.
  const PropertyLines lines = propertyLines(m_statistics, m_state.models.current, 0);
  auto field = [&](const char* label, const std::string& value, const char* name) {
    auto* edit = new QLineEdit(fromStd(value));
    edit->setReadOnly(true);
    edit->setObjectName(QString::fromLatin1(name));
    form->addRow(QString::fromLatin1(label), edit);
    return edit;
  };
  field("Number of Model:", lines.modelNumber, "modelNumber");
  field("Filename:", lines.fileName, "fileName");
  field("Total Number Of Vertices:", lines.totalVertices, "totalVertices");
  field("Total Number Of Polygons:", lines.totalPolygons, "totalPolygons");
  field("Total Number Of Triangles:", lines.totalTriangles, "totalTriangles");
  auto* faceSets = new QComboBox;
  faceSets->setObjectName(QStringLiteral("faceSets"));
  for (const std::string& s : lines.faceSets) faceSets->addItem(fromStd(s));
  form->addRow(QStringLiteral("Index Faceset Node:"), faceSets);
  QLineEdit* vertices = field("Number Of Vertices:", lines.vertices, "vertices");
  QLineEdit* polygons = field("Number Of Polygons:", lines.polygons, "polygons");
  QLineEdit* triangles = field("Number Of Triangles:", lines.triangles, "triangles");
  // Capturing locals by reference works because exec() does not return before the dialog is done.
  // An index of -1, meaning no selection, is read as face set 0.
  connect(faceSets, &QComboBox::currentIndexChanged, &dialog, [&, this](int index) {
    const PropertyLines l = propertyLines(m_statistics, m_state.models.current, size_t(std::max(index, 0)));
    vertices->setText(fromStd(l.vertices));
    polygons->setText(fromStd(l.polygons));
    triangles->setText(fromStd(l.triangles));
  });
  auto* ok = new QPushButton(QStringLiteral("OK"));
  form->addRow(ok);
  connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  dialog.exec();
}

void MainWindow::about() {
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("AboutDialog"));
  dialog.setWindowTitle(QStringLiteral("About Lattica"));
  auto* layout = new QHBoxLayout(&dialog);
  auto* icon = new QLabel;
  icon->setPixmap(appIcon().pixmap(64, 64));
  layout->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->addWidget(new QLabel(QStringLiteral("Lattica version 1.2")));
  texts->addWidget(new QLabel(QStringLiteral("Watermarking of 3D meshes in VRML 2.0 worlds.")));
  texts->addWidget(new QLabel(QStringLiteral("Questions and reports: the Lattica maintainers.")));
  auto* ok = new QPushButton(QStringLiteral("OK"));
  texts->addWidget(ok, 0, Qt::AlignRight);
  layout->addLayout(texts);
  connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  dialog.exec();
}

// Connects each kind of dialog with the method that does its work. The method's result tells the
// dialog whether to close. The caller deletes the dialog.
TabDialog* MainWindow::makeDialog(TabDialog::Kind kind) {
  auto* dialog = new TabDialog(kind, m_state, this);
  switch (kind) {
    case TabDialog::Embed: dialog->onOk = [this](TabDialog& d) { return embedOk(d); }; break;
    case TabDialog::Detect: dialog->onOk = [this](TabDialog& d) { return detectOk(d); }; break;
    case TabDialog::Save: dialog->onOk = [this](TabDialog& d) { return saveOk(d); }; break;
    case TabDialog::BatchEmbed: dialog->onOk = [this](TabDialog& d) { return batchEmbedOk(d); }; break;
    case TabDialog::BatchDetect: dialog->onOk = [this](TabDialog& d) { return batchDetectOk(d); }; break;
  }
  return dialog;
}

void MainWindow::runDialog(TabDialog::Kind kind) {
  TabDialog* dialog = makeDialog(kind);
  // Blocks until the dialog closes; the OK methods below run inside this call, while the dialog is
  // still open.
  dialog->exec();
  delete dialog;
  m_view->update();
}

// Closes the dialog in both cases. After a failure the statistics and the view are left alone.
bool MainWindow::embedOk(TabDialog&) {
  app::EmbedOutcome outcome;
  {
    desktop::WaitCursor wait;
    withContext([&] {
      outcome = app::embedModel(m_state.models, m_state.settings.embeddingModel, m_state.settings);
    });
  }
  if (outcome.message) {
    showBox(this, QMessageBox::Critical, outcome.message->title, outcome.message->text);
    return true;
  }
  rebuildStatistics();
  m_view->update();
  return true;
}

// Runs the detection, then a separate calibrated calculation on the same model and key, and shows
// both results in one box.
bool MainWindow::detectOk(TabDialog& dialog) {
  app::DetectOutcome outcome;
  {
    desktop::WaitCursor wait;
    withContext([&] {
      outcome = app::detectModel(m_state.models, m_state.settings.detectionModel, m_state.settings,
                                 detectionLogFolder());
    });
  }
  // The calibrated decision goes under the unchanged message.
  std::string calibrated;
  const int32_t model = m_state.settings.detectionModel;
  // The stored index may not name a loaded model. The calibrated line is then left empty and the
  // box shows the detection message alone.
  if (model >= 0 && static_cast<size_t>(model) < m_state.models.size() && m_state.models.at(model).scene) {
    desktop::WaitCursor wait;
    withContext([&] {
      calibrated = app::calibratedLine(app::combineCalibrated(
          bridge::calibrateScene(*m_state.models.at(model).scene, static_cast<int32_t>(m_state.settings.detectionKey),
                                 engine::kDefaultFraction)));
    });
  }
  // With a log file, the box adds its path above the calibrated line.
  if (!outcome.logPath.empty())
    showBoxWithPath(this, outcome.message.title, outcome.message.text,
                    QString::fromStdString(outcome.logPath.string() + "\n" + calibrated));
  else
    desktop::showMessage(this, QMessageBox::Information, fromStd(outcome.message.title), fromStd(outcome.message.text),
                         fromStd(calibrated));
  // Stays open on the parameters, so another key or threshold can be tried.
  dialog.selectTab(1);
  // The page is already back through selectTab(), so the dialog's OK handler has nothing to
  // rebuild.
  return false;
}

// A missing folder or name keeps the dialog open so it can be filled in. A failed write is
// reported, but the dialog closes.
bool MainWindow::saveOk(TabDialog&) {
  const app::Settings& s = m_state.settings;
  if (s.outputFolder.empty() || s.baseFileName.empty()) {
    showBox(this, QMessageBox::Warning, "Save", "Choose an output folder and a base file name.");
    return false;
  }
  // The folder /tmp/out and the name cup give /tmp/out/cup.
  const std::string path = (std::filesystem::path(s.outputFolder) / s.baseFileName).string();
  bool ok = false;
  withContext([&] { ok = app::saveModel(m_state.models, s.saveModel, path); });
  if (!ok) showBox(this, QMessageBox::Warning, "Save", "Cannot write " + path);
  return true;
}

// Works on folders rather than the loaded models, so neither the statistics nor the GL context is
// involved. The dialog closes whatever the outcome.
bool MainWindow::batchEmbedOk(TabDialog&) {
  app::Settings& s = m_state.settings;
  app::BatchOutcome outcome;
  {
    desktop::WaitCursor wait;
    outcome = app::batchEmbed(s.sourceFolder, s.destinationFolder, s.embeddingKey, s.level);
  }
  // Emptied only after the run has used them, so the next batch starts without folders.
  s.sourceFolder.clear();
  s.destinationFolder.clear();
  if (!outcome.ran && outcome.message) showBox(this, QMessageBox::Warning, outcome.message->title, outcome.message->text);
  return true;
}

bool MainWindow::batchDetectOk(TabDialog&) {
  app::Settings& s = m_state.settings;
  app::BatchOutcome outcome;
  {
    desktop::WaitCursor wait;
    outcome = app::batchDetect(s.sourceFolder, s.detectionKey, s.threshold);
  }
  s.sourceFolder.clear();
  // The message is shown only when the batch did not run at all; a batch that ran ends without a
  // box.
  if (!outcome.ran && outcome.message) showBox(this, QMessageBox::Warning, outcome.message->title, outcome.message->text);
  return true;
}

}  // namespace lattica::gui

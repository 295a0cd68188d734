#pragma once
/// @file main_window.h
/// The program's OpenGL window: the model list shown one model at a time,
/// the keyboard fly-through, the menu and the dialogs of the commands.
#include <QDialog>
#include <QMainWindow>
#include <QOpenGLWidget>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>

#include "lattica/gui/dialogs.h"
#include "lattica/gui/viewer_logic.h"
#include "lattica/render/renderer.h"

class QAction;

namespace lattica::gui {

/// Menu command ids.
enum Command : int {
  CmdOpen = 40001, CmdExit = 40002, CmdEmbed = 40003, CmdDetect = 40004, CmdChooseModel = 40005,
  CmdSaveAs = 40007, CmdModelProperties = 40015, CmdAbout = 40027, CmdWireframe = 40028, CmdShading = 40029,
  CmdBatchEmbed = 40032, CmdBatchDetect = 40033
};

/// Context format every view asks for: compatibility profile, so that
/// immediate mode, display lists and GLU work.
QSurfaceFormat viewFormat();

class MainWindow;

/// The 3D view: draws the current model (or the grey empty view).
class SceneView : public QOpenGLWidget {
 public:
  explicit SceneView(MainWindow& window);
  render::SceneRenderer& renderer() { return m_renderer; }
  /// Whether a context was made (none under the offscreen platform).
  bool hasContext() const { return m_initialised; }

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  MainWindow& m_window;
  render::SceneRenderer m_renderer;
  bool m_initialised = false;
};

/// The picture shown once before the first model; any key or click closes it.
class SplashDialog : public QDialog {
 public:
  explicit SplashDialog(QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

class MainWindow : public QMainWindow {
 public:
  /// `showSplash` false leaves the splash picture out (screenshots, tests).
  explicit MainWindow(bool showSplash = true);
  ~MainWindow() override;

  ShellState& state() { return m_state; }
  Navigator& navigator() { return m_navigator; }
  SceneView* view() const { return m_view; }
  bool wireframe() const { return m_wireframe; }
  bool modelLoaded() const { return m_state.models.current >= 0; }
  /// The current model's scene, or null.
  vrml::Scene* currentScene();
  const bridge::ModelStatistics& statistics() const { return m_statistics; }
  QAction* action(int command) const;
  SplashDialog* splash() const { return m_splash; }
  /// Where a single detection writes its log.
  std::filesystem::path detectionLogFolder() const;

  /// Runs a menu command as the menu does.
  void runCommand(int command);
  /// Loads a world as Open does after its file dialog.
  bool openPath(const QString& path);
  /// Makes model `model` current (Choose Model).
  void showModel(int32_t model);
  /// Advances the viewer by one frame of held keys and redraws when it moved.
  void frame();
  /// Frames normally come from a timer; tests drive frame() themselves.
  void setFrameTimerRunning(bool running) { running ? m_frameTimer.start() : m_frameTimer.stop(); }
  /// Runs `f` with the view's context current (so lists can be made and freed).
  void withContext(const std::function<void()>& f);
  /// Renderer hooks for the current scene, made on first draw.
  void attachCurrent();
  /// Called by a dialog's OK; public so tests can drive the dialogs.
  bool embedOk(TabDialog& dialog);
  bool detectOk(TabDialog& dialog);
  bool saveOk(TabDialog& dialog);
  bool batchEmbedOk(TabDialog& dialog);
  bool batchDetectOk(TabDialog& dialog);
  /// The dialog of a command, not yet shown (tests and screenshots).
  TabDialog* makeDialog(TabDialog::Kind kind);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void buildMenu();
  bool needModel();
  void openCommand();
  void chooseModel();
  void modelProperties();
  void about();
  void runDialog(TabDialog::Kind kind);
  void rebuildStatistics();

  ShellState m_state;
  Navigator m_navigator;
  bridge::ModelStatistics m_statistics;
  SceneView* m_view = nullptr;
  QTimer m_frameTimer;
  bool m_wireframe = false;
  bool m_showSplash = true;
  bool m_splashShown = false;
  SplashDialog* m_splash = nullptr;
  std::map<int, QAction*> m_actions;
};

}  // namespace lattica::gui

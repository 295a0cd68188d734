#pragma once
// The audio program's main window: the background picture, the menus, the
// progress bar along the bottom (the engine's progress sink), the single
// and batch commands, the player and the help window. Dialogs come first,
// on the UI thread; the engine then runs on a background job while the
// window shows the wait cursor and the menus stay disabled.
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>

#include "desktop/background_job.h"
#include "desktop/wait_cursor.h"
#include "sonidra/gui/dialogs.h"
#include "sonidra/gui/engine_calls.h"
#include "sonidra/gui/player.h"
#include "sonidra/gui/shell_logic.h"

class QProgressBar;

namespace sonidra::gui {

class MainWindow : public QMainWindow {
  Q_OBJECT
public:
  /// `programDir`: handed to the engine (sonidra.par, result files);
  /// empty means the current directory.
  explicit MainWindow(const QString& programDir = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  /// The menu commands.
  void watermarkCast();
  void watermarkDetect();
  void batchCast();
  void batchDetect();
  void filePlay();
  void fileStop();
  void fileExit();
  void helpContents();
  void helpAbout();

  bool busy() const { return m_job.busy(); }
  QProgressBar* progressBar() const { return m_progress; }
  PlayerWindow* player() const { return m_player; }
  HelpWindow* helpWindow() const { return m_help; }
  QString programDir() const;
  /// Where levels 2 and 3 of a single detection write: the program folder,
  /// or the user's data folder when the program folder cannot be written.
  QString resultsFolder() const;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  struct Choices;
  bool ask(Command command, Choices& choices);
  bool askStep(Command command, Step step, Choices& choices);
  void errorBox(int code);
  void startRun(std::function<void()> work, std::function<void()> then);
  QAction* addCommand(QMenu* menu, const QString& text, int id, void (MainWindow::*slot)());

  std::unique_ptr<EngineSession> m_engine;
  ProgressModel m_progressModel;
  QProgressBar* m_progress = nullptr;
  desktop::BackgroundJob m_job;
  std::optional<desktop::WaitCursor> m_wait;
  QPointer<PlayerWindow> m_player;
  QPointer<HelpWindow> m_help;
};

}  // namespace sonidra::gui

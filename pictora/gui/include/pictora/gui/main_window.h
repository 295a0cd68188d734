#pragma once
// The image program's main window: a multi-document area of image windows,
// the menus, the status bar, and the watermark and batch commands. Work
// that takes more than a moment runs on a background job while the window
// shows the wait cursor and the operation's status text; menus stay
// disabled until it is done.
#include <QImage>
#include <QMainWindow>
#include <QScrollArea>
#include <memory>
#include <optional>

#include "desktop/background_job.h"
#include "desktop/wait_cursor.h"
#include "pictora/gui/app_settings.h"
#include "pictora/gui/dialog_logic.h"

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QProgressBar;

namespace pictora::gui {

/// One open image. Views share it; the picture itself never changes.
struct ImageDocument {
  QString title;
  QString path;  ///< empty for results not yet saved
  std::shared_ptr<const Picture> picture;
  /// The display bitmap: 8-bit through a grey palette, or 24-bit colour.
  const QImage& display();

private:
  QImage m_display;
};

/// The picture of a document at 1:1, scrolling.
class ImageView : public QScrollArea {
  Q_OBJECT
public:
  ImageView(std::shared_ptr<ImageDocument> document, QWidget* parent = nullptr);
  const std::shared_ptr<ImageDocument>& document() const { return m_document; }

private:
  std::shared_ptr<ImageDocument> m_document;
};

/// Builds the display bitmap of a picture (grey palette or RGB888).
QImage displayImage(const Picture& picture);

class MainWindow : public QMainWindow {
  Q_OBJECT
public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  /// The settings the dialogs start with and the batch runs with.
  AppSettings& settings() { return m_settings; }

  /// Loads a file in the background and opens it as a document.
  void openFile(const QString& path);
  /// Adds a document window for a picture.
  QMdiSubWindow* addDocument(Picture picture, const QString& title, const QString& path = {});

  /// The menu commands.
  void fileOpen();
  void fileClose();
  void fileSaveAs();
  void watermarkEmbed();
  void watermarkDetect();
  void fileBatch();
  void windowNew();
  void helpAbout();

  /// A background job is running.
  bool busy() const { return m_job.busy(); }
  QMdiArea* mdiArea() const { return m_mdi; }
  /// The document of the active window, if any.
  std::shared_ptr<ImageDocument> activeDocument() const;
  QStringList recentFiles() const;

signals:
  /// A command finished (after its last message).
  void operationFinished();
  /// A batch run advanced: files done of total (done 0 when it starts).
  void batchProgress(int done, int total);

private:
  void buildMenus();
  void updateMenus();
  void updateRecentMenu();
  void addRecentFile(const QString& path);
  void setStatus(const char* text);
  void run(const char* status, std::function<void()> work, std::function<void()> then);
  void retitleViews(const std::shared_ptr<ImageDocument>& document);
  /// The embedding sheet until it is accepted with valid values.
  bool runEmbedSheet();
  bool runDetectDialog();
  void arrangeIcons();
  void closeEvent(QCloseEvent* event) override;

  AppSettings m_settings;
  BatchSheetState m_batch;
  desktop::BackgroundJob m_job;
  std::optional<desktop::WaitCursor> m_waitCursor;
  QMdiArea* m_mdi = nullptr;
  QMenu *m_fileMenu = nullptr, *m_watermarkMenu = nullptr, *m_windowMenu = nullptr;
  QAction *m_close = nullptr, *m_saveAs = nullptr, *m_recentPlaceholder = nullptr, *m_recentEnd = nullptr;
  QList<QAction*> m_recentActions;
  QProgressBar* m_progress = nullptr;
};

}  // namespace pictora::gui

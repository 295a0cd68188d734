#pragma once
// cinetra's main dialog: input and output videos, mode, range, level,
// certainty, key and detection options; GO starts the run on a worker
// thread, three bars follow it, STOP asks it to end between frames.
#include <QDialog>
#include <QMessageBox>
#include <atomic>
#include <functional>
#include <memory>

#include "cinetra/app/run_settings.h"
#include "cinetra/engine/calibration.h"
#include "cinetra/engine/run_control.h"
#include "cinetra/gui/logic.h"
#include "desktop/background_job.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;

namespace cinetra::gui {

class DisplayWindow;

class MainDialog : public QDialog {
  Q_OBJECT
public:
  explicit MainDialog(QWidget* parent = nullptr);
  ~MainDialog() override;

  /// The record the run reads; the dialog writes it only while idle.
  const app::RunSettings& settings() const { return m_settings; }
  const PlaySettings& playSettings() const { return m_play; }
  const DecoderSettings& decoderSettings() const { return m_decoder; }
  bool running() const { return m_job.busy(); }

  /// Called on the worker thread after every frame of a run (for tests that
  /// need the run to be at a known place when they press STOP).
  void setFrameHook(std::function<void(int32_t)> hook) { m_frameHook = std::move(hook); }

  /// The last display window PLAY opened (nullptr before).
  DisplayWindow* displayWindow() const { return m_display; }

  // The commands, as the buttons trigger them.
  void setCasting();
  void setDetection();
  void browseInput();
  void setGetInfo();
  void saveAs();
  void go();
  void stop();
  void play();
  void playOptions();
  void decodingOptions();
  void encodingOptions();
  void about();
  /// Escape: as closing the window.
  void reject() override;

  // Controls by their role, for tests and screenshots.
  QRadioButton* castingRadio() const { return m_casting; }
  QRadioButton* detectionRadio() const { return m_detection; }
  QLineEdit* inputName() const { return m_inputName; }
  QLineEdit* inputFolder() const { return m_inputFolder; }
  QComboBox* inputType() const { return m_inputType; }
  QLineEdit* outputName() const { return m_outputName; }
  QLineEdit* outputFolder() const { return m_outputFolder; }
  QComboBox* outputType() const { return m_outputType; }
  QLabel* fileInfo() const { return m_fileInfo; }
  QPushButton* browseButton() const { return m_browse; }
  QPushButton* infoButton() const { return m_info; }
  QPushButton* saveAsButton() const { return m_saveAs; }
  QPushButton* playButton() const { return m_play_; }
  QPushButton* playOptionsButton() const { return m_playOptions; }
  QPushButton* decodingOptionsButton() const { return m_decodingOptions; }
  QPushButton* encodingOptionsButton() const { return m_encodingOptions; }
  QRadioButton* allFramesRadio() const { return m_allFrames; }
  QRadioButton* selectRangeRadio() const { return m_selectRange; }
  QLineEdit* fromEdit() const { return m_from; }
  QLineEdit* toEdit() const { return m_to; }
  QSlider* levelSlider() const { return m_level; }
  QSlider* certaintySlider() const { return m_certainty; }
  QLineEdit* keyEdit() const { return m_key; }
  QCheckBox* defaultKeyCheck() const { return m_defaultKey; }
  QCheckBox* stopOnFindingCheck() const { return m_stopOnFinding; }
  QCheckBox* extensiveReportCheck() const { return m_extensiveReport; }
  QCheckBox* exhaustiveSearchCheck() const { return m_exhaustive; }
  QCheckBox* maxPerformanceCheck() const { return m_maxPerformance; }
  QPushButton* goButton() const { return m_go; }
  QPushButton* stopButton() const { return m_stop; }
  QPushButton* exitButton() const { return m_exit; }
  QPushButton* aboutButton() const { return m_about; }
  QProgressBar* frameBar() const { return m_frameBar; }
  QProgressBar* detectionBar() const { return m_detectionBar; }
  QProgressBar* phaseBar() const { return m_phaseBar; }
  QLabel* phaseLabel() const { return m_phaseLabel; }

signals:
  /// A run ended (after its messages) and the dialog is idle again.
  void runFinished();

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void build();
  void readFileInfo(bool askRawFormat);
  void updateGo();
  void updateOptionCouplings();
  void defaultKeyToggled(bool on);
  void setRunning();
  void applyPostRunState();
  void showError(int32_t code);
  void onProgress(int done, int total, const QString& bar);
  void finishRun();
  void progress(const QString& what);
  RunControl makeControl();
  // Worker side: everything below runs on the worker thread.
  void work();
  void workDetection();
  void workCasting();
  bool workVerification();
  void say(QMessageBox::Icon icon, const QString& title, const QString& text);
  // A detection outcome with the calibrated decision as its informative text.
  void sayDetection(const QString& text, const CalibratedDecision& calibrated);
  int ask(const QString& title, const QString& text);
  void sayError(int32_t code);
  void openReport(const std::string& path);

  app::RunSettings m_settings;
  PlaySettings m_play;
  DecoderSettings m_decoder;
  // Declared before the job: its destructor waits for a worker that reads them.
  std::atomic<bool> m_stopRequest{false};
  std::function<void(int32_t)> m_frameHook;
  desktop::BackgroundJob m_job;
  DisplayWindow* m_display = nullptr;
  bool m_haveInfo = false;
  bool m_closeAfterRun = false;

  QRadioButton* m_casting = nullptr;
  QRadioButton* m_detection = nullptr;
  QLineEdit* m_inputName = nullptr;
  QLineEdit* m_inputFolder = nullptr;
  QComboBox* m_inputType = nullptr;
  QPushButton* m_browse = nullptr;
  QPushButton* m_info = nullptr;
  QLabel* m_fileInfo = nullptr;
  QLineEdit* m_outputName = nullptr;
  QLineEdit* m_outputFolder = nullptr;
  QComboBox* m_outputType = nullptr;
  QPushButton* m_saveAs = nullptr;
  QPushButton* m_play_ = nullptr;
  QPushButton* m_playOptions = nullptr;
  QPushButton* m_decodingOptions = nullptr;
  QPushButton* m_encodingOptions = nullptr;
  QRadioButton* m_allFrames = nullptr;
  QRadioButton* m_selectRange = nullptr;
  QLineEdit* m_from = nullptr;
  QLineEdit* m_to = nullptr;
  QSlider* m_level = nullptr;
  QSlider* m_certainty = nullptr;
  QLineEdit* m_key = nullptr;
  QCheckBox* m_defaultKey = nullptr;
  QCheckBox* m_stopOnFinding = nullptr;
  QCheckBox* m_extensiveReport = nullptr;
  QCheckBox* m_exhaustive = nullptr;
  QCheckBox* m_maxPerformance = nullptr;
  QPushButton* m_go = nullptr;
  QPushButton* m_stop = nullptr;
  QPushButton* m_exit = nullptr;
  QPushButton* m_about = nullptr;
  QProgressBar* m_frameBar = nullptr;
  QProgressBar* m_detectionBar = nullptr;
  QProgressBar* m_phaseBar = nullptr;
  QLabel* m_progressLabel = nullptr;
  QLabel* m_detectionLabel = nullptr;
  QLabel* m_phaseLabel = nullptr;
};

}  // namespace cinetra::gui

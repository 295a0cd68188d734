#pragma once
// Runs one piece of work off the user-interface thread.
//
// The engines are single-instance, so a window runs at most one job at a
// time: it starts the job, keeps its controls disabled (busy()) and picks
// the result up in the continuation, which runs on the UI thread after the
// work returned. Progress goes to the UI through queued signals; a worker
// that must ask the user (a message box in the middle of a batch) uses
// runOnUiThread(), which blocks the worker until the UI has answered, so
// the order of messages stays that of the work.
#include <QObject>
#include <QString>
#include <QThread>
#include <functional>

namespace desktop {

class BackgroundJob : public QObject {
  Q_OBJECT
public:
  explicit BackgroundJob(QObject* parent = nullptr);
  /// Waits for a running job (its continuation is dropped).
  ~BackgroundJob() override;

  /// Starts `work` on a new thread; `then` runs on this object's thread
  /// once `work` has returned. @returns false when a job is still running.
  bool start(std::function<void()> work, std::function<void()> then = {});
  bool busy() const { return m_thread != nullptr; }

  /// From the worker: emits progress() on the UI thread.
  void reportProgress(int done, int total, const QString& text = {});
  /// From the worker: runs `f` on the UI thread and waits for it. Called on
  /// the UI thread itself it just runs `f`.
  void runOnUiThread(const std::function<void()>& f);

signals:
  void progress(int done, int total, const QString& text);
  void started();
  void finished();

private:
  void onThreadFinished();
  QThread* m_thread = nullptr;
  std::function<void()> m_then;
};

}  // namespace desktop

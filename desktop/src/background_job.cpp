/*
 * Runs the work on a QThread whose pointer doubles as the busy flag. start() sets it, and
 * onThreadFinished(), queued to this object's thread, clears it before the continuation runs, so
 * the continuation can call start() again; finished() comes last.
 */
#include "desktop/background_job.h"

#include <QMetaObject>

namespace desktop {

BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent) {}

BackgroundJob::~BackgroundJob() {
  if (m_thread != nullptr) {
    // Disconnecting before the wait keeps the end of the thread from calling back into an object
    // being destroyed.
    m_thread->disconnect(this);
    m_thread->wait();
    delete m_thread;
  }
}

bool BackgroundJob::start(std::function<void()> work, std::function<void()> then) {
  if (m_thread != nullptr) return false;
  m_then = std::move(then);
  m_thread = QThread::create(std::move(work));
  connect(m_thread, &QThread::finished, this, &BackgroundJob::onThreadFinished, Qt::QueuedConnection);
  emit started();
  m_thread->start();
  return true;
}

void BackgroundJob::onThreadFinished() {
  QThread* thread = m_thread;
  m_thread = nullptr;
  // QThread emits finished() shortly before the thread has really ended, and deleting a running
  // QThread aborts the program.
  thread->wait();
  delete thread;
  // Moved out first: the continuation may start the next job.
  auto then = std::move(m_then);
  m_then = nullptr;
  if (then) then();
  emit finished();
}

void BackgroundJob::reportProgress(int done, int total, const QString& text) { emit progress(done, total, text); }

void BackgroundJob::runOnUiThread(const std::function<void()>& f) {
  if (QThread::currentThread() == thread()) {
    f();
    return;
  }
  // Capturing by reference works because the caller blocks until the call returns. On the object's
  // own thread this connection type would deadlock, hence the direct call above.
  QMetaObject::invokeMethod(this, [&f] { f(); }, Qt::BlockingQueuedConnection);
}

}  // namespace desktop

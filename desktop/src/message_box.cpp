/*
 * Both showMessage() overloads end in the longer one, which hands the box to the installed hook or
 * else runs a modal QMessageBox. MessageRecorder is such a hook for the length of its life, and
 * puts the previous one back when it goes. The hook is shared without a lock, so boxes belong on
 * the application's thread, which the assertions check in debug builds.
 */
#include "desktop/message_box.h"

#include <QApplication>
#include <QThread>

namespace desktop {
namespace {
MessageHook& hook() {
  static MessageHook h;
  return h;
}
}  // namespace

MessageHook setMessageHook(MessageHook h) {
  MessageHook previous = std::move(hook());
  hook() = std::move(h);
  return previous;
}

QMessageBox::StandardButton showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons) {
  Q_ASSERT(QThread::currentThread() == qApp->thread());
  return showMessage(parent, icon, title, text, QString(), buttons);
}

QMessageBox::StandardButton showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, const QString& informative,
                                        QMessageBox::StandardButtons buttons) {
  Q_ASSERT(QThread::currentThread() == qApp->thread());
  // The hook does not receive the buttons, so its answer is returned without a check that the box
  // would have offered it.
  if (hook()) return hook()(MessageRecord{icon, title, text, informative});
  QMessageBox box(icon, title, text, buttons, parent);
  box.setObjectName(QStringLiteral("messageBox"));
  if (!informative.isEmpty()) box.setInformativeText(informative);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

MessageRecorder::MessageRecorder() {
  // The hook keeps a pointer to this recorder, which is why copying is deleted. Nested recorders
  // must end in reverse order, or a hook to a destroyed one would be put back.
  m_previous = setMessageHook([this](const MessageRecord& r) {
    m_records.push_back(r);
    if (m_answers.empty()) return QMessageBox::Ok;
    const auto answer = m_answers.front();
    // Each queued answer serves one box, oldest first.
    m_answers.erase(m_answers.begin());
    return answer;
  });
}

MessageRecorder::~MessageRecorder() { setMessageHook(std::move(m_previous)); }

QStringList MessageRecorder::texts() const {
  QStringList list;
  for (const auto& r : m_records) list << r.text;
  return list;
}

}  // namespace desktop

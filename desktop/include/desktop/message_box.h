#pragma once
// Modal message boxes that a test can record instead of showing.
//
// Every window of the suite reports through showMessage(); a test installs
// a MessageRecorder, which answers each box at once and keeps its icon,
// title and text, so that exact wording is checked without a blocked event
// loop.
#include <QMessageBox>
#include <QString>
#include <functional>
#include <vector>

namespace desktop {

struct MessageRecord {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title;
  QString text;
  QString informative;  ///< the smaller second text under the message, if any
};

/// Answers a box in place of the user; returns the button "pressed".
using MessageHook = std::function<QMessageBox::StandardButton(const MessageRecord&)>;

/// Installs a hook (an empty one restores real boxes). @returns the previous hook.
MessageHook setMessageHook(MessageHook hook);

/// Shows a modal box (or hands it to the hook). The default button is the
/// first of `buttons`.
QMessageBox::StandardButton showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);

/// The same with an informative text under the message (a second opinion,
/// a detail), which leaves the message itself unchanged.
QMessageBox::StandardButton showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, const QString& informative,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);

/// Records every box while it lives; answers Ok (or the next queued answer).
class MessageRecorder {
public:
  MessageRecorder();
  ~MessageRecorder();
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  const std::vector<MessageRecord>& records() const { return m_records; }
  /// Texts only, in order.
  QStringList texts() const;
  void clear() { m_records.clear(); }
  /// The answer of the next box (then Ok again).
  void queueAnswer(QMessageBox::StandardButton answer) { m_answers.push_back(answer); }

private:
  std::vector<MessageRecord> m_records;
  std::vector<QMessageBox::StandardButton> m_answers;
  MessageHook m_previous;
};

}  // namespace desktop

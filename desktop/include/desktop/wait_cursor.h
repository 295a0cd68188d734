#pragma once
// Shows the wait cursor for as long as the guard lives. Guards nest.
#include <QApplication>
#include <QCursor>

namespace desktop {

class WaitCursor {
public:
  WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace desktop

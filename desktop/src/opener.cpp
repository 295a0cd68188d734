/*
 * Gives the path unchanged to the installed hook or, without one, to QDesktopServices. There it is
 * made absolute first, because a file URL has no working directory to resolve against.
 */
#include "desktop/opener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace desktop {
namespace {
OpenerHook& hook() {
  static OpenerHook h;
  return h;
}
}  // namespace

OpenerHook setOpenerHook(OpenerHook h) {
  OpenerHook previous = std::move(hook());
  hook() = std::move(h);
  return previous;
}

bool openLocalFile(const QString& path) {
  if (hook()) return hook()(path);
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

}  // namespace desktop

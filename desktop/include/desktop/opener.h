#pragma once
// Opens a file with the desktop's default application (a log in the text
// editor), through QDesktopServices on a local file URL. Tests install a
// hook that records the path instead.
#include <QString>
#include <functional>

namespace desktop {

using OpenerHook = std::function<bool(const QString& path)>;
/// @returns the previous hook; an empty hook restores the desktop opener.
OpenerHook setOpenerHook(OpenerHook hook);

/// @returns whether the desktop accepted the request.
bool openLocalFile(const QString& path);

}  // namespace desktop

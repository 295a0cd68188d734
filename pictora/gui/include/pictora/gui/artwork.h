#pragma once
// The program's own artwork, painted when first asked for.
#include <QIcon>

namespace pictora::gui {

/// A framed picture with a faint wave running through it: the image program.
QIcon appIcon();

}  // namespace pictora::gui

#pragma once
// The protocol dialog and the touch-rectangle list with demo contents, for --render-dialog.
#include <QImage>

namespace nuvix {

QImage RenderProtocolDialog();
QImage RenderTouchRectsDialog();

}  // namespace nuvix

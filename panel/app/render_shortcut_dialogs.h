#pragma once
// The screenshot mode's shortcut-icon dialogs, with a left strip of five icons.
#include <QImage>

namespace nuvix {

QImage RenderShortcutDialog();
QImage RenderShortcutCalibrationDialog();
QImage RenderMessageDialog();

}  // namespace nuvix

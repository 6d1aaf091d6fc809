#pragma once
// The screenshot mode's pictures of the firmware update's progress dialog and the
// configuration editor, with demo contents.
#include <QImage>

namespace nuvix {

QImage RenderProgressDialog();
QImage RenderConfigurationDialog();

}  // namespace nuvix

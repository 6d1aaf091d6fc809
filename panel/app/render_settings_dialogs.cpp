#include "panel/app/render_settings_dialogs.h"

#include <QListWidget>
#include <QSignalBlocker>

#include "panel/app/text_report.h"
#include "panel/ui/dlg_protocol.h"
#include "panel/ui/dlg_touchrect_list.h"

namespace nuvix {

namespace {

QImage Picture(QDialog& dialog) {
  dialog.ensurePolished();
  dialog.adjustSize();
  const QImage image = dialog.grab().toImage();
  ReportWidgetTexts(dialog);  // laid out by the picture
  return image;
}

}  // namespace

QImage RenderProtocolDialog() {
  CDlgProtocol dialog;
  dialog.tuioAddress = 0xC0A80164;  // 192.168.1.100
  dialog.tuioPort = 3333;
  dialog.flashPort = 9000;
  dialog.ShowFields();
  return Picture(dialog);
}

QImage RenderTouchRectsDialog() {
  CDlgTouchrectList dialog;
  dialog.AddItem({u"Touch Rect 1", 1, UiRect{0, 0, 1920, 1080}});
  dialog.AddItem({u"Touch Rect 2", 2, UiRect{1920, 0, 1920, 1080}});
  dialog.AddItem({u"Touch Rect 3", 3, UiRect{3840, 0, 1280, 1024}});
  dialog.ShowItems();
  // A selected row, without the screen mark: that is a window of its own.
  const QSignalBlocker block(dialog.list());
  dialog.list()->setCurrentRow(1);
  return Picture(dialog);
}

}  // namespace nuvix

/*
 * Draws three shortcut dialogs from fixed demo data and returns each as an image. Two of them
 * start from the same device record with a strip of icons; the message dialog gets a record of its
 * own that repeats the strip's window message. Touch input and timer ticks are fed in by direct
 * calls, so a picture does not depend on a device or on elapsed time.
 */
#include "panel/app/render_shortcut_dialogs.h"

#include <QComboBox>

#include <memory>

#include "panel/app/text_report.h"
#include "panel/core/panel_dialogs.h"
#include "panel/core/shortcut_icon_editor.h"
#include "panel/ui/dlg_message_config.h"
#include "panel/ui/dlg_shortcut_cali.h"
#include "panel/ui/dlg_shortcut_key.h"

namespace nuvix {
namespace {

// A left strip of five icons, 20 mm square with 5 mm between them: keys, a broadcast
// message, a window message and two more key combinations.
HardwareDevConfig DemoConfig() {
  HardwareDevConfig c = MakeDefaultHardwareDevConfig();
  c.ButtonRectCount = 1;
  ButtonRect& s = c.ButtonRects[0];
  s.AreaId = 0xB0;
  s.ButtonPos = kPlaceLeft;
  s.ButtonRow = 5;
  s.ButtonCol = 1;
  // Lengths are in tenths of a millimetre: 200 is 20 mm.
  s.ButtonWidth = s.ButtonHeight = 200;
  s.RectWidth = 200;
  // Five steps of 250 less the gap after the last icon give 1200, which equals the last icon's
  // Bottom, 250 * 4 + 200.
  s.RectHeight = 5 * 250 - 50;
  for (int i = 0; i < 5; ++i) {
    ButtonInfo& b = s.Buttons[size_t(i)];
    b.Top = int16_t(250 * i);
    b.Bottom = int16_t(250 * i + 200);
    b.Right = 200;
  }
  s.Buttons[0].KeyConfig = KeyConfigBit::Key | KeyConfigBit::CTRL;
  s.Buttons[0].SetKeys(90, 0, 0);  // Ctrl+Z
  s.Buttons[1].KeyConfig = KeyConfigBit::Broadcast;
  s.Buttons[1].SetText(u"NuvixPenColour");
  s.Buttons[1].WPARAM = 2;
  s.Buttons[2].KeyConfig = KeyConfigBit::Window;
  s.Buttons[2].SetText(u"Whiteboard");
  s.Buttons[2].MsgId = 0x0111;
  s.Buttons[2].WPARAM = 0x9C41;
  s.Buttons[3].KeyConfig = KeyConfigBit::Key;
  s.Buttons[3].SetKeys(116, 0, 0);  // F5
  s.Buttons[4].KeyConfig = KeyConfigBit::Key | KeyConfigBit::SHIFT;
  s.Buttons[4].SetKeys(46, 0, 0);  // Shift+Del
  s.TouchCoordinateX = 2000;
  s.TouchCoordinateY = 16000;
  s.TouchHorCoordinateDx = 400;
  s.TouchVerCoordinateDy = 6000;
  return c;
}

QImage Grab(QWidget& w) {
  w.adjustSize();
  const QImage image = w.grab().toImage();
  ReportWidgetTexts(w);  // laid out by the picture
  return image;
}

}  // namespace

QImage RenderShortcutDialog() {
  // Declared before the dialog that is given it, so it is destroyed after it.
  HardwareDevConfig config = DemoConfig();
  NullDialogs dialogs;
  CDlgShortcutKey dlg(config, dialogs, nullptr);
  dlg.sideList()->setCurrentIndex(0);
  dlg.OnRead();
  return Grab(dlg);
}

QImage RenderShortcutCalibrationDialog() {
  HardwareDevConfig config = DemoConfig();
  auto timers = std::make_unique<ManualPanelTimers>();
  // Taken before the move, which leaves the local pointer empty; the ticks below still need the
  // object.
  ManualPanelTimers& t = *timers;
  CDlgShortcutCali dlg(kSideLeft, config, nullptr, nullptr, std::move(timers));
  // The first icon held for a while: the bar at 40 %.
  std::vector<TouchPointInfo> points(1);
  points[0].touchId = 1;
  points[0].xRange = points[0].yRange = 4000;
  points[0].rawX = 300;
  points[0].rawY = 600;
  // The frame holds a pointer into the vector, so points must stay alive and unchanged in size
  // during the call.
  TouchPointFrame frame{1, 1, points.data()};
  dlg.OnTouchFrame(&frame);
  // The ticks are delivered back to back, so the hold takes no real time.
  for (int i = 0; i < 20; ++i) t.Tick(kShortcutCaliTickTimer);
  return Grab(dlg);
}

QImage RenderMessageDialog() {
  IconActionRecord record;
  record.configured = 1;
  record.flags = KeyConfigBit::Window;
  record.text = u"Whiteboard";
  record.msgId = 0x0111;
  record.wParam = 0x9C41;
  CDlgMessageConfig dlg(record);
  return Grab(dlg);
}

}  // namespace nuvix

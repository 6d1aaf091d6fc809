#pragma once
// Driving the shortcut-icon dialogs by hand: typing into fields, pressing keys in an icon's
// action field, and touching a strip's icons for the calibration dialog.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <vector>

#include "panel/ui/dlg_shortcut_cali.h"
#include "panel/ui/panel_timers.h"

namespace nuvix::test {

inline int QtKeyOf(QChar c) {
  if (c.isDigit()) return Qt::Key_0 + (c.unicode() - '0');
  if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) return Qt::Key_A + (c.unicode() - 'a');
  if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) return Qt::Key_A + (c.unicode() - 'A');
  return Qt::Key_unknown;
}

// Replaces the field's text by typing it, one key at a time, as a user would.
inline void Type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  if (text.isEmpty()) {
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(edit, &del);
  }
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, QtKeyOf(c), Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit, &press);
  }
}

inline void PressKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(w, &press);
}
// Pressed and let go.
inline void ClickKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  PressKey(w, key, mods);
  QKeyEvent release(QEvent::KeyRelease, key, mods);
  QApplication::sendEvent(w, &release);
}

inline void DoubleClick(QWidget* w) {
  QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &click);
}

// One touch in a frame of the calibration dialog.
struct CaliTouch {
  uint8_t id = 1;
  uint8_t state = 0;  // 0 down, 1 move, 2 up
  int16_t x = 0, y = 0;
};

inline void SendFrame(CDlgShortcutCali& dlg, uint32_t deviceId, const std::vector<CaliTouch>& touches,
                      uint16_t range = 4000) {
  std::vector<TouchPointInfo> points(touches.size());
  for (size_t i = 0; i < touches.size(); ++i) {
    points[i] = TouchPointInfo{};
    points[i].touchId = touches[i].id;
    points[i].state = touches[i].state;
    points[i].xRange = range;
    points[i].yRange = range;
    points[i].rawX = touches[i].x;
    points[i].rawY = touches[i].y;
  }
  TouchPointFrame frame{};
  frame.deviceId = deviceId;
  frame.pointCount = uint8_t(points.size());
  frame.points = points.empty() ? nullptr : points.data();
  dlg.OnTouchFrame(&frame);
}

// Holds a finger at (x, y) until the bar is full and the icon is taken, then lifts it.
inline void TouchIcon(CDlgShortcutCali& dlg, ManualPanelTimers& timers, uint8_t id, int16_t x, int16_t y,
                      uint32_t deviceId = 7) {
  SendFrame(dlg, deviceId, {{id, 0, x, y}});
  for (int t = 0; t < 51; ++t) {
    SendFrame(dlg, deviceId, {{id, 1, x, y}});
    timers.Tick(kShortcutCaliTickTimer);
  }
  SendFrame(dlg, deviceId, {{id, 2, x, y}});
}

}  // namespace nuvix::test

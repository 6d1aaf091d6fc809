/*
 * Writes drawn texts to stderr, one line each, and works out matching entries for standard widgets
 * from their size hints. Installing sets the callback and a flag; the widget walk does nothing
 * until that flag is set.
 */
#include "panel/app/text_report.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "panel/ui/panel_graphics.h"

namespace nuvix {

namespace {

bool& Installed() {
  static bool installed = false;
  return installed;
}

}  // namespace

bool InstallTextReportFromEnvironment() {
  if (!std::getenv("NUVIX_PANEL_TEXT_REPORT")) return false;
  SetDrawnTextReport([](const DrawnText& t) {
    // A line break inside a text would split its entry in two.
    const QByteArray text = ToQString(t.text).replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8();
    std::fprintf(stderr, "OrvaneDozerI7: text %d %d %d %d in %d %d %d %d size %d: %s\n", t.drawn.x, t.drawn.y,
                 t.drawn.w, t.drawn.h, t.box.x, t.box.y, t.box.w, t.box.h, t.size, text.constData());
  });
  Installed() = true;
  return true;
}

void ReportWidgetTexts(const QWidget& top) {
  if (!Installed()) return;
  for (const QWidget* w : top.findChildren<const QWidget*>()) {
    // Asks whether the widget would show if top did, so it also works for a dialog that was
    // pictured without being shown.
    if (!w->isVisibleTo(&top)) continue;
    QString text;
    QSize need;
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
      text = label->text();
      // A wrapping label is measured at the width it has, so only its height can fall short.
      need = label->wordWrap() ? QSize(label->width(), label->heightForWidth(label->width()))
                               : label->sizeHint();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
      text = button->text();
      need = button->sizeHint();
    } else if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
      text = group->title();
      need = group->minimumSizeHint();
    }
    // Other widget types arrive here with an empty text and are skipped.
    if (text.isEmpty() || !need.isValid()) continue;
    // A widget narrower or lower than it asks for cuts its text.
    const QPoint at = w->mapTo(&top, QPoint(0, 0));
    const UiRect box{at.x(), at.y(), w->width(), w->height()};
    ReportDrawnText(FromQString(text), box, UiRect{box.x, box.y, need.width(), need.height()},
                    QFontInfo(w->font()).pixelSize());
  }
}

}  // namespace nuvix

/*
 * Reads the connected screens from Qt, turns them into a numbered list and computes where each
 * belongs on a small map of the desktop. EnumerateDisplays works on any IDisplaySource, be it
 * QtDisplaySource with the live screens or FakeDisplaySource with monitors added by hand.
 * FitDisplayMap first places the whole desktop inside an area; DisplayTile then places one monitor
 * inside that map and needs the same list. QtDisplaySource also reports screen changes through the
 * callback given to Watch.
 */
#include "panel/ui/display_list.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <string>

#if defined(NUVIX_HAVE_XRANDR)
#include "platform/xrandr/xrandr_rotation.h"
#endif

namespace nuvix {

namespace {

// Returns the rotation as a number of quarter turns, 0 to 3, which AddDisplayEntry turns into
// degrees.
int OrientationOf(const QScreen& screen) {
  // QScreen gives the orientation only where the platform tracks it (not on X11).
  switch (screen.orientation()) {
    case Qt::PortraitOrientation:
      // Portrait counts as a turn only on a screen that is not built as portrait.
      return screen.nativeOrientation() == Qt::PortraitOrientation ? 0 : 1;
    case Qt::InvertedLandscapeOrientation:
      return 2;
    case Qt::InvertedPortraitOrientation:
      return 3;
    default:
      break;
  }
#if defined(NUVIX_HAVE_XRANDR)
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    // XRandR reports degrees, so 270 becomes 3; zero or a negative result falls through to 0,
    // unrotated.
    const int degrees = XrandrOutputRotation(screen.name().toStdString());
    if (degrees > 0) return degrees / 90;
  }
#endif
  return 0;
}

}  // namespace

QtDisplaySource::QtDisplaySource() = default;
QtDisplaySource::~QtDisplaySource() = default;

void QtDisplaySource::Watch(std::function<void()> changed) {
  changed_ = std::move(changed);
  // Destroying the context object cuts the connections made by an earlier call, so watching again
  // does not double the notifications. An empty callback therefore just stops the watching.
  context_.reset();
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!changed_ || !app) return;
  context_ = std::make_unique<QObject>();
  QObject::connect(app, &QGuiApplication::screenAdded, context_.get(), [this](QScreen* s) {
    // A screen plugged in later needs its own geometry connection, as the loop below covers only
    // those present now.
    WatchScreen(s);
    Post();
  });
  QObject::connect(app, &QGuiApplication::screenRemoved, context_.get(), [this](QScreen*) { Post(); });
  for (QScreen* s : QGuiApplication::screens()) WatchScreen(s);
}

void QtDisplaySource::WatchScreen(QScreen* screen) {
  QObject::connect(screen, &QScreen::geometryChanged, context_.get(), [this](const QRect&) { Post(); });
}

// Gathers a burst of signals into one callback, run once control is back in the event loop. The
// flag is cleared before the callback, so a change arising during it is posted anew.
void QtDisplaySource::Post() {
  if (posted_) return;
  posted_ = true;
  QTimer::singleShot(0, context_.get(), [this] {
    posted_ = false;
    if (changed_) changed_();
  });
}

UiRect QtDisplaySource::VirtualDesktop() const {
  QRect all;
  // Screens left of or above the origin make x or y negative. With no screens the result has zero
  // width and height, which FitDisplayMap answers with an empty map.
  for (QScreen* s : QGuiApplication::screens()) all = all.united(s->geometry());
  return UiRect{all.x(), all.y(), all.width(), all.height()};
}

std::vector<MonitorInfo> QtDisplaySource::Monitors() const {
  std::vector<MonitorInfo> out;
  for (QScreen* s : QGuiApplication::screens()) {
    MonitorInfo m;
    const QRect g = s->geometry();
    m.rect = UiRect{g.x(), g.y(), g.width(), g.height()};
    m.orientation = OrientationOf(*s);
    m.positionX = g.x();
    m.positionY = g.y();
    const qreal ratio = s->devicePixelRatio();
    // Qt's geometry is in device-independent pixels, so the ratio restores the real ones: 1280 at
    // a ratio of 1.5 gives 1920. The rectangle and position stay unscaled.
    m.resolutionW = static_cast<int>(g.width() * ratio);
    m.resolutionH = static_cast<int>(g.height() * ratio);
    m.interfaceName = s->name();
    out.push_back(m);
  }
  return out;
}

void FakeDisplaySource::Add(const MonitorInfo& m) {
  // The first monitor replaces the desktop rectangle instead of being merged with its initial
  // value, so this test has to precede the push_back.
  if (monitors.empty())
    desktop = m.rect;
  else
    UnionRect(&desktop, desktop, m.rect);
  monitors.push_back(m);
}

void AddDisplayEntry(const MonitorInfo& monitor, DisplayList& list) {
  // An unreadable monitor uses up no number, so the numbering has no gaps.
  if (!monitor.readable) return;
  auto e = std::make_unique<DisplayEntry>();
  static constexpr int kDegrees[] = {0, 90, 180, 270};
  e->rotation = monitor.orientation >= 1 && monitor.orientation <= 3 ? kDegrees[monitor.orientation] : 0;
  e->positionX = monitor.positionX;
  e->positionY = monitor.positionY;
  e->resolutionW = monitor.resolutionW;
  e->resolutionH = monitor.resolutionH;
  const std::u16string name = monitor.interfaceName.toStdU16String();
  // A long name is cut one unit short of the array, which keeps the last element for the
  // terminator.
  const size_t n = std::min(name.size(), e->interfaceName.size() - 1);
  std::copy_n(name.begin(), n, e->interfaceName.begin());
  list.count += 1;
  e->number = list.count;
  e->monitor = monitor.rect;
  list.entries.push_back(std::move(e));
}

std::unique_ptr<DisplayList> EnumerateDisplays(const IDisplaySource& source) {
  auto list = std::make_unique<DisplayList>();
  const UiRect v = source.VirtualDesktop();
  list->virtualX = v.x;
  list->virtualY = v.y;
  list->virtualW = v.w;
  list->virtualH = v.h;
  for (const MonitorInfo& m : source.Monitors()) AddDisplayEntry(m, *list);
  return list;
}

// Finds the largest rectangle with the desktop's proportions and centres it in the area. An area
// of 400 by 300 and a desktop of 3840 by 1080 first give a width of 1066; that is too wide, so the
// width becomes 400, the height 112 and the top margin 94.
UiRect FitDisplayMap(const UiRect& area, const DisplayList& list) {
  // No display (a desktop of no width or height): no map.
  if (list.virtualW <= 0 || list.virtualH <= 0 || area.w <= 0 || area.h <= 0)
    return UiRect{area.x, area.y, 0, 0};
  const long long aw = area.w, ah = area.h;
  long long mw = ah * list.virtualW / list.virtualH, mh = ah;
  if (aw < mw) {
    mw = aw;
    mh = aw * list.virtualH / list.virtualW;
  }
  return UiRect{static_cast<int>((aw - mw) / 2 + area.x), static_cast<int>((ah - mh) / 2 + area.y),
                static_cast<int>(mw), static_cast<int>(mh)};
}

UiRect DisplayTile(const DisplayEntry& e, const DisplayList& list, const UiRect& map) {
  if (list.virtualW <= 0 || list.virtualH <= 0) return UiRect{};
  const long long mw = map.w, mh = map.h, vw = list.virtualW, vh = list.virtualH;
  // Subtracting the desktop's origin brings monitors at negative coordinates into the map. On a
  // 400 wide map of a 3840 wide desktop starting at 0, a monitor at x 1920 and 1920 wide starts
  // 200 in and is 200 wide.
  return UiRect{static_cast<int>((e.monitor.x - list.virtualX) * mw / vw + map.x),
                static_cast<int>((e.monitor.y - list.virtualY) * mh / vh + map.y),
                static_cast<int>(e.monitor.w * mw / vw), static_cast<int>(e.monitor.h * mh / vh)};
}

// The shorter side sets the size, shared among the digits: a tile of 200 by 112 gives 93 for
// number 1 and 46 for number 10. A side of 19 or less gives 0.
int DisplayNumberFontSize(const UiRect& tile, int number) {
  const int d = std::min(tile.w - 9, tile.h - 9) - 4;
  if (d <= 6) return 0;
  return (d - 6) / static_cast<int>(std::to_string(number).size());
}

}  // namespace nuvix

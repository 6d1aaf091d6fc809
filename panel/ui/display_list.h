#pragma once
// The PC's displays: where each lies on the virtual desktop, its rotation, current mode and
// video-wall arrangement, read through a DisplaySource (QScreen on the desktop, a fixed
// list in tests and the screenshot mode).
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "panel/ui/ui_rect.h"

class QObject;
class QScreen;

namespace nuvix {

// One monitor as the desktop reports it.
struct MonitorInfo {
  UiRect rect;          // on the virtual desktop
  int orientation = 0;  // 0 to 3: quarter turns
  int positionX = 0, positionY = 0;
  int resolutionW = 0, resolutionH = 0;
  QString interfaceName;  // the output's name
  bool readable = true;   // false: the desktop gave nothing for it
};

class IDisplaySource {
 public:
  virtual ~IDisplaySource() = default;
  virtual UiRect VirtualDesktop() const = 0;
  virtual std::vector<MonitorInfo> Monitors() const = 0;
  // changed runs (on the UI thread) after displays were added, removed or changed.
  virtual void Watch(std::function<void()> changed) { (void)changed; }
};

// The desktop's screens through QScreen; rotation from XRandR when the build has it and
// QScreen reports none.
class QtDisplaySource final : public IDisplaySource {
 public:
  QtDisplaySource();
  ~QtDisplaySource() override;
  UiRect VirtualDesktop() const override;
  std::vector<MonitorInfo> Monitors() const override;
  // QGuiApplication's screen added and removed and each screen's geometry; the signals of
  // one change come as one call.
  void Watch(std::function<void()> changed) override;

 private:
  void WatchScreen(QScreen* screen);
  void Post();
  std::unique_ptr<QObject> context_;
  std::function<void()> changed_;
  bool posted_ = false;
};

class FakeDisplaySource final : public IDisplaySource {
 public:
  UiRect VirtualDesktop() const override { return desktop; }
  std::vector<MonitorInfo> Monitors() const override { return monitors; }
  // Adds a monitor and grows the desktop to the union.
  void Add(const MonitorInfo& m);
  void Watch(std::function<void()> changed) override { this->changed = std::move(changed); }
  // Tells the watcher, as the desktop does after a change.
  void Changed() {
    if (changed) changed();
  }
  std::function<void()> changed;
  UiRect desktop;
  std::vector<MonitorInfo> monitors;
};

struct DisplayEntry {
  bool selected = false;
  UiRect tile;     // on the map, main-window pixels
  UiRect monitor;  // on the virtual desktop
  int rotation = 0;
  int number = 0;  // 1-based, in enumeration order
  int wallCount = 1, wallRows = 1, wallCols = 1;
  int positionX = 0, positionY = 0;
  int resolutionW = 0, resolutionH = 0;
  std::array<char16_t, 128> interfaceName{};
};

struct DisplayList {
  int virtualX = 0, virtualY = 0, virtualW = 0, virtualH = 0;
  int count = 0;
  // In enumeration order; addresses stay put while the list lives.
  std::vector<std::unique_ptr<DisplayEntry>> entries;
};

// A new list from the source, monitors in order; unreadable ones are skipped.
std::unique_ptr<DisplayList> EnumerateDisplays(const IDisplaySource& source);
void AddDisplayEntry(const MonitorInfo& monitor, DisplayList& list);

// The largest rectangle of the desktop's aspect ratio inside area, centred; empty when the
// desktop has no width or height.
UiRect FitDisplayMap(const UiRect& area, const DisplayList& list);
// The tile of a monitor on the map (integer arithmetic, multiplication first).
UiRect DisplayTile(const DisplayEntry& e, const DisplayList& list, const UiRect& map);

// The pixel size of a tile's number: the inner disc's diameter over the number of digits;
// 0 when the tile is too small to hold one.
int DisplayNumberFontSize(const UiRect& tile, int number);

}  // namespace nuvix

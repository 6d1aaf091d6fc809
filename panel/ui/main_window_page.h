#pragma once
// One page of the main window: what it paints over the page area, its own widgets and what
// it does with their clicks and with the selected device. The window keeps the surfaces,
// the tabs, the slide between pages and the service client; a page reaches them through
// the host it is given (page_host.h).
#include <cstdint>

#include "panel/ui/page_host.h"

class QPainter;

namespace nuvix {

class MainWindowPage {
 public:
  explicit MainWindowPage(PageHost& host) : host_(host) {}
  virtual ~MainWindowPage() = default;
  MainWindowPage(const MainWindowPage&) = delete;
  MainWindowPage& operator=(const MainWindowPage&) = delete;

  // Paints the page over its background, before its widgets draw themselves.
  virtual void Paint(QPainter& p) = 0;
  // Paints what stands over the page's widgets once they are drawn.
  virtual void PaintOverWidgets() {}
  // A click of a widget: true when the widget was one of the page's.
  virtual bool OnCommand(uintptr_t) { return false; }

 protected:
  // The host's selected device, whether one is loaded, and the service client (nullptr
  // for none).
  CDeviceModel& model() const { return host_.deviceModel(); }
  bool loaded() const;
  SdkClient* client() const { return host_.client(); }

  PageHost& host_;
};

}  // namespace nuvix

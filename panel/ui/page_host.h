#pragma once
// What a page of the main window reaches of the window, given to each page when it is
// made: the layout and the surfaces it paints on, the widget registry, the status line,
// the dialogs and the modal child, the timers, the selected device and the service client,
// and the few window moves a page's run asks for. The window (main_window.h) is the one
// host; a page includes this and never the window.
#include <QImage>

#include <cstdint>
#include <vector>

#include "panel/ui/main_layout.h"
#include "panel/ui/ui_rect.h"

class QDialog;
class QWidget;

namespace nuvix {

class CDeviceModel;
class CPngButton;
class CPngTextBox;
class IDialogs;
class IDisplaySource;
class PanelTimers;
class SdkClient;
class TextMeasurer;
class WidgetOwner;

// The off-screen images, all of the client size (premultiplied ARGB32).
struct PanelSurfaces {
  QImage baseOffline;           // background while the service is not connected
  QImage baseOnline;            // background while it is
  QImage* baseInUse = nullptr;  // one of the two
  QImage compose;               // what the window shows
  QImage previewBackground;     // the General page's preview box without dots
  QImage indicatorBackground;   // compose without the tab indicator
  QImage pageSnapshot;          // compose without an open drop list
  QImage diagnosisBase;         // background of the Diagnosis page
};

// Rectangles that follow the selected device: the General page's preview and the
// Diagnosis page's exclusion field.
struct PreviewGeometry {
  UiRect preview, previewField, fpsText, exclusionPreview, exclusionField;
};

// Status line kinds.
enum StatusKind : int { kStatusClear = 0, kStatusInfo = 1, kStatusWarning = 2, kStatusError = 3 };

class PageHost {
 public:
  virtual ~PageHost() = default;

  // Layout and painting. The pages' widgets report to widgetOwner and measure with its
  // measurer; Keep puts a new widget of a page (-1: of every page) or of a Diagnosis
  // sub-page where the mouse reaches it and the page shows it.
  virtual const MainLayout& layout() const = 0;
  virtual WidgetOwner& widgetOwner() = 0;
  virtual const TextMeasurer& Measurer() const = 0;
  virtual void KeepButton(CPngButton* button, int page, int subPage = -1) = 0;
  virtual void KeepTextBox(CPngTextBox* box, int page, int subPage = -1) = 0;
  virtual const PanelSurfaces& surfaces() const = 0;
  virtual QImage& compose() = 0;
  virtual const PreviewGeometry& previewGeometry() const = 0;
  virtual void PaintPage(int page) = 0;
  virtual void PresentLayeredWindow() = 0;
  virtual void RepaintButton(const CPngButton& button) = 0;
  // The device list drawn again over a page that repainted under it, when it is open.
  virtual void RepaintOpenDeviceList() = 0;
  // The bottom bar's Apply (nullptr before the widgets are made), and whether the Advanced
  // page's protocol values wait for it.
  virtual CPngButton* applyButton() = 0;
  virtual bool protocolChanged() const = 0;

  // Which page shows (and which the slide goes to), and whether the window is built.
  virtual int currentPage() const = 0;
  virtual int currentSubPage() const = 0;
  virtual int targetPage() const = 0;
  virtual bool built() const = 0;

  // The status line, the desktop's dialogs, the parent of a page's dialogs, and the one
  // modal child at a time (its result).
  virtual void ShowStatus(int kind, uint32_t textId, bool sticky) = 0;
  virtual IDialogs& dialogs() = 0;
  virtual QWidget* view() const = 0;
  virtual int RunModalChild(QDialog& dialog) = 0;
  virtual PanelTimers& timers() = 0;
  virtual IDisplaySource& displaySource() = 0;

  // The selected device, the service client (nullptr for none) and whether it is connected.
  virtual CDeviceModel& deviceModel() = 0;
  virtual SdkClient* client() const = 0;
  virtual bool serviceConnected() const = 0;
  // Every output of a device off, held by the panel (false when its settings cannot be
  // read or written); Recover gives them back. Forget drops what the mouse emulation
  // keeps of a device.
  virtual bool SwitchOutputsOff(uint32_t id) = 0;
  virtual void RecoverDevices(const std::vector<uint32_t>& ids) = 0;
  virtual void ForgetEmulationCache(uint32_t deviceId) = 0;

  // The window moves of a page's run: shown again, hidden while a calibration runs, slid
  // to a page, and locked to a Diagnosis sub-page while its wizard or recording runs.
  virtual void ShowPanel() = 0;
  virtual void HideForCalibration() = 0;
  virtual void SlideToPage(int page) = 0;
  virtual void LockForDiagnosisTask(bool lock, int subPage) = 0;
};

}  // namespace nuvix

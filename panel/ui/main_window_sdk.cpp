// The service's events: the connection, devices plugged and removed, device states and the
// device the user picks.
#include <algorithm>
#include <array>
#include <cstring>

#include <QDialog>
#include <QWidget>

#include "panel/ui/calibration_window.h"
#include "panel/ui/main_window.h"

namespace nuvix {

namespace {

constexpr int kDeviceListMax = 100;
constexpr int kServiceWaitMs = 3000;
// The capacity badge's disabled image: the points glyph on the off plate, or the bare plate
// when its number stands on it.
constexpr int kBadgeLockedGlyphImage = 431;
constexpr int kBadgeLockedPlateImage = 437;

std::array<uint8_t, kDropListNameBytes> SerialName(const DeviceInfo& info) {
  std::array<uint8_t, kDropListNameBytes> name{};
  std::memcpy(name.data(), info.serialNumber, name.size());
  return name;
}

}  // namespace

void PanelMainWindow::StartSdkEvents(std::function<void()> wake) {
  StopSdkEvents();
  sdkEvents_ = std::make_unique<SdkEventQueue>(std::move(wake));
  if (!client_) return;
  client_->SetEventSink(sdkEvents_.get());
  // A connection the library made before the sink was set was told to nobody.
  ServiceInfo info{};
  if (!connected_ && client_->GetServiceInfo(&info) == kSdkOk) sdkEvents_->OnConnectState(1);
}

int PanelMainWindow::DrainSdkEvents() {
  if (!sdkEvents_) return 0;
  return sdkEvents_->Drain([this](SdkEvent& e) { HandleSdkEvent(e); });
}

void PanelMainWindow::StopSdkEvents() {
  // The client waits for a callback in flight; after that nothing reaches the queue.
  if (client_) client_->SetEventSink(nullptr);
  if (sdkEvents_) sdkEvents_->Cut();
}

void PanelMainWindow::HandleSdkEvent(SdkEvent& event) {
  if (auto* c = std::get_if<SdkConnectEvent>(&event)) {
    OnConnectStateChanged((c->connected & 0xFF) != 0);
  } else if (auto* p = std::get_if<SdkPluginEvent>(&event)) {
    OnDevicePluginChanged((p->plugged & 0xFF) != 0, p->info);
  } else if (auto* s = std::get_if<SdkStateEvent>(&event)) {
    OnDeviceStateChanged(s->state);
  } else if (auto* f = std::get_if<SdkFrameEvent>(&event)) {
    const TouchPointFrame frame = f->View();
    OnTouchFrame(frame);
    if (hooks_.touchFrame) hooks_.touchFrame(frame);
  }
}

void PanelMainWindow::OnConnectStateChanged(bool connected) {
  if (!built_) return;
  WindowWidgets& w = widgets_;
  // A new connection may come from a restarted service: what the emulation kept is stale.
  ForgetEmulationCache(SDK_ALL_DEVICES);
  if (connected) {
    // The library tells each change once; a second one is the start's own look (StartSdkEvents).
    if (connected_) return;
    connected_ = true;
    ShowStatus(kStatusInfo, 133, false);
    if (currentPage_ != kPageDiagnosis) currentSubPage_ = 0;
    timers_->Stop(kTimerServiceWait);
    timers_->Stop(kTimerTabSlide);
    SetServiceConnected(true);
    FillDeviceList();
    if (hooks_.runQueuedActions) hooks_.runQueuedActions();
    return;
  }
  if (!connected_) {
    if (hooks_.runQueuedActions) hooks_.runQueuedActions();
    return;
  }
  connected_ = false;
  // Clearing the list reports no selection, which unloads the model.
  if (w.deviceList) w.deviceList->Clear();
  SetServiceConnected(false);
  if (currentPage_ == kPageDiagnosis) {
    SelectDiagnosisSubPage(2);
  } else {
    currentSubPage_ = 2;
    timers_->Start(kTimerServiceWait, kServiceWaitMs);
  }
  if (hooks_.runQueuedActions) hooks_.runQueuedActions();
}

void PanelMainWindow::FillDeviceList() {
  CPngDropList* list = widgets_.deviceList.get();
  if (!list) return;
  list->Clear();
  if (!client_) return;
  std::vector<DeviceInfo> devices(kDeviceListMax);
  int count = kDeviceListMax;
  if (client_->GetDeviceList(devices.data(), &count) != kSdkOk) return;
  count = std::clamp(count, 0, kDeviceListMax);
  for (int i = 0; i < count; ++i)
    list->AddItem(devices[static_cast<size_t>(i)].deviceId, SerialName(devices[static_cast<size_t>(i)]),
                  i == count - 1);
}

void PanelMainWindow::OnDevicePluginChanged(bool plugged, const DeviceInfo& info) {
  if (!built_) return;
  CPngDropList* list = widgets_.deviceList.get();
  ForgetEmulationCache(info.deviceId);
  general_.ClearDots();
  diagnosis_.DropNewExclusionRects();
  if (list && list->state() == kDropListOpen) list->Close();
  if (plugged) {
    ShowStatus(kStatusInfo, 138, false);
    if (list) list->AddItem(info.deviceId, SerialName(info), true);
    return;
  }
  const uint32_t id = info.deviceId;
  if (diagnosis_.Recording(id)) diagnosis_.FinishDiagnosisRecord();
  if (diagnosis_.exclusionRunning() && diagnosis_.exclusionDevice() == id) diagnosis_.StopExclusionWizard();
  if (Loaded() && deviceModel_.deviceId == id) {
    if (timers_->IsRunning(kTimerTouchDots)) {
      timers_->Stop(kTimerTouchDots);
      general_.ClearDots();
    }
  }
  if (widgets_.apply->enabled) RevertSettings();
  if (list) {
    int index = -1;
    for (int i = 0; i < list->Count(); ++i)
      if (list->Item(i)->deviceId == id) index = i;
    const bool wasSelected = index >= 0 && list->selected() == list->Item(index);
    list->RemoveItem(id);
    if (wasSelected) {
      // The neighbour before it, or after it when it was first; with none left the list
      // selects nothing, so the freed device is no longer the loaded one.
      const int next = index > 0 ? index - 1 : 0;
      list->Select(list->Count() > 0 ? list->Item(next) : nullptr);
    }
  }
  ShowStatus(kStatusInfo, 139, false);
}

void PanelMainWindow::OnDeviceStateChanged(const DeviceState& state) {
  ForgetEmulationCache(state.deviceId);
  if (!built_) return;
  // The recording follows its own device, selected or not.
  if (state.runState != kRunStateRunning && diagnosis_.Recording(state.deviceId))
    diagnosis_.FinishDiagnosisRecord();
  // Identifiers start at 0: a model that was never loaded has none.
  if (state.deviceId != deviceModel_.deviceId || (deviceModel_.deviceId == 0 && !Loaded())) return;
  if (Loaded()) {
    ShowDeviceStateText(state);
    if (state.runState != kRunStateRunning && diagnosis_.exclusionRunning()) diagnosis_.StopExclusionWizard();
  }
  if (client_) {
    DeviceInfo info{};
    info.deviceId = state.deviceId;
    if (client_->GetDeviceInfo(&info) == kSdkOk) deviceModel_.info = info;
  }
  SendWidgetMessage(WM_DEVICE_MODEL_CHANGED, 0, 0);
  if (widgets_.deviceList) widgets_.deviceList->RenameItem(state.deviceId, SerialName(deviceModel_.info));
}

void PanelMainWindow::OnDeviceSelected(DropListItem* item) {
  if (!built_) return;
  WindowWidgets& w = widgets_;
  if (item) {
    if (!Loaded() || item->deviceId != deviceModel_.deviceId) {
      // The wizard's areas live in the selected model: it ends on its own device first.
      diagnosis_.StopExclusionWizard();
      if (timers_->IsRunning(kTimerTouchDots)) timers_->Stop(kTimerTouchDots);
      bool load = true;
      if (w.apply->enabled) {
        const int answer = dialogs().MessageBox(LoadLangText(201), LoadLangText(202), BoxIcon::kWarning,
                                                BoxButtons::kYesNoCancel);
        if (answer == kAnswerYes) {
          ApplySettings();
        } else if (answer == kAnswerNo) {
          RevertSettings();
        } else {
          load = false;
          // Back to the loaded device, which is loaded already: no reload.
          if (Loaded() && w.deviceList) w.deviceList->SelectById(deviceModel_.deviceId);
        }
      }
      if (load) deviceModel_.LoadDevice(item->deviceId);
    }
  } else {
    diagnosis_.StopExclusionWizard();
    if (w.apply->enabled) RevertSettings();
    if (Loaded()) {
      deviceModel_.Deselect();
      SendWidgetMessage(WM_DEVICE_MODEL_CHANGED, 0, 0);
    }
  }
  UpdateCapacityBadge();
}

void PanelMainWindow::UpdateCapacityBadge() {
  CPngSwitchButton& badge = *widgets_.switches[kSwitchMaxPoints];
  if (!Loaded()) {
    SetButtonBadge(badge, -1);
  } else if (deviceModel_.info.maxTouches < 100) {
    SetButtonBadge(badge, deviceModel_.info.maxTouches);
  }
  // Locked with a number on it (a running wizard or recording), the badge shows a plain
  // plate; without one, the points glyph tells what the control is.
  LoadPngResource(badge.showBadge ? kBadgeLockedPlateImage : kBadgeLockedGlyphImage, &badge.imageDisabled);
  if (badge.state == kButtonDisabled) badge.currentImage = badge.imageDisabled;
  RepaintButton(badge);
}

}  // namespace nuvix

namespace nuvix {

void PanelMainWindow::BeginServiceWait() {
  currentSubPage_ = 2;
  timers_->Start(kTimerServiceWait, kServiceWaitMs);
}

bool PanelMainWindow::OnKeyDown(int key) {
  if (key != kKeyEsc && key != kKeyF4) return false;
  if (calibration_.calibrating()) {
    calibration_.OnCalibrationKey(key);
  } else {
    HideOrEnd();
  }
  return true;
}

void PanelMainWindow::HideOrEnd() {
  if (noTray_)
    Cancel();
  else
    HideToTray();
}

void PanelMainWindow::Cancel() {
  quitting_ = true;
  if (modalChild_) modalChild_->reject();
  diagnosis_.CancelDiagnosisRecord(false);
  if (onClose_) onClose_();
}

// Hidden, the panel asks the service for no touch frames.
void PanelMainWindow::HideToTray() {
  if (client_) client_->SetClientSettings(PanelClientInfo(false));
  if (timers_->IsRunning(kTimerTouchDots)) timers_->Stop(kTimerTouchDots);
  if (built_) SetPageWidgetsVisible(currentPage_, false);
  if (view_) view_->hide();
  hidden_ = true;
}

// While the calibration runs the panel stays hidden and the frames keep coming; it is
// only brought forward.
void PanelMainWindow::ShowPanel() {
  if (!calibration_.calibrating()) {
    if (client_) client_->SetClientSettings(PanelClientInfo(true));
    if (built_) {
      SetPageWidgetsVisible(currentPage_, true);
      PaintPage(currentPage_);
    }
    hidden_ = false;
    if (view_) view_->show();
  }
  if (view_) {
    view_->raise();
    view_->activateWindow();
  }
}

}  // namespace nuvix

// The request worker of a CTouchDevice: one slow write to the frame (HardwareData or a
// configuration image) over a link of its own while the device thread is stopped, the
// reply to the requesting SDK client, and the restart of the device.
#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "common/clock.h"
#include "common/config_image.h"
#include "common/le_bytes.h"
#include "platform/timing.h"
#include "service/base/service_log.h"
#include "service/device/hardware_data_check.h"
#include "service/device/touch_device.h"
#include "service/sdk/sdk_send_pool.h"

namespace nuvix {

namespace {

constexpr char16_t kEditorName[] = u"RodavU7_VOD";

// Appends ASCII text made from a literal format.
void AppendFormatted(std::u16string& text, const char* format, int code, const char* name)
    __attribute__((format(printf, 2, 0)));
// The format must take one int and then one string. Text beyond 159 characters is cut off.
void AppendFormatted(std::u16string& text, const char* format, int code, const char* name) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, code, name);
  // The step through uint8_t keeps a byte such as 0xE9 at 0x00E9; a signed char would widen to
  // 0xFFE9.
  for (const char* p = buffer; *p != 0; ++p) text.push_back(char16_t(uint8_t(*p)));
}

void AppendAscii(std::u16string& text, const char* literal) {
  for (const char* p = literal; *p != 0; ++p) text.push_back(char16_t(uint8_t(*p)));
}

}  // namespace

void CTouchDevice::StopRequestWorker() {
  if (!workerThread.joinable()) return;
  // The worker cannot join itself, so a call from its own thread returns with nothing changed.
  if (workerThread.get_id() == std::this_thread::get_id()) return;
  // Set before the event, so that a worker woken from its wait already sees it and does not start
  // the device again. A write in progress is not cut short: the join waits for it.
  workerStopping = true;
  if (workerEvent) workerEvent->Set();
  workerThread.join();
  workerEvent.reset();
  workerStopping = false;
}

bool CTouchDevice::StartRequestWorker() {
  // Assigning to a std::thread that is still joinable ends the process, so the previous worker is
  // joined first; the event cuts its wait short.
  if (workerThread.joinable()) {
    if (workerEvent) workerEvent->Set();
    workerThread.join();
  }
  workerEvent.reset();
  // Only a timed wait needs the event: 0 restarts the device at once and -1 does not restart it.
  if (workerWait != 0 && workerWait != -1) workerEvent = std::make_unique<AutoResetEvent>(false);
  workerStopping = false;
  workerThread = std::thread([this] { RequestWorker(); });
  return true;
}

void CTouchDevice::RequestWorker() {
  const uint8_t command = workerCommand;
  if (command == kNoWorkerCommand) return;
  // The stated length is limited to the bytes really stored: with 300 stored, 500 becomes 300 and
  // -5 becomes 0.
  const size_t length =
      size_t(std::max<int32_t>(0, std::min<int32_t>(workerDataLength, int32_t(workerData.size()))));
  const std::span<const uint8_t> data(workerData.data(), length);
  const bool hardware = command == kWorkerWriteHardwareData && length > 0;
  const bool image = command == kWorkerWriteConfigImage && length >= kConfigImageSize;

  // An unknown command or too little data writes nothing and sends no reply, but still reaches the
  // restart step below.
  if (hardware || image) {
    // The serial is device data: it goes into the text as characters, never as format.
    std::u16string text = u"PID:";
    {
      std::lock_guard lock(dataMutex);
      for (uint8_t b : serialNumber) text.push_back(char16_t(b));
    }
    // The reply buffer is obtained before the link is opened, so when there is none the frame is
    // left untouched and the failure is only logged.
    SdkSendNode* node = service != nullptr ? service->CreateSdkSendBuffer(kWorkerReplyLength) : nullptr;
    if (node == nullptr) {
      AppendAscii(text, hardware ? "    Set Hardware Data Failed(CreateSdkSendBuffer Failed)!"
                                 : "    Set Device Config Failed(CreateSdkSendBuffer Failed)!");
    } else {
      node->target = kSdkSendOneClient;
      node->slot = workerSlot;
      node->tag = workerTag;
      uint32_t status = WorkerStatus::Ok;
      CDeviceLink link(service->Backend());
      if (link.Open(interfacePath) != 0) {
        status = WorkerStatus::OpenFailed;
        AppendFormatted(text,
                        hardware ? "     Set Hardware Data Failed(Open Device Failed %d:%s)"
                                 : "     Set Device Config Failed(Open Device Failed %d:%s)",
                        int(DE_DEV_NOT_OPENED), std::string(DeviceErrorNameUtf8(DE_DEV_NOT_OPENED)).c_str());
      } else if (hardware) {
        if (!HardwareDataFits(data)) {
          status = WorkerStatus::ParseFailed;
          AppendAscii(text, "    Set Hardware Data Failed(Parse Hardware Data Failed)!");
        } else if (const DeviceError e = SetDeviceHardwareData(link, data.data(), uint32_t(data.size()));
                   e != DE_OK) {
          status = WorkerStatus::WriteFailed;
          AppendFormatted(text, "    Set Hardware Data Failed(SetDeviceHardwareData Failed %d:%s)", int(e),
                          std::string(DeviceErrorNameUtf8(e)).c_str());
        } else {
          AppendAscii(text, "    Set Hardware Data Succeed!");
          // The next start identifies the frame again and loads the new HardwareData.
          DeviceStateCode ready = DeviceStateCode::Ready;
          // Only Ready is set back to Known, the state from which StartThread begins with
          // identification; the exchange leaves a different state as it is.
          deviceState.compare_exchange_strong(ready, DeviceStateCode::Known);
        }
        // Runs after a parse or write failure too, since the link is open in each of these cases.
        link.SwitchModeAndClose(255);
      } else {
        HardwareDevConfig record;
        if (DecodeConfigImage(data, record) != ConfigImageError::None) {
          status = WorkerStatus::ParseFailed;
          AppendAscii(text, "    Parse Device Config Failed!");
        } else {
          // The editor name and time that came with the image are replaced, so the written record
          // carries the time of this write.
          record.SetEditorName(kEditorName);
          record.Time = GetLocalDateTime(&record.Date);
          KeepRawTail(record);
          if (const DeviceError e = SetDeviceHardwareConfig(link, record); e != DE_OK) {
            status = WorkerStatus::WriteFailed;
            AppendFormatted(text, "    Set HID Config Failed(SetDeviceHardwareConfig Failed %d:%s)", int(e),
                            std::string(DeviceErrorNameUtf8(e)).c_str());
          } else {
            AppendAscii(text, "    Set HID Config Succeed!");
          }
        }
      }
      link.Close();
      uint8_t* m = node->Message();
      // Reply layout: the code at byte 0, the command at 1, the status at 2 to 5 and zero at 6 to
      // 9.
      m[0] = kWorkerReplyCode;
      m[1] = command;
      StoreU32(m + 2, status);
      StoreU32(m + 6, 0);
      service->QueueSdkSend(node);
    }
    LogWrite(true, text);
  }

  // -1 ends here with the device still stopped, 0 goes straight on to the restart, and another
  // value is a wait in milliseconds that StopRequestWorker can end early.
  const int32_t wait = workerWait;
  if (wait == -1) {
    workerCommand = kNoWorkerCommand;
    return;
  }
  if (wait != 0 && workerEvent) workerEvent->Wait(timing::Ms(uint32_t(wait)));
  // Cleared before the restart because StartThread refuses to run while a worker command is set.
  workerCommand = kNoWorkerCommand;
  if (!workerStopping) StartThread();
}

}  // namespace nuvix

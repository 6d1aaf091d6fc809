// SDK requests from clients into the service's command handler, over fake devices (records
// of a service whose threads do not run: configured, without configuration, never
// announced). Every reply must be a whole message whose length field matches, and the
// devices' configuration counts may never leave their tables.
//
// Input: records of [client byte, u16 length, that many bytes]; bit 0 of the client byte
// picks one of two clients, the other bits a command code that replaces byte 1 when the
// message is long enough (so that every command is reached often).
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "common/le_bytes.h"
#include "common/sdk_messages.h"
#include "common/sdk_transfer.h"
#include "platform/sim/sim_backend.h"
#include "service/device/touch_device.h"
#include "service/runtime/touch_service.h"

namespace {

using namespace nuvix;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The commands the selector bits pick from.
constexpr uint8_t kCommands[] = {1,  2,  3,  4,  5,  6,  7,  8, 20, 22,  24, 25, 26, 27, 28, 29, 30, 35, 36,
                                 37, 40, 41, 42, 70, 75, 76, 9, 0,  255, 21, 23, 31, 39, 43, 55, 84, 100};

struct World {
  std::string dir;
  std::unique_ptr<DeviceBackend> backend;
  std::unique_ptr<CTouchService> service;
  CSdkClient clients[2];
  CTouchDevice* devices[3] = {};

  World() {
    char tmpl[] = "/tmp/nuvix-sdkfuzz-XXXXXX";
    Check(mkdtemp(tmpl) != nullptr);
    dir = tmpl;
    setenv("NUVIX_COMMON_DOCUMENTS", dir.c_str(), 1);
    backend = MakeSimDeviceBackend(dir + "/sim");
    service = std::make_unique<CTouchService>(*backend, false);
    Check(service->Start());
    const char16_t* paths[] = {u"\\\\?\\usb#vid_e1f0&pid_c020&mi_01#8&a&0&1#{x}",
                               u"\\\\?\\usb#vid_e1f0&pid_c020&mi_01#8&b&0&1#{x}",
                               u"\\\\?\\usb#vid_e1f0&pid_c020&mi_01#8&c&0&1#{x}"};
    for (int i = 0; i < 3; ++i) {
      devices[i] = service->AddDevice(paths[i]);
      Check(devices[i] != nullptr);
      // Never started: a start is refused as while a worker write is pending, and the
      // worker commands answer busy, so no thread runs.
      devices[i]->StopThread();
    }
    for (int i = 0; i < 2; ++i) {
      clients[i].slot = uint8_t(i + 1);
      SdkTransferHooks hooks;
      hooks.now = [] { return uint64_t(1); };
      hooks.send = [](std::span<const uint8_t>) {};
      hooks.deliver = [](uint8_t, std::span<const uint8_t>) {};
      clients[i].transfers = std::make_unique<SdkTransferEngine>(clients[i].slot, SdkTransferLimits{}, hooks);
    }
  }

  void Reset() {
    for (int i = 0; i < 3; ++i) {
      CTouchDevice& d = *devices[i];
      d.workerCommand = kWorkerWriteHardwareData;
      d.ReleaseOwner();
      d.recording = false;
      d.deviceState = i == 2 ? DeviceStateCode::New : DeviceStateCode::Ready;
      HardwareDevConfig c;
      c.CalRectCount = uint8_t(i == 1 ? 32 : 2);
      c.TouchRectCount = 1;
      if (i == 2) {
        d.SetWorkingConfig(std::nullopt);
        d.SetAppliedConfig(std::nullopt);
      } else {
        d.SetWorkingConfig(c);
        d.SetAppliedConfig(c);
      }
    }
  }
};

World* g_world = nullptr;

World& TheWorld() {
  if (g_world == nullptr) {
    g_world = new World();  // lives for the whole run; its folder goes at exit
    std::atexit([] { std::filesystem::remove_all(g_world->dir); });
  }
  return *g_world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = TheWorld();
  w.Reset();
  size_t at = 0;
  std::vector<uint8_t> message;
  while (at + 3 <= size) {
    const uint8_t control = data[at];
    size_t n = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
    at += 3;
    n = std::min(n, size - at);
    message.assign(data + at, data + at + n);
    at += n;
    if (message.size() >= 2) message[1] = kCommands[(control >> 1) % std::size(kCommands)];
    // Mostly well-formed headers, so the commands themselves are reached.
    if (message.size() >= 10 && (control & 0x80) == 0) {
      message[0] = SDK_MSG_REQUEST;
      StoreU32(&message[6], uint32_t(message.size() - 10));
    }
    CSdkClient& client = w.clients[control & 1];
    if (auto reply = w.service->RunSdkRequest(client, 7, message)) {
      Check(reply->size() >= 10);
      Check(LoadU32(&(*reply)[6]) == reply->size() - 10);
      Check((*reply)[1] == message[1]);
    }
    w.service->HandleSdkCommand(client, 7, message);
    for (CTouchDevice* d : w.devices) {
      if (const std::optional<HardwareDevConfig> working = d->WorkingConfig()) {
        Check(working->CalRectCount <= 32 && working->TouchRectCount <= 32);
      }
    }
  }
  return 0;
}

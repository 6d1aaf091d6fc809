// Misuse a program may make of the exports, through libTouchLinkV7.so against a scripted
// service: freeing the handle from inside a callback, and file uploads too large to send.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sdk/include/TouchLinkV7.h"
#include "sdk/tests/scripted_service.h"
#include "tools/testsupport/wait_until.h"

namespace {

using namespace std::chrono_literals;
using touchlink_test::Bytes;
using touchlink_test::Loopback;
using touchlink_test::ReplyMessage;
using touchlink_test::Request;
using touchlink_test::ScriptedService;

// True once a UDP socket can take the port on the loopback again: the library's socket on
// it is closed.
bool PortFree(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return bound;
}

// What the connect-state callback saw when it freed its own handle.
struct FreeInCallback {
  SdkUser* handle = nullptr;  // the program's handle variable
  int freeOn = -1;            // free on this connected value
  std::atomic<bool> done{false};
  SdkUser* after = reinterpret_cast<SdkUser*>(1);  // the variable after FreeSdkUser
  int stateResult = -1;                            // GetDeviceState on a copy of the handle, after the free
  int callbackResult = -1;                         // SetOnConnectStateChangePro on that copy
};
FreeInCallback g_free;

void FreeOnConnectChange(int connected, uint32_t) {
  if (connected != g_free.freeOn || g_free.done) return;
  SdkUser* copy = g_free.handle;
  FreeSdkUser(&g_free.handle);
  g_free.after = g_free.handle;
  DeviceState state{};
  g_free.stateResult = GetDeviceState(&state, copy);
  g_free.callbackResult = SetOnConnectStateChangePro(FreeOnConnectChange, 0, copy);
  g_free.done = true;
}

TEST(ExportFaults, FreeingTheHandleFromItsOwnCallbackFreesItOnceTheCallbackReturns) {
  // On the connect and on the disconnect that the service's stop brings.
  for (const int freeOn : {1, 0}) {
    SCOPED_TRACE(freeOn == 1 ? "freed on connect" : "freed on disconnect");
    ScriptedService service;
    g_free.handle = nullptr;
    g_free.freeOn = freeOn;
    g_free.done = false;
    ASSERT_EQ(InitSdkUser(Loopback(), service.Port(), nullptr, &g_free.handle), 0);
    ASSERT_EQ(SetOnConnectStateChangePro(FreeOnConnectChange, 0, g_free.handle), 0);
    ASSERT_TRUE(service.WaitFor([](const Bytes& d) { return d.size() == 136 && d[0] == 5; }));
    const uint16_t clientPort = service.ClientPort();
    if (freeOn == 0) {
      // Once accepted, the service stops: the library sees the accept, then the stop.
      ASSERT_TRUE(nuvix::test::WaitUntil([&] { return service.Slot() != 0; }));
      service.Send(Bytes{6, 1});
    }
    ASSERT_TRUE(nuvix::test::WaitUntil([] { return g_free.done.load(); }));
    EXPECT_EQ(g_free.after, nullptr);
    EXPECT_EQ(g_free.stateResult, SDK_ERR_INVALID_HANDLE);
    EXPECT_EQ(g_free.callbackResult, SDK_ERR_INVALID_HANDLE);
    if (freeOn == 1) {
      // Freed while connected: the goodbye goes out once the callback has returned.
      const uint8_t slot = service.Slot();
      EXPECT_TRUE(service.WaitFor([slot](const Bytes& d) { return d == Bytes{6, 0, slot}; }));
    }
    // Stopped and deleted: its socket is closed.
    EXPECT_TRUE(nuvix::test::WaitUntil([&] { return PortFree(clientPort); }));
  }
}

// Memory that faults on every access: an upload that read any of its bytes would crash.
class Unreadable {
 public:
  explicit Unreadable(size_t bytes) : bytes_(bytes) {
    data_ = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  }
  ~Unreadable() {
    if (data_ != MAP_FAILED) ::munmap(data_, bytes_);
  }
  const void* Data() const { return data_ == MAP_FAILED ? nullptr : data_; }

 private:
  size_t bytes_;
  void* data_;
};

std::mutex g_mutex;
std::condition_variable g_cv;
int g_connected = 0;

void OnConnect(int connected, uint32_t) {
  std::lock_guard lock(g_mutex);
  g_connected = connected;
  g_cv.notify_all();
}

TEST(ExportFaults, UploadsAboveTheLargestMessageAreRefusedBeforeAnyByteIsRead) {
  constexpr uint32_t kLargest = 255 * 8177 - 18;  // 2,085,117
  ScriptedService service;
  std::atomic<int> uploads{0};
  service.SetHandler([&](const Request& r) -> std::optional<Bytes> {
    if (r.command == 57 || r.command == 58) {
      ++uploads;
      const bool whole = r.data.size() >= 8 && r.data.size() == 8 + size_t(nuvix::LoadU32(&r.data[4]));
      Bytes reply(10, 0);  // the file reply without data
      reply[0] = r.command == 57 ? 0x39 : 0x3A;
      reply[1] = r.command;
      reply[2] = whole ? 0 : 20;
      return reply;
    }
    return ReplyMessage(r.command, 0, Bytes(8, 0));
  });
  SdkUser* user = nullptr;
  g_connected = 0;
  ASSERT_EQ(InitSdkUser(Loopback(), service.Port(), nullptr, &user), 0);
  SetOnConnectStateChangePro(OnConnect, 0, user);
  {
    std::unique_lock lock(g_mutex);
    ASSERT_TRUE(g_cv.wait_for(lock, 5s, [] { return g_connected == 1; }));
  }

  Unreadable unreadable(size_t(kLargest) + 1);
  ASSERT_NE(unreadable.Data(), nullptr);
  const uint8_t small[16] = {};
  using Upload = int (*)(uint32_t, const void*, uint32_t, SdkUser*);
  for (const Upload upload : {Upload(SetDeviceTouchSystemFile), Upload(SetDeviceScanPatternFile)}) {
    EXPECT_EQ(upload(1, unreadable.Data(), kLargest + 1, user), SDK_ERR_SEND);
    EXPECT_EQ(upload(1, small, 0xFFFFFFFFu, user), SDK_ERR_SEND);
  }
  // Nothing reached the service: the next request is the first it sees.
  DeviceState state{};
  EXPECT_EQ(GetDeviceState(&state, user), 0);
  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, 3);
  EXPECT_FALSE(service.WaitFor([](const Bytes& d) { return d.size() == 5 && d[0] == 1; }, 0, 0));

  // The largest file goes whole, in 255 fragments; an empty one goes as before.
  std::vector<uint8_t> file(kLargest);
  for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i * 13);
  const size_t from = service.ReceivedCount();
  EXPECT_EQ(SetDeviceTouchSystemFile(1, file.data(), kLargest, user), 0);
  const auto announce = service.WaitFor([](const Bytes& d) { return d.size() == 5 && d[0] == 1; }, from);
  ASSERT_TRUE(announce);
  EXPECT_EQ((*announce)[4], 255);
  EXPECT_EQ(SetDeviceScanPatternFile(2, nullptr, 0, user), 0);
  EXPECT_EQ(uploads.load(), 2);
  const auto last = service.Requests().back();
  EXPECT_EQ(last.command, 58);
  EXPECT_EQ(last.data, (Bytes{2, 0, 0, 0, 0, 0, 0, 0}));
  FreeSdkUser(&user);
}

}  // namespace

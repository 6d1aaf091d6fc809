/*
 * Runs the simulated device backend against servers in the same process, which listen on Unix
 * sockets in a temporary folder. A socket's file name describes the interface it stands for. The
 * fixture points backend and servers at one folder; a test then opens a port by interface path,
 * writes a message and reads what the server's handler sent. Port calls return a byte count, or -1
 * on a time-out, an overflow or a lost peer. State that handlers and watch callbacks share with
 * the test is atomic or guarded by a mutex.
 */
#include "platform/sim/sim_backend.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/interface_kind.h"
#include "platform/sim/sim_socket_server.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// kBulk and kControl share the instance "f1" and so form one frame; kOtherHid differs in product
// and instance. The -1 means no collection number.
const SimInterfaceId kBulk{InterfaceClass::WinUsb, 0xE1F0, 0xC020, 1, -1, "f1"};
const SimInterfaceId kControl{InterfaceClass::Hid, 0xE1F0, 0xC020, 0, -1, "f1"};
const SimInterfaceId kOtherHid{InterfaceClass::Hid, 0xE1F0, 0xC021, 0, -1, "f2"};

class SimBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Valid());
    backend_ = MakeSimDeviceBackend(dir_);
  }
  void TearDown() override {
    // The client side goes first, before the servers it talks to.
    backend_.reset();
    servers_.clear();
  }
  // Echo server: a report comes back with byte 0 set to 6; other messages come back as sent.
  SimInterfaceServer& Serve(const SimInterfaceId& id, SimMessageHandler h = nullptr) {
    if (!h)
      h = [](std::span<const uint8_t> in, SimReplySink& out) {
        std::vector<uint8_t> r(in.begin(), in.end());
        // Only a message of exactly 64 bytes is treated as a report.
        if (r.size() == 64) r[0] = 6;
        out.Send(r);
      };
    // Held by pointer so that the returned reference stays valid when a later Serve() makes the
    // vector grow.
    servers_.push_back(std::make_unique<SimInterfaceServer>(dir_, id, std::move(h)));
    std::string why;
    EXPECT_TRUE(servers_.back()->Start(&why)) << why;
    return *servers_.back();
  }

  // Declaration order matters: dir_ is initialised from tmp_, and the folder is destroyed last,
  // after the servers with sockets in it.
  test::TempFolder tmp_{"simbe"};
  const std::string dir_ = tmp_.Path();
  std::unique_ptr<DeviceBackend> backend_;
  std::vector<std::unique_ptr<SimInterfaceServer>> servers_;
};

TEST_F(SimBackendTest, EnumeratesListeningSocketsByClass) {
  Serve(kBulk);
  Serve(kControl);
  Serve(kOtherHid);
  std::ofstream(dir_ + "/notes.txt") << "not a frame";
  // The name is well formed, so the name alone must not be enough to list an interface.
  std::ofstream(dir_ + "/" + SimSocketName({InterfaceClass::Hid, 0xE1F0, 0xC021, 0, -1, "f9"}))
      << "a plain file";
  {
    // A socket left behind by a frame that died: bound, never listening.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string stale = dir_ + "/" + SimSocketName({InterfaceClass::WinUsb, 0xE1F0, 0xC020, 1, -1, "dead"});
    std::strcpy(a.sun_path, stale.c_str());
    // bind() creates the socket file and close() leaves it behind, so a name remains that nothing
    // answers on.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(fd);
  }
  auto bulk = backend_->Enumerate(InterfaceClass::WinUsb);
  auto hid = backend_->Enumerate(InterfaceClass::Hid);
  ASSERT_EQ(bulk.size(), 1u);
  EXPECT_EQ(bulk[0], SimInterfacePath(kBulk));
  std::sort(hid.begin(), hid.end());
  std::vector<std::u16string> want{SimInterfacePath(kControl), SimInterfacePath(kOtherHid)};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(hid, want);

  InterfaceList list;
  // The calls append to one list: two HID entries and one bulk entry make three. The bulk entry
  // ends up first although it was added last.
  EnumDeviceInterfaces(*backend_, InterfaceClass::Hid, list);
  EnumDeviceInterfaces(*backend_, InterfaceClass::WinUsb, list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].kind, InterfaceKind::WinUsbBulk);
}

TEST_F(SimBackendTest, HidSiblingIsTheControlInterfaceOfTheSameFrame) {
  Serve(kBulk);
  // Two near misses surround the right answer: interface 2 of the same frame here, and interface 0
  // of frame "f7" below.
  Serve({InterfaceClass::Hid, 0xE1F0, 0xC020, 2, -1, "f1"});
  Serve(kControl);
  Serve({InterfaceClass::Hid, 0xE1F0, 0xC020, 0, -1, "f7"});
  std::u16string out;
  ASSERT_TRUE(FindHidSibling(*backend_, SimInterfacePath(kBulk), out));
  EXPECT_EQ(out, SimInterfacePath(kControl));
  // A marker value: a failed search must leave the output untouched.
  out = u"kept";
  EXPECT_FALSE(FindHidSibling(*backend_,
                              SimInterfacePath({InterfaceClass::WinUsb, 0xE1F0, 0xC020, 1, -1, "f8"}), out));
  EXPECT_EQ(out, u"kept");
}

TEST_F(SimBackendTest, ReportRoundTripTimeOutAndDrain) {
  std::atomic<int> requests{0};
  Serve(kControl, [&](std::span<const uint8_t> in, SimReplySink& out) {
    ++requests;
    std::vector<uint8_t> r(in.begin(), in.end());
    r[0] = 6;
    // The second byte of the request selects how the server behaves, so each step below sets
    // req[1] first.
    switch (in[1]) {
      case 0:
        out.Send(r);
        break;  // one reply
      case 1:
        break;  // no reply
      case 2:
        for (int i = 0; i < 3; ++i) {
          r[2] = uint8_t(i);
          out.Send(r);
        }
        break;  // stale extras
      case 3:
        out.Send(std::vector<uint8_t>(10, 0xD1));
        out.Send(std::vector<uint8_t>(100, 0xD1));
        break;
    }
  });
  auto port = backend_->OpenHid(SimInterfacePath(kControl));
  ASSERT_TRUE(port);
  std::array<uint8_t, 64> req{}, rep{};
  req[0] = 37;
  req[63] = 0x5A;
  ASSERT_EQ(port->WriteReport(req, 500), 64);
  ASSERT_EQ(port->ReadReport(rep, 500), 64);
  EXPECT_EQ(rep[0], 6);
  EXPECT_EQ(rep[63], 0x5A);

  req[1] = 1;
  ASSERT_EQ(port->WriteReport(req, 500), 64);
  auto t0 = Clock::now();
  EXPECT_EQ(port->ReadReport(rep, 120), -1);
  auto took = Clock::now() - t0;
  // The lower bound leaves 5 ms of slack under the 120 ms asked for.
  EXPECT_GE(took, 115ms);
  EXPECT_LT(took, 5s) << "the read outlived its time-out";  // a hang limit: a loaded machine is slow

  req[1] = 2;
  ASSERT_EQ(port->WriteReport(req, 500), 64);
  ASSERT_EQ(port->ReadReport(rep, 500), 64);
  EXPECT_EQ(rep[2], 0);
  // Replies 1 and 2 are still on their way or queued. The pause lets them arrive, because draining
  // can discard only what is already there.
  std::this_thread::sleep_for(50ms);
  port->DrainInput();
  EXPECT_EQ(port->ReadReport(rep, 50), -1);

  // A short report is padded with zeros and counted as short; a long one is cut to 64.
  req[1] = 3;
  ASSERT_EQ(port->WriteReport(req, 500), 64);
  // The filler is not zero, so a zero at rep[10] proves the read padded the rest itself.
  rep.fill(0xEE);
  EXPECT_EQ(port->ReadReport(rep, 500), 10);
  EXPECT_EQ(rep[9], 0xD1);
  EXPECT_EQ(rep[10], 0);
  EXPECT_EQ(port->ReadReport(rep, 500), 64);
  // The 36 bytes cut from the 100-byte report must not turn up as another report.
  EXPECT_EQ(port->ReadReport(rep, 50), -1);
  EXPECT_EQ(requests, 4);
}

TEST_F(SimBackendTest, BulkTransfersOfMoreThan64KiBInOneMessage) {
  std::mutex seenMutex;
  std::vector<size_t> seen;
  Serve(kBulk, [&](std::span<const uint8_t> in, SimReplySink& out) {
    {
      std::lock_guard lock(seenMutex);
      seen.push_back(in.size());
    }
    // Reversed, so the reply cannot be mistaken for the request's own bytes.
    std::vector<uint8_t> r(in.rbegin(), in.rend());
    out.Send(r);
    out.Send(std::vector<uint8_t>{1, 2, 3});
  });
  auto port = backend_->OpenBulk(SimInterfacePath(kBulk));
  ASSERT_TRUE(port);
  std::vector<uint8_t> data(65537);
  // i * 7 alone repeats every 256 bytes. Adding i / 256 shifts each block, so byte 0 is 0 but byte
  // 256 is 1, and a misplaced block is noticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 256);
  ASSERT_EQ(port->Write(data, 1000), 65537);
  std::vector<uint8_t> in(70000);
  ASSERT_EQ(port->Read(in, 1000), 65537);
  EXPECT_TRUE(std::equal(data.rbegin(), data.rend(), in.begin()));
  std::vector<uint8_t> small(2);
  EXPECT_EQ(port->Read(small, 1000), -1);  // longer than the buffer: an overflow, as on USB

  // The overflowed message is gone whole; the next read starts a new message.
  ASSERT_EQ(port->Write(std::vector<uint8_t>(28, 0x25), 1000), 28);
  std::vector<uint8_t> head(2);
  EXPECT_EQ(port->Read(head, 1000), -1);
  // The 28-byte reply was dropped whole by the read before. Had its tail stayed queued, 26 bytes
  // would come here instead of 3.
  EXPECT_EQ(port->Read(in, 1000), 3);
  EXPECT_EQ(in[2], 3);
  std::lock_guard lock(seenMutex);
  // The handler records the size before it replies, so both entries exist once the replies have
  // been read.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], 65537u);
}

TEST_F(SimBackendTest, DelayedRepliesAndAPeerThatGoesAway) {
  Serve(kBulk, [&](std::span<const uint8_t> in, SimReplySink& out) {
    // The last argument delays the reply by 200 ms. The 50 ms read below gives up first, and the
    // next read still receives the reply, so a time-out loses nothing.
    if (in[0] == 1) out.Send(std::vector<uint8_t>{0xE4, 4}, 200);
    if (in[0] == 2) {
      out.Send(std::vector<uint8_t>{0xE7, 0});
      out.Disconnect();
    }
  });
  auto port = backend_->OpenBulk(SimInterfacePath(kBulk));
  ASSERT_TRUE(port);
  std::vector<uint8_t> buf(16);
  ASSERT_EQ(port->Write(std::vector<uint8_t>{1}, 1000), 1);
  EXPECT_EQ(port->Read(buf, 50), -1);
  EXPECT_EQ(port->Read(buf, 1000), 2);

  ASSERT_EQ(port->Write(std::vector<uint8_t>{2}, 1000), 1);
  EXPECT_EQ(port->Read(buf, 1000), 2);  // what was sent before the disconnect still arrives
  auto t0 = Clock::now();
  EXPECT_EQ(port->Read(buf, 30000), -1);
  EXPECT_LT(Clock::now() - t0, 15s) << "the disconnect, not the time-out, ended the read";
  EXPECT_EQ(port->Write(std::vector<uint8_t>{3}, 1000), -1);  // no SIGPIPE
  // Draining a dead link must return as well.
  port->DrainInput();

  // Removing the interface ends an open link and later opens fail.
  auto hidServer = &Serve(kControl);
  auto hid = backend_->OpenHid(SimInterfacePath(kControl));
  ASSERT_TRUE(hid);
  hidServer->Remove();
  std::array<uint8_t, 64> rep{};
  EXPECT_EQ(hid->ReadReport(rep, 1000), -1);
  int err = 0;
  // Removal takes the socket file away, hence ENOENT.
  EXPECT_FALSE(backend_->OpenHid(SimInterfacePath(kControl), &err));
  EXPECT_EQ(err, ENOENT);
  EXPECT_FALSE(backend_->OpenHid(SimInterfacePath(kBulk), &err));  // a bulk path is no HID interface
}

// Gathers events from the watch callback and lets the test thread wait for them.
class EventLog {
 public:
  void Add(const DeviceEvent& e) {
    std::lock_guard lock(m_);
    events_.push_back(e);
    cv_.notify_all();
  }
  // n is the total since the start, not the number of new events. Events that came before the call
  // count too, and false means the limit passed first.
  bool WaitFor(size_t n, std::chrono::milliseconds limit = 3000ms) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return events_.size() >= n; });
  }
  // Returns a copy, so the test can inspect it without holding the lock.
  std::vector<DeviceEvent> Get() {
    std::lock_guard lock(m_);
    return events_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<DeviceEvent> events_;
};

TEST_F(SimBackendTest, WatchReportsArrivalsAndRemovalsOnce) {
  Serve(kOtherHid);  // present before the watch: it comes from enumeration, not as an event
  EventLog log;
  ASSERT_TRUE(backend_->Watch([&](const DeviceEvent& e) { log.Add(e); }));
  {
    // A service may start before the first frame made the folder.
    auto early = MakeSimDeviceBackend(dir_ + "/later");
    EXPECT_TRUE(early->Watch([](const DeviceEvent&) {}));
    early->StopWatch();
  }
  // A second watch is refused while the first is running.
  EXPECT_FALSE(backend_->Watch([](const DeviceEvent&) {}));

  auto& bulk = Serve(kBulk);
  // Waiting after each step fixes the order of events, which the index checks below rely on.
  ASSERT_TRUE(log.WaitFor(1));
  auto& control = Serve(kControl);
  ASSERT_TRUE(log.WaitFor(2));
  bulk.Remove();
  ASSERT_TRUE(log.WaitFor(3));
  // A socket created in place arrives once it listens.
  int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  SimInterfaceId direct{InterfaceClass::WinUsb, 0xE1F2, 0xC020, 1, -1, "d1"};
  std::string path = dir_ + "/" + SimSocketName(direct);
  std::strcpy(a.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Gives the watch time to find the socket bound but not listening. The later listen() changes
  // nothing in the folder, so the arrival cannot rest on a folder change alone.
  std::this_thread::sleep_for(30ms);
  ASSERT_EQ(listen(fd, 1), 0);
  ASSERT_TRUE(log.WaitFor(4));
  unlink(path.c_str());
  close(fd);
  ASSERT_TRUE(log.WaitFor(5));

  auto ev = log.Get();
  // Exactly five: no event for kOtherHid and no arrival reported twice.
  ASSERT_EQ(ev.size(), 5u);
  EXPECT_TRUE(ev[0].arrival);
  EXPECT_EQ(ev[0].cls, InterfaceClass::WinUsb);
  EXPECT_EQ(ev[0].path, SimInterfacePath(kBulk));
  EXPECT_TRUE(ev[1].arrival);
  EXPECT_EQ(ev[1].cls, InterfaceClass::Hid);
  EXPECT_EQ(ev[1].path, SimInterfacePath(kControl));
  EXPECT_FALSE(ev[2].arrival);
  EXPECT_EQ(ev[2].path, SimInterfacePath(kBulk));
  EXPECT_TRUE(ev[3].arrival);
  EXPECT_EQ(ev[3].path, SimInterfacePath(direct));
  EXPECT_FALSE(ev[4].arrival);
  EXPECT_EQ(ev[4].path, SimInterfacePath(direct));

  backend_->StopWatch();  // joins; nothing is delivered after it returns
  control.Remove();
  // Leaves time for a wrongly delivered removal to show up.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(log.Get().size(), 5u);
  // Stopping again must be harmless.
  backend_->StopWatch();
}

}  // namespace
}  // namespace nuvix

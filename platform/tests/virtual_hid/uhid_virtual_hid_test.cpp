// Our devices on the kernel: a uhid device created by its first open takes a touch and a
// mouse report, which come back from its hidraw node as input reports (the touch with its
// scan time), and answers the feature reads; the uinput form's
// screen gives the touch as multi-touch events on its event node. Each test exits 77
// (skipped) when its node is absent or not writable.
#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "platform/linux/uhid_virtual_hid.h"
#include "platform/unique_fd.h"
#include "platform/virtual_hid_descriptor.h"
#include "tools/testsupport/wait_until.h"

namespace nuvix {
namespace {

using Report = std::array<uint8_t, kVirtualHidReportSize>;

void SkipWithout(const char* node) {
  if (access(node, W_OK) != 0) {
    std::printf("%s is absent or not writable: skipped\n", node);
    std::exit(77);
  }
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The /dev node of the class entry (hidraw or input event) whose device has this name;
// waits for udev to make it, polling the class folder (a node appears asynchronously).
std::optional<std::string> FindNode(const std::string& cls, const std::string& prefix,
                                    const std::string& nameFile, const std::string& needle) {
  std::optional<std::string> found;
  test::WaitUntil(
      [&] {
        DIR* dir = opendir(("/sys/class/" + cls).c_str());
        if (dir == nullptr) return false;
        while (dirent* e = readdir(dir)) {
          const std::string entry = e->d_name;
          if (!entry.starts_with(prefix)) continue;
          if (ReadText("/sys/class/" + cls + "/" + entry + "/" + nameFile).find(needle) == std::string::npos)
            continue;
          const std::string dev = "/dev/" + (cls == "input" ? "input/" + entry : entry);
          if (access(dev.c_str(), R_OK) == 0) {
            found = dev;
            break;
          }
        }
        closedir(dir);
        return found.has_value();
      },
      std::chrono::seconds(5), std::chrono::milliseconds(10));
  return found;
}

std::vector<uint8_t> ReadWithin(int fd, size_t max, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return {};
  std::vector<uint8_t> buf(max);
  const ssize_t n = read(fd, buf.data(), buf.size());
  buf.resize(n > 0 ? size_t(n) : 0);
  return buf;
}

Report TouchReport() {
  Report r{0x40, 0x3E, 0x01};
  r[3] = 7;
  StoreU16(&r[4], 1000);
  StoreU16(&r[6], 2000);
  StoreU16(&r[8], 30);
  StoreU16(&r[10], 40);
  r[12] = 5;
  r[63] = 1;
  return r;
}

TEST(UhidVirtualHid, ATouchAndAMouseReportComeBackFromTheHidrawNode) {
  SkipWithout("/dev/uhid");
  auto hid = std::make_shared<UhidVirtualHid>();
  const int h = hid->Open(VirtualHidDeviceName(3));
  ASSERT_GE(h, 0) << -h;
  const auto node =
      FindNode("hidraw", "hidraw", "device/uevent", "HID_NAME=" + UhidVirtualHid::KernelName(3));
  ASSERT_TRUE(node.has_value());
  UniqueFd raw(open(node->c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(raw.Valid()) << *node;

  // The touch report reaches the kernel with the scan time after the service's bytes.
  const Report touch = TouchReport();
  ASSERT_EQ(hid->Write(h, touch, 0x1234), 0);
  std::vector<uint8_t> got = ReadWithin(raw.Get(), 256, 5000);
  std::vector<uint8_t> want = {0x01};
  want.insert(want.end(), touch.begin() + 3, touch.begin() + 3 + 0x3E);
  want.insert(want.end(), {0x34, 0x12});
  EXPECT_EQ(got, want);

  // The kernel's feature reads are answered: the contact maximum and the vendor blob.
  std::array<uint8_t, 1 + kCertificationBlobSize> feature{kContactMaxReportId};
  ASSERT_EQ(ioctl(raw.Get(), HIDIOCGFEATURE(feature.size()), feature.data()), 2);
  EXPECT_EQ(feature[1], kVirtualHidMaxContacts);
  feature = {kCertificationReportId};
  EXPECT_EQ(ioctl(raw.Get(), HIDIOCGFEATURE(feature.size()), feature.data()), int(feature.size()));

  Report mouse{0x40, 0x07, 0x03, 0x01};
  StoreU16(&mouse[4], 32766);
  StoreU16(&mouse[6], 1);
  ASSERT_EQ(hid->Write(h, mouse, 0x1234), 0);
  got = ReadWithin(raw.Get(), 256, 5000);
  EXPECT_EQ(got, (std::vector<uint8_t>{0x03, 0x01, 0xFE, 0x7F, 0x01, 0x00, 0x00, 0x00}));

  Report bad = touch;
  bad[1] = 0x3F;
  EXPECT_EQ(hid->Write(h, bad, 0), EINVAL);
  hid->Close(h);
}

TEST(UhidVirtualHid, TheUinputFormGivesTheTouchOnItsEventNode) {
  SkipWithout("/dev/uinput");
  UhidVirtualHid::Nodes nodes;
  nodes.uhid = "/nonexistent/uhid";  // as on a machine without uhid
  auto hid = std::make_shared<UhidVirtualHid>(nodes);
  const int h = hid->Open(VirtualHidDeviceName(2));
  ASSERT_GE(h, 0) << -h;
  const std::string name = UhidVirtualHid::KernelName(2);
  const auto node = FindNode("input", "event", "device/name", name + "\n");
  ASSERT_TRUE(node.has_value());
  UniqueFd ev(open(node->c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(ev.Valid()) << *node;

  ASSERT_EQ(hid->Write(h, TouchReport(), 0), 0);
  bool sawX = false, sawSyn = false;
  while (!sawSyn) {
    const std::vector<uint8_t> bytes = ReadWithin(ev.Get(), sizeof(input_event) * 32, 5000);
    ASSERT_FALSE(bytes.empty());
    for (size_t i = 0; i + sizeof(input_event) <= bytes.size(); i += sizeof(input_event)) {
      input_event e;
      std::memcpy(&e, &bytes[i], sizeof e);
      if (e.type == EV_ABS && e.code == ABS_MT_POSITION_X) sawX = e.value == 1000;
      if (e.type == EV_SYN) sawSyn = true;
    }
  }
  EXPECT_TRUE(sawX);
  hid->Close(h);
}

}  // namespace
}  // namespace nuvix

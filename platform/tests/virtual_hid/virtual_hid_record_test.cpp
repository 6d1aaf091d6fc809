// The --virtual-hid choice and the recording provider: one line per report, the
// descriptor line of each opened device, the devices uhid would list, unplugged devices and
// refused headers.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "common/utf16.h"
#include "platform/tests/virtual_hid/hid_item_walk.h"
#include "platform/virtual_hid_choice.h"
#include "platform/virtual_hid_record.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

using Report = std::array<uint8_t, kVirtualHidReportSize>;

TEST(VirtualHidChoice, NamesAProviderOrSaysWhatIsWrong) {
  test::TempFolder dir("vhidchoice");
  std::string why;
  EXPECT_NE(MakeVirtualHid("uhid", &why), nullptr);
  // A refused name gives no provider either, so the empty reason is what marks "none" as a valid
  // choice.
  EXPECT_EQ(MakeVirtualHid("none", &why), nullptr);
  EXPECT_TRUE(why.empty());
  EXPECT_NE(MakeVirtualHid("record:" + (dir / "r.txt"), &why), nullptr);
  for (const char* bad : {"record:", "record:/nonexistent/folder/r.txt", "uhid2", ""}) {
    EXPECT_EQ(MakeVirtualHid(bad, &why), nullptr) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
}

TEST(RecordingVirtualHid, AppendsOneLinePerReportOfTheListedDevices) {
  test::TempFolder dir("vhidrec");
  int error = 0;
  auto rec = RecordingVirtualHid::Create(dir / "r.txt", &error);
  ASSERT_NE(rec, nullptr) << error;

  // The argument is the highest device number, not a count: 2 lists devices 0, 1 and 2.
  const auto list = rec->List(2);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(Utf16ToUtf8(list[2].path), "nuvix-vhid-02");
  EXPECT_EQ(list[2].vendor, 0xE1FF);
  EXPECT_EQ(list[2].product, 0xE1F0);
  EXPECT_EQ(list[2].usagePage, 0x0D);
  EXPECT_EQ(list[2].usage, 4);
  // Numbers are held to 0 to 15, so 40 lists 16 devices and nuvix-vhid-16 below cannot be opened.
  EXPECT_EQ(rec->List(40).size(), 16u);
  EXPECT_EQ(rec->List(-3).size(), 1u);  // device 0 always

  const int h = rec->Open(u"nuvix-vhid-02");
  ASSERT_GE(h, 0);
  EXPECT_LT(rec->Open(u"nuvix-vhid-16"), 0);
  EXPECT_LT(rec->Open(u"other"), 0);
  Report mouse{0x40, 0x07, 0x03, 0x01, 0x34, 0x12};
  // Index 64 is the last byte of the report; a mark there shows in the record whether the whole
  // report was written, zeros included.
  mouse[64] = 0xAB;
  EXPECT_EQ(rec->Write(h, mouse, 0x1234), 0);  // the scan time is not recorded
  // Each report departs from the accepted header 40 07 03 in a single byte: the first, the third
  // and then the second.
  for (Report bad : {Report{0x41, 0x07, 0x03}, Report{0x40, 0x07, 0x01}, Report{0x40, 0x3E, 0x03}})
    EXPECT_EQ(rec->Write(h, bad, 0), EINVAL);

  rec->SetPresent(2, false);  // unplugged: not listed, not opened, writes fail
  EXPECT_EQ(rec->List(2).size(), 2u);
  EXPECT_LT(rec->Open(u"nuvix-vhid-02"), 0);
  // The handle outlives the unplugging: writes give ENODEV until Close, and EBADF after it.
  EXPECT_EQ(rec->Write(h, mouse, 0), ENODEV);
  rec->Close(h);
  EXPECT_EQ(rec->Write(h, mouse, 0), EBADF);
  EXPECT_EQ(rec->OpenCount(), 0u);

  std::ifstream in(dir / "r.txt");
  std::string line, rest;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_TRUE(line.starts_with("nuvix-vhid-02 descriptor ")) << line;
  ASSERT_TRUE(std::getline(in, line));
  // Two hex digits a byte: 8 bytes spelled out, 56 zero bytes and the mark make 65 bytes, 130
  // digits.
  EXPECT_EQ(line, "nuvix-vhid-02 4007030134120000" + std::string(2 * 56, '0') + "ab");
  // The end of the file here proves that the three refused headers, both late writes and the
  // failed opens left no line.
  EXPECT_FALSE(std::getline(in, rest));
}

// The descriptor lines of a record, by device, in order.
std::vector<std::pair<std::string, std::vector<uint8_t>>> DescriptorLines(const std::string& path) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  std::ifstream in(path);
  std::string name, word, hex;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    // A report line has hex digits as its second word, so it is passed over here.
    if (!(fields >> name >> word) || word != "descriptor") continue;
    EXPECT_TRUE(fields >> hex) << line;
    const auto bytes = test::HexBytes(hex);
    EXPECT_TRUE(bytes.has_value()) << line;
    out.emplace_back(name, bytes.value_or(std::vector<uint8_t>{}));
  }
  return out;
}

TEST(RecordingVirtualHid, ADeviceOpeningWritesTheDescriptorTheKernelWouldGetBeforeItsReports) {
  test::TempFolder dir("vhiddesc");
  int error = 0;
  // Monitor 1's size is known, monitor 0's is not.
  auto sizes = [](int monitor) -> std::optional<MonitorSizeMm> {
    if (monitor == 1) return MonitorSizeMm{521, 293};
    return std::nullopt;
  };
  auto rec = RecordingVirtualHid::Create(dir / "r.txt", &error, sizes);
  ASSERT_NE(rec, nullptr) << error;
  const int a = rec->Open(u"nuvix-vhid-01");
  const int b = rec->Open(u"nuvix-vhid-01");  // a second user of the open device: no line
  const int c = rec->Open(u"nuvix-vhid-00");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(c, 0);
  rec->Close(a);
  rec->Close(b);
  const int again = rec->Open(u"nuvix-vhid-01");  // opened anew: its line again
  ASSERT_GE(again, 0);

  // Four opens give three lines, in the order 01, 00, 01. Devices 00 and 01 are still open, so the
  // lines must reach the file without waiting for a close.
  const auto lines = DescriptorLines(dir / "r.txt");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].first, "nuvix-vhid-01");
  EXPECT_EQ(lines[1].first, "nuvix-vhid-00");
  EXPECT_EQ(lines[2].first, "nuvix-vhid-01");
  EXPECT_EQ(lines[0].second, VirtualHidReportDescriptor(MonitorSizeMm{521, 293}));
  EXPECT_EQ(lines[1].second, VirtualHidReportDescriptor());
  for (const auto& [name, bytes] : lines) {
    SCOPED_TRACE(name);
    const auto fields = test::ReadHidItems(bytes);
    ASSERT_TRUE(fields.has_value());
    // The page stands above the low 16 bits of the usage: 0xD0055 is usage 0x55 of page 0x0D, and
    // 0xFF0000C5 is usage 0xC5 of page 0xFF00.
    const auto max = test::FieldsOf(*fields, 0xD0055, 'F');
    ASSERT_EQ(max.size(), 1u);
    EXPECT_EQ(max[0].logicalMax, kVirtualHidMaxContacts);
    EXPECT_EQ(test::FieldsOf(*fields, 0xD0056, 'I').size(), 1u);
    EXPECT_EQ(test::FieldsOf(*fields, 0xFF0000C5, 'F').size(), 1u);
    const auto x = test::FieldsOf(*fields, 0x10030, 'I');
    ASSERT_FALSE(x.empty());
    // Physical maxima carry the monitor's size in mm, 521 across and 293 down; an unknown size
    // leaves 0.
    EXPECT_EQ(x[0].physicalMax, name == "nuvix-vhid-01" ? 521 : 0);
    const auto h = test::FieldsOf(*fields, 0xD0049, 'I');
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(h[0].physicalMax, name == "nuvix-vhid-01" ? 293 : 0);
  }
}

}  // namespace
}  // namespace nuvix

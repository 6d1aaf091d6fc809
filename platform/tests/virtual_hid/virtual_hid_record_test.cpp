// The --virtual-hid choice and the recording provider: one line per report, the devices
// uhid would list, unplugged devices and refused headers.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>

#include "common/utf16.h"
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

  const auto list = rec->List(2);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(Utf16ToUtf8(list[2].path), "nuvix-vhid-02");
  EXPECT_EQ(list[2].vendor, 0xE1FF);
  EXPECT_EQ(list[2].product, 0xE1F0);
  EXPECT_EQ(list[2].usagePage, 0x0D);
  EXPECT_EQ(list[2].usage, 4);
  EXPECT_EQ(rec->List(40).size(), 16u);
  EXPECT_EQ(rec->List(-3).size(), 1u);  // device 0 always

  const int h = rec->Open(u"nuvix-vhid-02");
  ASSERT_GE(h, 0);
  EXPECT_LT(rec->Open(u"nuvix-vhid-16"), 0);
  EXPECT_LT(rec->Open(u"other"), 0);
  Report mouse{0x40, 0x07, 0x03, 0x01, 0x34, 0x12};
  mouse[64] = 0xAB;
  EXPECT_EQ(rec->Write(h, mouse, 0x1234), 0);  // the scan time is not recorded
  for (Report bad : {Report{0x41, 0x07, 0x03}, Report{0x40, 0x07, 0x01}, Report{0x40, 0x3E, 0x03}})
    EXPECT_EQ(rec->Write(h, bad, 0), EINVAL);

  rec->SetPresent(2, false);  // unplugged: not listed, not opened, writes fail
  EXPECT_EQ(rec->List(2).size(), 2u);
  EXPECT_LT(rec->Open(u"nuvix-vhid-02"), 0);
  EXPECT_EQ(rec->Write(h, mouse, 0), ENODEV);
  rec->Close(h);
  EXPECT_EQ(rec->Write(h, mouse, 0), EBADF);
  EXPECT_EQ(rec->OpenCount(), 0u);

  std::ifstream in(dir / "r.txt");
  std::string line, rest;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "nuvix-vhid-02 4007030134120000" + std::string(2 * 56, '0') + "ab");
  EXPECT_FALSE(std::getline(in, rest));
}

}  // namespace
}  // namespace nuvix

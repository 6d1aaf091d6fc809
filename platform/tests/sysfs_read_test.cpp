#include "platform/linux/sysfs_read.h"
#include "tools/testsupport/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace nuvix {
namespace {

TEST(ReadFileBytesTest, ReadErrorsGiveNoBytes) {
  test::TempFolder tmp{"sysfs-read"};
  ASSERT_TRUE(tmp.Valid());
  // A folder opens but its read fails with EISDIR; /proc/self/mem at offset 0 (no page
  // there) fails with EIO, as a frame unplugged between open and read does.
  EXPECT_TRUE(ReadFileBytes(tmp.Path(), 4096).empty());
  EXPECT_TRUE(ReadFileBytes("/proc/self/mem", 4096).empty());
  EXPECT_TRUE(ReadFileBytes(tmp.Path() + "/absent", 4096).empty());

  const std::string file = tmp.Path() + "/report_descriptor";
  std::ofstream(file, std::ios::binary) << std::string("\x05\x0d\x09\x04", 4);
  EXPECT_EQ(ReadFileBytes(file, 4096), (std::vector<uint8_t>{0x05, 0x0d, 0x09, 0x04}));
  EXPECT_EQ(ReadFileBytes(file, 2), (std::vector<uint8_t>{0x05, 0x0d})) << "cut at the limit";
}

}  // namespace
}  // namespace nuvix

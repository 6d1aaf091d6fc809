// The FLASH servers' listening address in ServiceConfig.ini: read when present, never
// written into the file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "service/base/service_config.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

// Loads a ServiceConfig.ini from a fresh temporary folder for each case and compares the address,
// the number of notes and the bytes left on disk. The cases share one base text and differ only in
// the FLASH element, so a different result can come from nothing else. A last load starts from an
// empty folder and searches the file found there afterwards.
TEST(FlashAddressSetting, IsReadWhenValidAndNeverWritten) {
  const std::string complete =
      "<DevicePlugInStartup Switch=\"1\" />\n<DeviceExceptionRestart Switch=\"1\" />\n"
      "<SDK Port=\"7550\" ClientMaxCount=\"12\" SendBufferMaxCount=\"256\" RecvBufferMaxCount=\"64\" />\n";
  struct Case {
    const char* name;
    std::string file;
    std::string address;
    size_t notes;
  } cases[] = {
      {"no FLASH element: loopback", complete, "127.0.0.1", 0},
      {"an address is taken", complete + "<FLASH Address=\"192.168.7.20\" />\n", "192.168.7.20", 0},
      {"a FLASH element without an address", complete + "<FLASH />\n", "127.0.0.1", 0},
      {"a name that is no IPv4 address is refused with a note",
       complete + "<FLASH Address=\"localhost\" />\n", "127.0.0.1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder tmp("flashaddr");
    ASSERT_TRUE(tmp.Valid());
    const std::string path = tmp.Path() + "/" + kServiceConfigFileName;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the load opens it. Binary mode on both sides keeps the later comparison byte for
    // byte.
    std::ofstream(path, std::ios::binary) << c.file;
    const ConfigLoadResult r = LoadServiceConfig(tmp.Path());
    EXPECT_EQ(r.settings.flashAddress, c.address);
    EXPECT_EQ(r.notes.size(), c.notes);
    EXPECT_FALSE(r.rewritten);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.file);
  }
  // A new file holds the defaults only, without an address.
  test::TempFolder fresh("flashaddr");
  LoadServiceConfig(fresh.Path());
  std::ifstream in(fresh.Path() + "/" + kServiceConfigFileName, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).find("FLASH"), std::string::npos);
}

}  // namespace
}  // namespace nuvix

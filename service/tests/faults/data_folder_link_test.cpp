// A link planted at the data folder: the settings file and the log are opened relative to
// the folder, which is itself opened without following a link, so nothing is read or
// written where the link points, and a link swapped in after the folder was opened leads
// nowhere either.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/safe_file.h"
#include "service/base/service_config.h"
#include "service/base/service_log.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

namespace fs = std::filesystem;

TEST(DataFolderLink, SettingsAndLogAreRefusedInALinkedFolder) {
  test::TempFolder tmp("datalink");
  ASSERT_TRUE(tmp.Valid());
  const std::string elsewhere = tmp.Path() + "/elsewhere";
  const std::string data = tmp.Path() + "/NuvixV7";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, data);

  ConfigLoadResult r = LoadServiceConfig(data);
  EXPECT_FALSE(r.rewritten);
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("Too many levels of symbolic links"), std::string::npos) << r.notes[0];
  EXPECT_TRUE(r.settings.devicePlugInStartup);  // the defaults

  LogSettings log;
  log.path = data + "/" + kServiceLogFileName;
  errno = 0;
  EXPECT_FALSE(LogOpen(log));
  EXPECT_EQ(errno, ELOOP);
  LogClose();

  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(DataFolderLink, AFolderOpenedOnceKeepsItsFilesWhenALinkTakesItsPlace) {
  test::TempFolder tmp("datalink");
  ASSERT_TRUE(tmp.Valid());
  const std::string data = tmp.Path() + "/NuvixV7";
  const std::string elsewhere = tmp.Path() + "/elsewhere";
  fs::create_directories(data);
  fs::create_directories(elsewhere);
  OpenedFile folder = OpenFolder(data);
  ASSERT_TRUE(folder.fd.Valid()) << folder.error;
  fs::rename(data, tmp.Path() + "/moved");
  fs::create_directory_symlink(elsewhere, data);

  const std::vector<uint8_t> bytes = {'o', 'k'};
  EXPECT_EQ(ReplaceFileAt(folder.fd.Get(), kServiceConfigFileName, bytes), 0);
  EXPECT_EQ(ReadRegularFileAt(folder.fd.Get(), kServiceConfigFileName, 16).bytes, bytes);
  EXPECT_TRUE(fs::exists(tmp.Path() + "/moved/" + kServiceConfigFileName));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(OpenFolder(data).error, ELOOP);
}

}  // namespace
}  // namespace nuvix

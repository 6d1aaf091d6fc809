// A program of a library user, built the usual way: the library installed (here into a
// staged tree, DESTDIR), `pkg-config --cflags --libs touchlinkv7` for the compiler, and the
// program run against the touch service on a simulated frame.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/testsupport/framesim_process.h"
#include "tools/testsupport/service_process.h"
#include "tools/testsupport/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The client of the README, in C.
constexpr char kClient[] = R"(#include <TouchLinkV7/TouchLinkV7.h>
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  SdkUser* user = NULL;
  ServiceInfo service;
  DeviceInfo devices[8];
  int count = 8;
  int rc = InitSdkUser(htonl(INADDR_LOOPBACK), (uint16_t)atoi(argv[1]), NULL, &user);
  if (rc != 0) return rc;
  for (int i = 0; i < 100 && GetServiceInfo(&service, user) != 0; ++i) usleep(50000);
  rc = GetDeviceList(devices, &count, user);
  if (rc == 0) printf("service %u.%u devices %d\n", service.versionMajor, service.versionMinor, count);
  FreeSdkUser(&user);
  return rc;
}
)";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command line; its output in *out. True when it exited 0.
bool Shell(const std::string& line, const std::string& outPath, std::string* out) {
  const int status = std::system((line + " >" + Quoted(outPath) + " 2>&1").c_str());
  *out = ReadFile(outPath);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(StagedInstall, AClientBuiltWithPkgConfigTalksToTheService) {
  if (access(TOUCHLINK_PKG_CONFIG, X_OK) != 0) GTEST_SKIP() << "no pkg-config";
  if (access(nuvix::test::FramesimPath().c_str(), X_OK) != 0) GTEST_SKIP() << "framesim is not built";
  nuvix::test::TempFolder tmp{"staged-client"};
  ASSERT_TRUE(tmp.Valid());
  const std::string stage = tmp.Path() + "/stage";
  const std::string said = tmp.Path() + "/said.txt";
  std::string out;
  ASSERT_TRUE(Shell("DESTDIR=" + Quoted(stage) + " " + Quoted(TOUCHLINK_CMAKE) + " --install " +
                        Quoted(NUVIX_BINARY_DIR) + " --component touchlink --prefix /usr/local",
                    said, &out))
      << out;
  const std::string root = stage + "/usr/local";
  ASSERT_TRUE(fs::is_regular_file(root + "/include/TouchLinkV7/TouchLinkV7.h")) << out;

  // pkg-config on the staged tree: its .pc names the prefix, the sysroot leads below DESTDIR.
  std::string pcFolder;
  for (const auto& e : fs::recursive_directory_iterator(stage))
    if (e.path().filename() == "touchlinkv7.pc") pcFolder = e.path().parent_path().string();
  ASSERT_FALSE(pcFolder.empty()) << "no touchlinkv7.pc in the staged tree";
  const std::string pc = ReadFile(pcFolder + "/touchlinkv7.pc");
  EXPECT_NE(pc.find("prefix=/usr/local\n"), std::string::npos) << pc;
  const std::string pkgConfig = "PKG_CONFIG_LIBDIR=" + Quoted(pcFolder) +
                                " PKG_CONFIG_SYSROOT_DIR=" + Quoted(stage) + " " +
                                Quoted(TOUCHLINK_PKG_CONFIG) + " --cflags --libs touchlinkv7";
  ASSERT_TRUE(Shell(pkgConfig, said, &out)) << out;
  EXPECT_NE(out.find("-I" + root + "/include"), std::string::npos) << out;
  EXPECT_NE(out.find("-lTouchLinkV7"), std::string::npos) << out;

  std::ofstream(tmp.Path() + "/client.c") << kClient;
  const std::string client = tmp.Path() + "/client";
  ASSERT_TRUE(Shell(Quoted(TOUCHLINK_CC) + " -Wall -Werror " TOUCHLINK_CLIENT_FLAGS " -o " + Quoted(client) +
                        " " + Quoted(tmp.Path() + "/client.c") + " $(" + pkgConfig + ")",
                    said, &out))
      << out;

  const uint16_t port = nuvix::test::FreeUdpPort();
  ASSERT_NE(port, 0);
  nuvix::test::ServiceProcess service;
  ASSERT_TRUE(service.Start(tmp.Path() + "/run", port));
  ASSERT_TRUE(service.WaitForStderr("SDK listen thread startup!"));
  nuvix::test::FramesimProcess frame;
  ASSERT_TRUE(frame.Start({nuvix::test::FramesimPath(), "--dir", tmp.Path() + "/run/sim"}));
  ASSERT_TRUE(service.WaitForStderr("Bulk Device plug in:"));

  // Not in the loader's cache (no ldconfig for a staged tree): the library's folder is named.
  std::string libFolder;
  for (const auto& e : fs::recursive_directory_iterator(stage))
    if (e.path().filename().string().rfind("libTouchLinkV7.so", 0) == 0)
      libFolder = e.path().parent_path().string();
  const std::string run =
      "LD_LIBRARY_PATH=" + Quoted(libFolder) + " " + Quoted(client) + " " + std::to_string(port);
  bool listed = false;
  for (int i = 0; i < 50 && !listed; ++i) {
    ASSERT_TRUE(Shell(run, said, &out)) << out;
    listed = out.find(" devices 1\n") != std::string::npos;
  }
  EXPECT_TRUE(listed) << out;
  EXPECT_EQ(out.rfind("service 7.0 devices ", 0), 0u) << out;
}

}  // namespace

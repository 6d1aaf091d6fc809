// The service binary on the sim backend as a hostile client and a careless admin meet it:
// client names with line breaks, floods of stale datagrams, a log that cannot be opened or
// written, and settings files that cannot be read or are far too large.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/sdk_wire.h"
#include "platform/unique_fd.h"
#include "service/tests/faults/service_child.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A raw SDK client on 127.0.0.1.
class Client {
 public:
  explicit Client(uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    to_.sin_family = AF_INET;
    to_.sin_port = htons(port);
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval t{0, 50000};
    setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  }
  void Send(const Bytes& d) const {
    ::sendto(fd_.Get(), d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
  }
  std::optional<Bytes> Receive() const {
    Bytes b(65536);
    const ssize_t n = ::recv(fd_.Get(), b.data(), b.size(), 0);
    if (n < 0) return std::nullopt;
    b.resize(size_t(n));
    return b;
  }
  // The hello until the service answers it (it may still be starting).
  bool Connect(uint8_t slot, const std::u16string& name) const {
    SdkHello hello;
    hello.slot = slot;
    hello.name = name;
    Bytes d(kSdkHelloLength);
    WriteSdkHello(d, hello);
    for (int i = 0; i < 200; ++i) {
      Send(d);
      if (auto r = Receive();
          r && r->size() > 3 && (*r)[0] == SDK_PKT_CONTROL && (*r)[1] == kSdkControlConnect)
        return true;
    }
    return false;
  }
  // A data datagram [0, slot, tag, sequence] carrying the device-list request.
  void SendData(uint8_t slot, uint8_t sequence) const {
    Send(Bytes{0, slot, 1, sequence, 0x36, 1, 0, 0, 0, 0, 0, 0, 0, 0});
  }

 private:
  UniqueFd fd_;
  sockaddr_in to_{};
};

class LogAndSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(test::ServiceBinaryPath().c_str(), X_OK) != 0) GTEST_SKIP() << "NuvixServiceV7 is not built";
    ASSERT_TRUE(tmp_.Valid());
    for (const char* sub : {"/sim", "/docs/NuvixV7", "/run"}) fs::create_directories(dir_ + sub);
    port_ = test::FreeUdpPort();
    ASSERT_NE(port_, 0);
    settings_ = "<SDK Port=\"" + std::to_string(port_) + "\" />\n";
  }
  std::string Data() const { return dir_ + "/docs/NuvixV7"; }
  std::string Err() const { return ReadFile(dir_ + "/stderr.txt"); }
  std::string Log() const { return test::ReadServiceLog(Data()); }
  void WriteSettings(const std::string& text) const { std::ofstream(Data() + "/ServiceConfig.ini") << text; }
  test::ServiceOptions Options(bool foreground) const {
    test::ServiceOptions o;
    o.docs = dir_ + "/docs";
    o.runDir = dir_ + "/run";
    o.simDir = dir_ + "/sim";
    o.stderrPath = dir_ + "/stderr.txt";
    if (foreground) o.args.push_back("--foreground");
    return o;
  }
  bool Until(const std::function<bool()>& pred) const { return test::WaitUntil(pred, 20s); }

  test::TempFolder tmp_{"logcfg"};
  std::string dir_ = tmp_.Path();
  uint16_t port_ = 0;
  std::string settings_;
};

TEST_F(LogAndSettings, ClientNamesCannotForgeEntries) {
  WriteSettings(settings_);
  test::ServiceProcess service;
  ASSERT_TRUE(service.Start(Options(true)));
  Client client(port_);
  ASSERT_TRUE(client.Connect(1, u"evil\r\nSystem Startup\x1b[2J"));
  const std::string shown = "SDK client(evil\\x0D\\x0ASystem Startup\\x1B[2J) connect to the server";
  ASSERT_TRUE(Until([&] { return Log().find(shown) != std::string::npos; })) << Log();
  ASSERT_TRUE(Until([&] { return Err().find(shown) != std::string::npos; })) << Err();
  EXPECT_EQ(Count(Log(), "System Startup ("), 1u) << "only the service's own start line";
  // The name set later by command 20 (kind, 64 name units, frames flag, second flag).
  Bytes rename = {0, 1, 2, 1, 0x36, 20, 0, 0, 0, 0, 131, 0, 0, 0, 0};
  for (char16_t c : std::u16string(u"x\nSDK Client(y) Lost")) {
    rename.push_back(uint8_t(c));
    rename.push_back(0);
  }
  rename.resize(14 + 1 + 128 + 2, 0);
  client.Send(rename);
  client.Send(Bytes{6, 0, 1});  // goodbye: the disconnect entry names the new name
  const std::string renamed = "SDK client(x\\x0ASDK Client(y) Lost) disconnect from server!";
  ASSERT_TRUE(Until([&] { return Log().find(renamed) != std::string::npos; })) << Log();
  EXPECT_EQ(Log().find("\nSDK Client(y) Lost"), std::string::npos);
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0);
}

TEST_F(LogAndSettings, StaleDatagramFloodsDoNotPushTheHistoryOut) {
  WriteSettings(settings_);
  test::ServiceProcess service;
  ASSERT_TRUE(service.Start(Options(false)));
  Client client(port_);
  ASSERT_TRUE(client.Connect(1, u"flooder"));
  const std::string shown = "SDK client(flooder) connect to the server";
  ASSERT_TRUE(Until([&] { return Log().find(shown) != std::string::npos; })) << Log();

  // 3,000 stale datagrams (each one an entry before), more than the log holds.
  client.SendData(1, 200);
  for (int i = 0; i < 3000; ++i) {
    client.SendData(1, 100);
    if (i % 200 == 0) std::this_thread::sleep_for(5ms);  // let the socket drain
  }
  ASSERT_TRUE(Until([&] {
    return Log().find("more of the line: The packet is out of date!") != std::string::npos;
  })) << Log();
  const std::string log = Log();
  EXPECT_NE(log.find(shown), std::string::npos) << "the client's line is still there";
  // At most ten a second: count them by their time stamp.
  std::map<std::string, int> perSecond;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("The packet is out of date! (", 0) == 0) ++perSecond[line.substr(line.find('('))];
  }
  ASSERT_FALSE(perSecond.empty());
  for (const auto& [stamp, n] : perSecond) EXPECT_LE(n, 10) << stamp;
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0);
}

TEST_F(LogAndSettings, ForegroundCopiesEveryEntryWhateverTheFileDoes) {
  // A folder in the log's place: the log never opens, yet every entry reaches stderr.
  fs::create_directories(Data() + "/ServiceLog.txt");
  WriteSettings(settings_);
  {
    test::ServiceProcess service;
    ASSERT_TRUE(service.Start(Options(true)));
    ASSERT_TRUE(Until([&] { return Err().find("SDK listen thread startup!") != std::string::npos; }))
        << Err();
    EXPECT_NE(Err().find("System control thread startup!"), std::string::npos);
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(), 0);
    EXPECT_NE(Err().find("System control thread shutdown!"), std::string::npos) << Err();
  }

  // A log that stops taking writes (a file-size limit, as a full disk would): the entries
  // still reach stderr, which says once why the file misses them; the file counts them once
  // it takes entries again.
  // The limit holds for its standard error file too: the log starts larger than that grows.
  fs::remove(Data() + "/ServiceLog.txt");
  {
    std::ofstream old(Data() + "/ServiceLog.txt", std::ios::binary);
    old << std::string("\xFF\xFE", 2);
    for (int i = 0; i < 1500; ++i) old << std::string("o\0l\0d\0\r\0\n\0", 10);
  }
  test::ServiceProcess service;
  ASSERT_TRUE(service.Start(Options(true)));
  ASSERT_TRUE(Until([&] { return Log().find("SDK listen thread startup!") != std::string::npos; })) << Log();
  rlimit cap{};
  cap.rlim_cur = rlim_t(fs::file_size(Data() + "/ServiceLog.txt"));
  cap.rlim_max = RLIM_INFINITY;
  ASSERT_EQ(prlimit(service.Pid(), RLIMIT_FSIZE, &cap, nullptr), 0);
  Client first(port_);
  ASSERT_TRUE(first.Connect(1, u"while full"));
  ASSERT_TRUE(Until([&] { return Err().find("SDK client(while full) connect") != std::string::npos; }))
      << Err();
  EXPECT_EQ(Count(Err(), "cannot be written (File too large); its entries are lost"), 1u) << Err();
  EXPECT_EQ(Log().find("while full"), std::string::npos);

  cap.rlim_cur = RLIM_INFINITY;
  ASSERT_EQ(prlimit(service.Pid(), RLIMIT_FSIZE, &cap, nullptr), 0);
  Client second(port_);
  ASSERT_TRUE(second.Connect(2, u"after"));
  ASSERT_TRUE(Until([&] { return Log().find("SDK client(after) connect") != std::string::npos; })) << Log();
  const std::string log = Log();
  const size_t lost = log.find(" lost: the log could not be written (File too large)");
  EXPECT_NE(lost, std::string::npos) << log;
  EXPECT_LT(lost, log.find("SDK client(after) connect"));
  EXPECT_EQ(Count(Err(), "cannot be written (File too large)"), 1u) << "said once";
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0);
}

TEST_F(LogAndSettings, UnreadableSettingsAreLeftAndOversizedOnesKeptAside) {
  const std::string settingsPath = Data() + "/ServiceConfig.ini";
  // Root reads any file: the service then runs as nobody, who owns the folders but not it.
  test::ServiceOptions options = Options(false);
  const bool asRoot = geteuid() == 0;
  WriteSettings(settings_);
  if (asRoot) {
    if (access("/usr/bin/setpriv", X_OK) != 0)
      GTEST_SKIP() << "no setpriv to run the service as another user";
    options.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(settingsPath.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(settingsPath.c_str(), 0600), 0);
  } else {
    ASSERT_EQ(chmod(settingsPath.c_str(), 0), 0);
  }
  struct stat before {};
  ASSERT_EQ(stat(settingsPath.c_str(), &before), 0);
  {
    test::ServiceProcess service;
    ASSERT_TRUE(service.Start(options));
    // On the defaults the SDK port is 7550, which another test may hold: wait for the
    // control thread, which starts whether or not the port can be bound.
    ASSERT_TRUE(Until([&] { return Log().find("System control thread startup!") != std::string::npos; }))
        << Log() << Err();
    const std::string said =
        "ServiceConfig.ini cannot be read: Permission denied; the service runs on the defaults "
        "and leaves " +
        settingsPath + " as it is";
    EXPECT_NE(Log().find(said), std::string::npos) << Log();
    EXPECT_NE(Err().find(said), std::string::npos) << Err();
    EXPECT_NE(Err().find(" with mode 0640 (chown "), std::string::npos) << Err();
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(), 0);
  }
  struct stat after {};
  ASSERT_EQ(stat(settingsPath.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  chmod(settingsPath.c_str(), 0644);
  EXPECT_EQ(ReadFile(settingsPath), settings_) << "the settings are kept";

  // Over 1 MiB: kept aside whole as .bad, the defaults written in its place.
  const std::string big = settings_ + "<!--" + std::string(1 << 20, '-') + "-->\n";
  WriteSettings(big);
  if (asRoot) {
    ASSERT_EQ(chown(settingsPath.c_str(), 65534, 65534), 0);
  }
  test::ServiceProcess service;
  ASSERT_TRUE(service.Start(options));
  ASSERT_TRUE(Until([&] { return Log().find("kept as ServiceConfig.ini.bad") != std::string::npos; }))
      << Log();
  EXPECT_EQ(ReadFile(settingsPath + ".bad"), big);
  EXPECT_NE(ReadFile(settingsPath).find("<SDK Port=\"7550\""), std::string::npos);
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0);
}

TEST_F(LogAndSettings, AMarkThatCannotBeTakenSaysWhyAndWhatFixesIt) {
  WriteSettings(settings_);
  std::ofstream(dir_ + "/file") << "x";
  test::ServiceOptions options = Options(false);
  options.runDir = dir_ + "/file/run";
  test::ServiceProcess service;
  ASSERT_TRUE(service.Start(options));
  const std::string said = "NuvixServiceV7: cannot take the single-instance mark in " + options.runDir +
                           ": Not a directory; running without it, so a second start is not held off. Make " +
                           options.runDir + " a folder this user can write, or set NUVIX_RUNTIME_DIR to one.";
  ASSERT_TRUE(Until([&] { return Err().find(said) != std::string::npos; })) << Err();
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0);
}

TEST_F(LogAndSettings, ADataFolderShutToTheServiceGetsTheFolderFixed) {
  // Mode 0000: the settings file cannot even be seen, so the fix named is the folder's,
  // never a chmod on a file that may not be there. Root passes any mode: the service then
  // runs as nobody, who owns the folders.
  test::ServiceOptions options = Options(false);
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0)
      GTEST_SKIP() << "no setpriv to run the service as another user";
    options.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(chmod(Data().c_str(), 0), 0);
  test::ServiceProcess service;
  ASSERT_TRUE(service.Start(options));
  const std::string fix = "chmod 0755 " + Data() + ")";
  ASSERT_TRUE(Until([&] { return Err().find(fix) != std::string::npos; })) << Err();
  EXPECT_NE(
      Err().find("leaves the data folder " + Data() + " as it is. The folder (mode 0000) is not open to "),
      std::string::npos)
      << Err();
  EXPECT_EQ(Err().find("ServiceConfig.ini;"), std::string::npos) << "no fix names the file: " << Err();
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0);
  chmod(Data().c_str(), 0755);
}

}  // namespace
}  // namespace nuvix

// As a new user tries it: NuvixServiceV7 on a sim folder, framesim playing the built-in drag
// with a TUIO or FLASH output on, and a receiver of our own, oscdump or a socket client
// watching what arrives.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <tinyxml.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "service/tests/tuio_flash/flash_client.h"
#include "service/tests/tuio_flash/tuio_decode.h"
#include "service/tests/tuio_flash_e2e/service_run.h"
#include "tools/testsupport/framesim_process.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a whole run may take on a loaded machine: a limit against a hang.
constexpr auto kRunLimit = 60s;

// A UDP socket on 127.0.0.1 at a port below 32,768 (a TUIO word holds 15 bits of port).
UniqueFd BindUdp(uint16_t& port) {
  for (uint16_t p = uint16_t(21000 + (::getpid() % 500) * 20); p < 32000; ++p) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(p);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      port = p;
      return fd;
    }
  }
  return UniqueFd();
}

class OutputsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access((std::string(NUVIX_BINARY_DIR) + "/service/NuvixServiceV7").c_str(), X_OK) != 0 ||
        ::access(test::FramesimPath().c_str(), X_OK) != 0)
      GTEST_SKIP() << "NuvixServiceV7 or framesim is not built";
    ASSERT_TRUE(folders_.Valid());
    ASSERT_TRUE(folders_.StartService(service_));
  }
  // framesim with the drag and these outputs.
  void StartFrame(const std::string& outputs) {
    ASSERT_TRUE(sim_.Start({test::FramesimPath(), "--dir", folders_.Sim(), "--no-state", "--outputs", outputs,
                            "--scene", "drag"}));
  }

  test::ServiceFolders folders_;
  test::ServiceProcess service_;
  test::FramesimProcess sim_;
};

// What a drag must look like on the wire: one session through every set, positions in
// 0..1, and at the end an alive list without it.
struct DragCheck {
  std::set<int32_t> sessions;
  int sets = 0;
  bool inUnitSquare = true;
  bool ended = false;  // an empty alive list after the sets
  void Set(int32_t session, float x, float y) {
    sessions.insert(session);
    ++sets;
    inUnitSquare &= x >= 0 && x <= 1 && y >= 0 && y <= 1;
  }
  void Alive(size_t count) { ended |= sets > 0 && count == 0; }
};

TEST_F(OutputsEndToEnd, AnOscpackReceiverSeesTheDragAsOneCursor) {
  uint16_t port = 0;
  UniqueFd rx = BindUdp(port);
  ASSERT_TRUE(rx.Valid());
  StartFrame("tuio=127.0.0.1:" + std::to_string(port));
  DragCheck drag;
  int32_t lastFseq = 0;
  const auto deadline = Clock::now() + kRunLimit;
  while (!drag.ended && Clock::now() < deadline) {
    pollfd p{rx.Get(), POLLIN, 0};
    if (::poll(&p, 1, 100) != 1) continue;
    char buf[4096];
    const ssize_t n = ::recv(rx.Get(), buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    const test::TuioBundle b = test::DecodeTuio(buf, size_t(n));
    ASSERT_TRUE(b.wellFormed);
    ASSERT_TRUE(test::InTuioOrder(b));
    EXPECT_EQ(b.source.rfind("NuvixServiceV7@", 0), 0u);
    EXPECT_GT(b.fseq, lastFseq);
    lastFseq = b.fseq;
    for (const test::TuioSet& s : b.sets) drag.Set(s.session, s.x, s.y);
    drag.Alive(b.alive.size());
  }
  ASSERT_TRUE(drag.ended) << drag.sets << " set messages and no end";
  EXPECT_GE(drag.sets, 50);
  EXPECT_EQ(drag.sessions.size(), 1u);
  EXPECT_TRUE(drag.inUnitSquare);
}

TEST_F(OutputsEndToEnd, OscdumpShowsTheDragAsOneCursor) {
  if (std::system("command -v oscdump >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "oscdump (liblo-tools) is missing";
  uint16_t port = 0;
  { UniqueFd probe = BindUdp(port); }
  test::ChildProcess dump;
  const std::string out = folders_.Path("oscdump.txt");
  ASSERT_TRUE(dump.Start({"oscdump", "-L", std::to_string(port)}, {}, out));
  StartFrame("tuio=127.0.0.1:" + std::to_string(port));
  // Lines as oscdump prints them: time tag, path, types, arguments.
  const std::regex set(R"(/tuio/2Dcur sifffff "set" (-?\d+) (\S+) (\S+) )");
  const std::regex alive(R"(/tuio/2Dcur s(i*) "alive")");
  const std::regex fseq(R"(/tuio/2Dcur si "fseq" (\d+))");
  DragCheck drag;
  long lastFseq = 0;
  bool rising = true;
  size_t lines = 0;
  // Reads the lines added since the last look.
  test::WaitUntil(
      [&] {
        std::ifstream in(out);
        std::string line;
        for (size_t i = 0; i < lines && std::getline(in, line); ++i) {
        }
        while (std::getline(in, line)) {
          if (in.eof()) break;  // a line still being written
          ++lines;
          std::smatch m;
          if (std::regex_search(line, m, set)) drag.Set(std::stoi(m[1]), std::stof(m[2]), std::stof(m[3]));
          if (std::regex_search(line, m, alive)) drag.Alive(m[1].length());
          if (std::regex_search(line, m, fseq)) {
            rising &= std::stol(m[1]) > lastFseq;
            lastFseq = std::stol(m[1]);
          }
        }
        return drag.ended;
      },
      kRunLimit, 50ms);
  ASSERT_TRUE(drag.ended) << drag.sets << " set lines and no end in " << out;
  EXPECT_GE(drag.sets, 50);
  EXPECT_EQ(drag.sessions.size(), 1u);
  EXPECT_TRUE(drag.inUnitSquare);
  EXPECT_TRUE(rising);
}

TEST_F(OutputsEndToEnd, AFlashSocketClientGetsTheDragAsOneCursor) {
  const uint16_t port = test::FreeTcpPort();
  StartFrame("flash=" + std::to_string(port));
  test::FlashClientSocket client;
  // The server listens once the device's output thread runs.
  ASSERT_TRUE(test::WaitUntil([&] { return client.Connect(port); },
                              std::chrono::duration_cast<std::chrono::seconds>(kRunLimit)));
  DragCheck drag;
  const auto deadline = Clock::now() + kRunLimit;
  std::string doc;
  while (!drag.ended && Clock::now() < deadline) {
    if (!client.Next(doc, 1000)) continue;  // no frames before the touch
    TiXmlDocument xml;
    xml.Parse(doc.c_str());
    ASSERT_FALSE(xml.Error()) << xml.ErrorDesc() << "\n" << doc;
    size_t alive = 0;
    for (const TiXmlElement* m = xml.RootElement()->FirstChildElement("MESSAGE"); m != nullptr;
         m = m->NextSiblingElement("MESSAGE")) {
      std::vector<std::string> values;
      for (const TiXmlElement* a = m->FirstChildElement("ARGUMENT"); a != nullptr;
           a = a->NextSiblingElement("ARGUMENT"))
        values.emplace_back(a->Attribute("VALUE"));
      if (values.at(0) == "alive") alive = values.size() - 1;
      if (values.at(0) == "set")
        drag.Set(int32_t(std::stol(values.at(1))), std::stof(values.at(2)), std::stof(values.at(3)));
    }
    drag.Alive(alive);
  }
  ASSERT_TRUE(drag.ended) << drag.sets << " set messages and no end";
  EXPECT_GE(drag.sets, 50);
  EXPECT_EQ(drag.sessions.size(), 1u);
  EXPECT_TRUE(drag.inUnitSquare);
}

}  // namespace
}  // namespace nuvix

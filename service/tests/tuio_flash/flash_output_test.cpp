// The FLASH output: the document, the servers' users and pairs, and what plain socket
// clients get (documents, fseq, lifted touches, clients that never read or went away).
#include "service/outputs/flash_output.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <atomic>
#include <bit>
#include <string>
#include <thread>
#include <vector>

#include "service/outputs/process_outputs.h"
#include "service/tests/mapper/point_frame.h"
#include "service/tests/tuio_flash/flash_client.h"

namespace nuvix {
namespace {

using test::FlashClientSocket;
using test::PointFrame;
using test::WaitUntil;

// Drives CFlashOutput with hand-made frames and watches it from two sides: the server's state
// through FlashServerState, and the wire through FlashClientSocket. Points go through Frame into
// ProcessFrame, and Alive and Fseq take the resulting document apart. Attach takes a user of the
// port's server and Destroy gives it back, so the user count shows when the server must go.
// Connecting does not mean being counted yet, so tests wait for the client count before sending a
// frame whose document must arrive. Coordinates travel as float bits in integer fields.
TouchPoint Point(uint8_t touchId, float x, float y, uint8_t state = kTouchMove, uint8_t rect = 0) {
  TouchPoint p;
  p.touchId = touchId;
  p.touchRectId = rect;
  p.state = state;
  p.x = std::bit_cast<int32_t>(x);
  p.y = std::bit_cast<int32_t>(y);
  return p;
}

// Bit 15 switches the output on and the low 15 bits hold the port: port 20000 (0x4E20) gives the
// word 0xCE20. A port of 32768 or more would run into the switch bit.
HardwareDevConfig FlashConfig(uint16_t port) {
  HardwareDevConfig c;
  c.FlashWord = uint16_t(0x8000 | port);
  return c;
}

void Frame(CFlashOutput& out, std::vector<TouchPoint> points) {
  PointFrame f(std::move(points));
  EXPECT_TRUE(out.ProcessFrame(f.buffer));
}

// Fails the calling test when the port has no server and then returns a default view; ask
// HasServer where absence is an expected answer.
FlashServerView Server(uint16_t port) {
  FlashServerView v;
  EXPECT_TRUE(FlashServerState(port, v)) << port;
  return v;
}

bool HasServer(uint16_t port) {
  FlashServerView v;
  return FlashServerState(port, v);
}

// The session ids a document lists in its alive message, after checking it parses.
std::vector<std::string> Alive(const std::string& doc) {
  TiXmlDocument xml;
  xml.Parse(doc.c_str());
  EXPECT_FALSE(xml.Error()) << xml.ErrorDesc() << "\n" << doc;
  std::vector<std::string> ids;
  const TiXmlElement* root = xml.RootElement();
  if (root == nullptr) return ids;
  const TiXmlElement* alive = root->FirstChildElement("MESSAGE");
  // Only the first MESSAGE is read, which is the alive one. Its leading argument, the word alive
  // itself, has type s, so keeping type i leaves just the session ids.
  for (const TiXmlElement* a = alive ? alive->FirstChildElement("ARGUMENT") : nullptr; a != nullptr;
       a = a->NextSiblingElement("ARGUMENT"))
    if (std::string(a->Attribute("TYPE")) == "i") ids.push_back(a->Attribute("VALUE"));
  return ids;
}

std::string Fseq(const std::string& doc) {
  const size_t at = doc.find("VALUE=\"fseq\"");
  // The marker found above is 12 characters long, so the search resumes behind it and meets the
  // VALUE of the number. The 7 then skips that attribute's name, equals sign and opening quote.
  const size_t v = doc.find("VALUE=\"", at + 12);
  return doc.substr(v + 7, doc.find('"', v + 7) - v - 7);
}

class FlashOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitFlashOutputState();
    port_ = test::FreeTcpPort();
    ASSERT_NE(port_, 0);
  }
  // The bind address is shared by the whole process and one test changes it, so it is set back
  // here, where it happens even if that test stopped at an ASSERT.
  void TearDown() override {
    CloseAllFlashServers();
    SetFlashBindAddress("127.0.0.1");
  }
  uint16_t port_ = 0;
};

TEST(FlashDocument, IsPrintedWithFourBlankIndentsAndLiftedCursorsLeftOut) {
  // The touch id fills the top byte and the device id sits below it: 5 * 16777216 + 2 = 83886082.
  EXPECT_EQ(FlashSessionId(2, 5), 83886082u);
  const std::string doc = BuildFlashDocument(
      {{FlashSessionId(2, 5), kTouchMove, 0.25f, 0.5f}, {FlashSessionId(2, 6), kTouchUp, 0.7f, 0.7f}}, 7);
  EXPECT_EQ(doc,
            "<OSCPACKET ADDRESS=\"127.0.0.1\" PORT=\"54284\" TIME=\"1\">\n"
            "    <MESSAGE NAME=\"/tuio/2Dcur\">\n"
            "        <ARGUMENT TYPE=\"s\" VALUE=\"alive\" />\n"
            "        <ARGUMENT TYPE=\"i\" VALUE=\"83886082\" />\n"
            "    </MESSAGE>\n"
            "    <MESSAGE NAME=\"/tuio/2Dcur\">\n"
            "        <ARGUMENT TYPE=\"s\" VALUE=\"set\" />\n"
            "        <ARGUMENT TYPE=\"i\" VALUE=\"83886082\" />\n"
            "        <ARGUMENT TYPE=\"f\" VALUE=\"0.250000\" />\n"
            "        <ARGUMENT TYPE=\"f\" VALUE=\"0.500000\" />\n"
            "        <ARGUMENT TYPE=\"f\" VALUE=\"0.000000\" />\n"
            "        <ARGUMENT TYPE=\"f\" VALUE=\"0.000000\" />\n"
            "        <ARGUMENT TYPE=\"f\" VALUE=\"0.000000\" />\n"
            "    </MESSAGE>\n"
            "    <MESSAGE NAME=\"/tuio/2Dcur\">\n"
            "        <ARGUMENT TYPE=\"s\" VALUE=\"fseq\" />\n"
            "        <ARGUMENT TYPE=\"i\" VALUE=\"7\" />\n"
            "    </MESSAGE>\n"
            "</OSCPACKET>\n");
}

TEST_F(FlashOutputTest, AClientGetsNulTerminatedDocumentsOfTheLiveCursorsFromItsFirstFrameOn) {
  CFlashOutput out;
  out.deviceId = 2;
  out.Attach(FlashConfig(port_));
  ASSERT_TRUE(HasServer(port_));
  // This frame creates the cursor while nobody is connected. The counter must stay at 0, so that
  // the first document a client ever gets carries fseq 0.
  Frame(out, {Point(5, 0.25f, 0.5f, kTouchDown)});
  EXPECT_EQ(Server(port_).fseq, 0u) << "no client: no document";

  FlashClientSocket client;
  ASSERT_TRUE(client.Connect(port_));
  ASSERT_TRUE(WaitUntil([&] { return Server(port_).clients == 1; }));
  Frame(out, {Point(5, 0.3f, 0.5f)});
  std::string doc;
  ASSERT_TRUE(client.Next(doc));
  EXPECT_EQ(Alive(doc), (std::vector<std::string>{"83886082"}));
  EXPECT_NE(doc.find("VALUE=\"0.300000\""), std::string::npos);
  EXPECT_EQ(Fseq(doc), "0");

  // The document of the up frame no longer lists the touch, and the cursor is freed.
  Frame(out, {Point(5, 0.3f, 0.5f, kTouchUp)});
  ASSERT_TRUE(client.Next(doc));
  EXPECT_TRUE(Alive(doc).empty());
  EXPECT_EQ(doc.find("\"set\""), std::string::npos);
  EXPECT_TRUE(Server(port_).cursors.empty());
  // A frame without points still sends a document: the move had fseq 0, the lift 1 and this one 2.
  Frame(out, {});
  ASSERT_TRUE(client.Next(doc));
  EXPECT_EQ(Fseq(doc), "2");
}

TEST_F(FlashOutputTest, TwoDevicesOnOnePortRaiseFseqByTwoPerPairOfFrames) {
  CFlashOutput a, b;
  a.deviceId = 1;
  b.deviceId = 2;
  a.Attach(FlashConfig(port_));
  b.Attach(FlashConfig(port_));
  EXPECT_EQ(Server(port_).users, 2u);
  FlashClientSocket client;
  ASSERT_TRUE(client.Connect(port_));
  ASSERT_TRUE(WaitUntil([&] { return Server(port_).clients == 1; }));
  for (int pair = 0; pair < 3; ++pair) {
    Frame(a, {Point(1, 0.1f, 0.1f)});
    Frame(b, {Point(1, 0.9f, 0.9f)});
  }
  // Three pairs of frames make six documents numbered 0 to 5; the view shows the number the next
  // one will get.
  EXPECT_EQ(Server(port_).fseq, 6u);
  std::string doc;
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(client.Next(doc));
  EXPECT_EQ(Fseq(doc), "5");
  // Both devices used touch id 1, and the device id in the low bits keeps them apart: 16777216 + 2
  // and 16777216 + 1. One document lists the cursors of both, although each frame came from one
  // device.
  EXPECT_EQ(Alive(doc), (std::vector<std::string>{"16777218", "16777217"}));

  a.Destroy();
  EXPECT_EQ(Server(port_).users, 1u) << "the other device's server stays";
  b.Destroy();
  EXPECT_FALSE(HasServer(port_));
}

TEST_F(FlashOutputTest, EachPairHoldsOneUserSoTheLastReleaseFreesTheServerAndItsPort) {
  HardwareDevConfig c;
  c.CalRectCount = 3;
  c.CalRects[0].TouchRectId = 1;
  c.CalRects[0].FlashWord = uint16_t(0x8000 | port_);
  c.CalRects[1] = c.CalRects[0];  // the same area and port again: no second pair
  c.CalRects[2].TouchRectId = 2;
  c.CalRects[2].FlashWord = uint16_t(port_);  // switched off
  CFlashOutput out;
  out.Attach(c);
  // Three areas leave one pair. If the repeated area took a user without a pair to give it back,
  // the count would still be 1 after Destroy and the server would outlive its output.
  ASSERT_EQ(out.pairs.size(), 1u);
  EXPECT_EQ(Server(port_).users, 1u);
  out.Destroy();
  EXPECT_FALSE(HasServer(port_));
  CFlashOutput again;
  again.Attach(c);
  EXPECT_TRUE(HasServer(port_)) << "the port was freed";
  again.Destroy();
}

TEST_F(FlashOutputTest, APortThatCannotBeBoundGivesNoServerAndNoPair) {
  // A listener of our own holds the port.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port_);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd.Get(), 1), 0);
  CFlashOutput out;
  out.Attach(FlashConfig(port_));
  EXPECT_FALSE(HasServer(port_));
  EXPECT_TRUE(out.pairs.empty());
  // Having no pair is not an error for the frame: ProcessFrame must still return true, which Frame
  // checks, and Destroy must cope with having nothing to release.
  Frame(out, {Point(1, 0.5f, 0.5f)});
  out.Destroy();
}

TEST_F(FlashOutputTest, ServersListenOnTheConfiguredAddressOnly) {
  ASSERT_FALSE(SetFlashBindAddress("not an address"));
  ASSERT_TRUE(SetFlashBindAddress("127.0.0.2"));
  CFlashOutput out;
  out.Attach(FlashConfig(port_));
  ASSERT_TRUE(HasServer(port_));
  FlashClientSocket there, loopback;
  EXPECT_TRUE(there.Connect(port_, 0x7F000002u));
  EXPECT_FALSE(loopback.Connect(port_, INADDR_LOOPBACK));
  out.Destroy();
}

// A client that never reads fills its socket and is dropped; one that closed is dropped
// after six failed sends; neither blocks a frame nor raises SIGPIPE.
TEST_F(FlashOutputTest, ClientsThatStopReadingOrWentAwayAreDroppedWithoutBlockingFrames) {
  CFlashOutput out;
  out.Attach(FlashConfig(port_));
  FlashClientSocket stalled, gone, reader;
  // The small receive buffer, set before connecting, makes the unread documents back up into the
  // server's socket after fewer frames.
  ASSERT_TRUE(stalled.Connect(port_, INADDR_LOOPBACK, 4096));
  ASSERT_TRUE(gone.Connect(port_));
  ASSERT_TRUE(reader.Connect(port_));
  ASSERT_TRUE(WaitUntil([&] { return Server(port_).clients == 3; }));
  // Closed only after all three clients were counted, so that this one is dropped by failing sends
  // and not for having never been accepted.
  gone.Close();
  std::vector<TouchPoint> many;
  for (int i = 0; i < 40; ++i) many.push_back(Point(uint8_t(i), 0.5f, 0.5f));
  std::string doc;
  int frames = 0;
  // Ends when one client is left. The reader takes one document per frame, so its own socket never
  // fills and it is the one that must remain. The limit of 20000 frames turns a client that is
  // never dropped into a failed check instead of an endless loop.
  while (Server(port_).clients > 1 && frames < 20000) {
    Frame(out, many);
    ++frames;
    ASSERT_TRUE(reader.Next(doc)) << "frame " << frames;
  }
  EXPECT_EQ(Server(port_).clients, 1) << "after " << frames << " frames";
  EXPECT_EQ(Alive(doc).size(), 40u);
  out.Destroy();
}

// Run under TSan too: the accept thread is woken and joined before the server goes, while
// clients connect and another device's output thread sends documents.
TEST_F(FlashOutputTest, DestroyingAServerWithClientsConnectingAndConnectedIsClean) {
  for (int round = 0; round < 4; ++round) {
    const uint16_t port = test::FreeTcpPort();
    CFlashOutput out, other;
    out.deviceId = 1;
    other.deviceId = 2;
    out.Attach(FlashConfig(port));
    other.Attach(FlashConfig(port));
    ASSERT_TRUE(HasServer(port));
    std::vector<FlashClientSocket> clients(4);
    for (FlashClientSocket& c : clients) ASSERT_TRUE(c.Connect(port));
    std::atomic<bool> stop{false};
    // Connect results are ignored here, since the listener may go away at any point of this loop.
    std::thread connector([&] {
      for (int i = 0; i < 100 && !stop.load(); ++i) {
        FlashClientSocket c;
        c.Connect(port);
      }
    });
    // Frame expects true from ProcessFrame, so in the odd rounds a frame that finds its server
    // already closed must not be reported as a failure.
    std::thread frames([&] {
      while (!stop.load()) Frame(other, {Point(2, 0.5f, 0.5f)});
    });
    Frame(out, {Point(1, 0.5f, 0.5f, kTouchDown)});
    if (round % 2 == 0) {  // the devices release the server; the last release destroys it
      // Here the server loses one of its two users while the other device is still sending. That
      // device is destroyed only after its thread has been joined, because ProcessFrame and
      // Destroy work on the same object.
      out.Destroy();
      stop.store(true);
      frames.join();
      other.Destroy();
    } else {  // the service stops while a device still sends
      CloseAllFlashServers();
      stop.store(true);
      frames.join();
      // The state is set up again only once the sender has stopped. The two outputs still hold
      // pairs from before the close, and destroying them must work although their server is gone.
      InitFlashOutputState();
      out.Destroy();
      other.Destroy();
    }
    connector.join();
    EXPECT_FALSE(HasServer(port));
    // Closed skips documents still waiting in the socket and takes both an orderly end and a reset
    // as closed, so it does not matter how far the server had got with a client.
    for (FlashClientSocket& c : clients) EXPECT_TRUE(c.Closed()) << "round " << round;
  }
}

}  // namespace
}  // namespace nuvix

/*
 * Turns touch points into XML documents and streams them to the TCP clients of a server per port.
 * Attach reads the configuration into pairs of touch area and port, and each pair counts as one
 * user of its server. ProcessFrame files a frame's points as cursors on the servers their areas
 * name, then has each server build and send one document, while an accept thread per server adds
 * clients beside it. InitFlashOutputState must run before Attach has an effect; after
 * CloseAllFlashServers the outputs may still be called and do nothing.
 */
#include "service/outputs/flash_output.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/clock.h"
#include "platform/poll_thread.h"
#include "platform/unique_fd.h"
#include "service/base/service_log.h"
#include "service/outputs/process_outputs.h"

namespace nuvix {

namespace {

// A FlashWord is a switch in its top bit and a port in the other 15: 0x8BB8 means on, port 0x0BB8
// = 3000. Ports above 32767 cannot be expressed.
constexpr uint16_t kSwitchBit = 0x8000;
constexpr uint16_t kPortMask = 0x7FFF;
constexpr int kListenBacklog = 5;
constexpr uint32_t kMaxFailedSends = 6;     // the sixth failure in a row drops the client
constexpr size_t kMaxFlashClients = 32;     // per port
constexpr int kAcceptRetryMs = 200;         // between accepts while descriptors run out
constexpr uint64_t kRefusalBurstMs = 1000;  // refusals closer than this are one burst

// Erasing a client from the list closes its connection, as the socket is owned here.
struct FlashClient {
  uint32_t failures = 0;
  UniqueFd socket;
};

// The last known state of one touch, keyed by device and touch identifier because devices may
// share a server. It outlives the frame and goes once a document has been built after its lift.
struct FlashCursor {
  uint32_t deviceId = 0;
  uint8_t touchId = 0;
  uint32_t sessionId = 0;
  uint8_t state = 0;
  float x = 0, y = 0;
  float extra1 = 0, extra2 = 0;  // always 0
};

// Shared by the accept thread, which adds clients, and by the frame path, which fills cursors and
// sends. The port and listening socket are set before the thread starts, so reading them needs no
// lock.
struct CFlashServer {
  std::mutex mutex;  // guards clients, cursors and the document buffer
  PollThread acceptThread;
  uint16_t port = 0;
  UniqueFd listenSocket;
  std::vector<FlashClient> clients;  // newest first
  std::vector<FlashCursor> cursors;  // newest first
  // Pairs, not clients: two areas of one device on the same port count as two. Changed under the
  // state mutex, not the server's.
  uint32_t users = 0;
  // Advances by one for each document built, so it stands still while no client is connected.
  uint32_t fseq = 0;
  std::unique_ptr<char[]> buffer;
  size_t capacity = 0;
  // Accept thread only.
  bool acceptStalled = false;  // descriptors ran out; logged once until an accept works
  uint64_t refusedAtMs = 0;    // last connection closed over the limit (0: none yet)
};

// Process-wide FLASH state; the mutex "exists" between InitFlashOutputState and
// CloseAllFlashServers. Lock order: this mutex, then a server's.
struct FlashState {
  std::mutex mutex;
  std::atomic<bool> open{false};
  std::vector<std::unique_ptr<CFlashServer>> servers;  // newest first
  // Host byte order; CreateFlashServer converts it for bind.
  uint32_t bindAddress = INADDR_LOOPBACK;
};

FlashState& State() {
  static FlashState state;
  return state;
}

std::string Decimal(int32_t v) {
  // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of room.
  char text[16];
  const auto r = std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

// "%f" in the C locale: six decimals, whatever locale the process runs in.
std::string Fixed(float v) {
  // The longest finite float needs 47 characters: sign, 39 digits, point and six decimals.
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, double(v), std::chars_format::fixed, 6);
  return r.ec == std::errc{} ? std::string(text, r.ptr) : std::string("0.000000");
}

// LinkEndChild hands the element to the tree, so the returned pointer is good for as long as the
// document lives and must not be deleted.
TiXmlElement* Argument(TiXmlElement& message, const char* type, const std::string& value) {
  auto* a = new TiXmlElement("ARGUMENT");
  a->SetAttribute("TYPE", type);
  a->SetAttribute("VALUE", value.c_str());
  message.LinkEndChild(a);
  return a;
}

TiXmlElement* Message(TiXmlElement& root) {
  auto* m = new TiXmlElement("MESSAGE");
  m->SetAttribute("NAME", "/tuio/2Dcur");
  root.LinkEndChild(m);
  return m;
}

// Any other state counts as lifted: the cursor is left out of the document and then dropped.
bool Listed(uint8_t state) { return state == kTouchDown || state == kTouchMove; }

// Call with the state mutex held; the pointer is good until it is released, since another thread
// may then remove the server.
CFlashServer* FindServer(uint16_t port) {
  for (const auto& s : State().servers)
    if (s->port == port) return s.get();
  return nullptr;
}

// An accept error that passes when descriptors or memory come free again.
bool AcceptErrorPasses(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Takes every waiting connection up to the client limit; a further one is closed at once.
// When descriptors or memory run out it waits and tries again (the connection stays
// queued); any other failure ends the thread.
void AcceptClients(CFlashServer& server) {
  for (;;) {
    // The listening socket does not block, so the loop drains the queue and ends on EAGAIN.
    const int fd = ::accept4(server.listenSocket.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Copied at once, because later calls may overwrite errno.
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) return;
      // An interrupted call, or a peer that gave up while queued, says nothing about the next
      // connection.
      if (error == EINTR || error == ECONNABORTED) continue;
      if (AcceptErrorPasses(error)) {
        if (!server.acceptStalled)
          LogPrint(true, "Accepting on flash port %d failed (%d:%s); retrying", int(server.port), error,
                   std::strerror(error));
        server.acceptStalled = true;
        // The queued connection keeps the socket readable, so without this pause the thread would
        // retry without rest. A stop request ends the wait early.
        server.acceptThread.WaitForStop(kAcceptRetryMs);
        return;
      }
      LogPrint(true, "Accepting on flash port %d failed (%d:%s)", int(server.port), error,
               std::strerror(error));
      server.acceptThread.Stop();
      return;
    }
    // Owns the descriptor from here on, so a connection that is not moved into the list is closed
    // when this pass ends.
    UniqueFd client(fd);
    server.acceptStalled = false;
    {
      // The lock ends with this block, so the refusal below is logged without holding up a frame.
      std::lock_guard lock(server.mutex);
      if (server.clients.size() < kMaxFlashClients) {
        FlashClient c;
        c.socket = std::move(client);
        server.clients.insert(server.clients.begin(), std::move(c));
        continue;
      }
    }
    // Over the limit: closed at once; one line for a burst of them.
    const uint64_t now = NowMilliseconds();
    // Measured from the previous refusal, not from the logged one. Refusals at 5000, 5600 and 6400
    // ms give one line, as the gaps are 600 and 800; one at 7500 comes 1100 later and is logged
    // again.
    const bool refusedFirst = server.refusedAtMs == 0 || now - server.refusedAtMs > kRefusalBurstMs;
    // Zero is kept for "none yet", so a clock reading of 0 is stored as 1.
    server.refusedAtMs = now == 0 ? 1 : now;
    if (refusedFirst)
      LogPrint(true, "Flash port %d serves %d clients; further connections are closed", int(server.port),
               int(kMaxFlashClients));
  }
}

// Null on any failure, with the reason logged and the socket closed by its owner. Call with the
// state mutex held, as the bind address is read here.
std::unique_ptr<CFlashServer> CreateFlashServer(uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) {
    LogPrint(true, "Binding flash port %d failed", int(port));
    return nullptr;
  }
  // Lets the port be bound again while connections of an earlier server are still in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(State().bindAddress);
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    LogPrint(true, "Binding flash port %d failed", int(port));
    return nullptr;
  }
  if (::listen(fd.Get(), kListenBacklog) != 0) {
    LogPrint(true, "Listening on flash port %d failed (%d:%s)", int(port), errno, std::strerror(errno));
    return nullptr;
  }
  auto server = std::make_unique<CFlashServer>();
  server->port = port;
  server->listenSocket = std::move(fd);
  // The heap object stays put when its unique_ptr is moved into the list, so the callback's bare
  // pointer holds until DestroyFlashServer has stopped the thread.
  CFlashServer* raw = server.get();
  // Comes last because the callback may run at once and needs the port and the listening socket.
  const int e = server->acceptThread.Watch(server->listenSocket.Get(), [raw] { AcceptClients(*raw); });
  if (e != 0) {
    LogPrint(true, "Flash port %d has no accept thread (%d:%s)", int(port), e, std::strerror(e));
    return nullptr;
  }
  return server;
}

// Wakes and joins the accept thread before anything it uses is freed.
void DestroyFlashServer(std::unique_ptr<CFlashServer> server) {
  // Called without the server's mutex: the accept callback takes that mutex, and joining while
  // holding it could wait forever.
  server->acceptThread.Stop();
  {
    std::lock_guard lock(server->mutex);
    server->cursors.clear();
    server->clients.clear();
  }
  server->listenSocket.Reset();
}

// Call with the state mutex held. The entry leaves the list before the server is taken down.
// Joining under the state mutex cannot deadlock on it, because AcceptClients takes just the
// server's own.
void RemoveServer(CFlashServer* server) {
  auto& list = State().servers;
  auto it = std::find_if(list.begin(), list.end(), [server](const auto& p) { return p.get() == server; });
  if (it == list.end()) return;
  std::unique_ptr<CFlashServer> owned = std::move(*it);
  list.erase(it);
  DestroyFlashServer(std::move(owned));
}

// Adds a pair and a user of its port's server, making the server when none serves the port.
void AddPair(std::vector<FlashPair>& pairs, uint8_t touchRectId, uint16_t port) {
  FlashState& st = State();
  CFlashServer* server = FindServer(port);
  if (server == nullptr) {
    std::unique_ptr<CFlashServer> made = CreateFlashServer(port);
    // No pair is recorded without a server, so points of this area are skipped in ProcessFrame.
    if (made == nullptr) return;
    server = made.get();
    st.servers.insert(st.servers.begin(), std::move(made));
  }
  ++server->users;
  pairs.insert(pairs.begin(), FlashPair{touchRectId, port});
}

// Sends the text and its NUL to every client; a client whose stream breaks or that failed
// six sends in a row is dropped. Called with the server's mutex held.
void SendToClients(CFlashServer& server, size_t length) {
  for (auto it = server.clients.begin(); it != server.clients.end();) {
    // MSG_DONTWAIT keeps a slow reader from holding up the frame; MSG_NOSIGNAL makes a closed peer
    // an error return instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(it->socket.Get(), server.buffer.get(), length, MSG_NOSIGNAL | MSG_DONTWAIT);
    bool drop = false;
    if (n < 1) {
      // Nothing went out, so the stream still ends on a whole document and the client may go on.
      // Five misses and then a full send set the count back to 0; a sixth miss in a row drops it.
      drop = ++it->failures >= kMaxFailedSends;
    } else if (size_t(n) < length) {
      drop = true;  // the rest of the document is lost; the client's stream would not parse
    } else {
      it->failures = 0;
    }
    it = drop ? server.clients.erase(it) : it + 1;
  }
}

void SendDocument(CFlashServer& server) {
  // Without clients no document is built and the cursors keep their state, lifted ones included,
  // until someone connects.
  if (server.clients.empty()) return;
  std::vector<FlashCursorView> views;
  views.reserve(server.cursors.size());
  for (const FlashCursor& c : server.cursors) views.push_back({c.sessionId, c.state, c.x, c.y});
  // A lift reaches the client as the absence of its identifier from the alive list, so one
  // document without the cursor is enough.
  std::erase_if(server.cursors, [](const FlashCursor& c) { return !Listed(c.state); });
  for (FlashCursor& c : server.cursors) c.state = kTouchMove;
  const std::string text = BuildFlashDocument(views, server.fseq++);
  // The NUL is sent too: it marks where one document ends and the next begins on the stream.
  const size_t length = text.size() + 1;
  if (server.buffer == nullptr || server.capacity < length) {
    // The first document sets the size exactly, later ones double it: from 700 bytes, a document
    // of 1500 goes over 1400 to 2800. The old content is not kept, as the whole text is copied in
    // next.
    size_t capacity = server.buffer == nullptr ? length : server.capacity;
    while (capacity < length) capacity *= 2;
    server.buffer = std::make_unique<char[]>(capacity);
    server.capacity = capacity;
  }
  std::memcpy(server.buffer.get(), text.c_str(), length);
  SendToClients(server, length);
}

}  // namespace

// Writes one alive message with the listed identifiers, one set message per listed cursor and a
// closing fseq message. Without listed cursors the alive message has no identifiers, which tells a
// client that all touches are gone.
std::string BuildFlashDocument(const std::vector<FlashCursorView>& cursors, uint32_t fseq) {
  TiXmlDocument doc;
  auto* root = new TiXmlElement("OSCPACKET");
  // Fixed text: these attributes do not follow the address or port the server listens on.
  root->SetAttribute("ADDRESS", "127.0.0.1");
  root->SetAttribute("PORT", "54284");
  root->SetAttribute("TIME", "1");
  doc.LinkEndChild(root);
  TiXmlElement* alive = Message(*root);
  Argument(*alive, "s", "alive");
  // Printed as signed, so touch identifiers from 128 up come out negative: touch 128 of device 1
  // is 0x80000001, printed as -2147483647.
  for (const FlashCursorView& c : cursors)
    if (Listed(c.state)) Argument(*alive, "i", Decimal(int32_t(c.sessionId)));
  for (const FlashCursorView& c : cursors) {
    if (!Listed(c.state)) continue;
    TiXmlElement* set = Message(*root);
    Argument(*set, "s", "set");
    Argument(*set, "i", Decimal(int32_t(c.sessionId)));
    Argument(*set, "f", Fixed(c.x));
    Argument(*set, "f", Fixed(c.y));
    for (int i = 0; i < 3; ++i) Argument(*set, "f", Fixed(0));  // velocity pair, acceleration
  }
  TiXmlElement* frame = Message(*root);
  Argument(*frame, "s", "fseq");
  Argument(*frame, "i", Decimal(int32_t(fseq)));
  TiXmlPrinter printer;
  printer.SetIndent("    ");
  printer.SetLineBreak("\n");
  doc.Accept(&printer);
  return std::string(printer.CStr(), printer.Size());
}

void CFlashOutput::Attach(const HardwareDevConfig& config) {
  // Must run before the lock below, as it takes the same non-recursive mutex. If this device was a
  // server's last user, that server closes and its clients have to connect again, even when the
  // new configuration names the same port.
  ReleasePairs();
  FlashState& st = State();
  std::lock_guard lock(st.mutex);
  if (!st.open.load()) return;
  const int count = std::min<int>(config.CalRectCount, kMaxCalRects);
  // Without calibration rectangles the device is one area with identifier 0, switched by its own
  // FlashWord.
  if (count <= 0) {
    if (config.FlashWord & kSwitchBit) AddPair(pairs, 0, uint16_t(config.FlashWord & kPortMask));
    return;
  }
  for (int i = 0; i < count; ++i) {
    const CalRect& r = config.CalRects[size_t(i)];
    if (!(r.FlashWord & kSwitchBit)) continue;
    // The first switched-on rectangle with an identifier wins, so that an area leads to one port.
    const bool known = std::any_of(pairs.begin(), pairs.end(),
                                   [&r](const FlashPair& p) { return p.touchRectId == r.TouchRectId; });
    if (!known) AddPair(pairs, r.TouchRectId, uint16_t(r.FlashWord & kPortMask));
  }
}

bool CFlashOutput::ProcessFrame(FramePointBuffer& buffer) {
  FlashState& st = State();
  std::lock_guard lock(st.mutex);
  if (!st.open.load()) return true;
  for (const TouchPoint* p = buffer.points; p != nullptr; p = p->next) {
    auto pair = std::find_if(pairs.begin(), pairs.end(),
                             [p](const FlashPair& f) { return f.touchRectId == p->touchRectId; });
    if (pair == pairs.end()) continue;
    CFlashServer* server = FindServer(pair->port);
    if (server == nullptr) continue;
    std::lock_guard serverLock(server->mutex);
    // Touch identifiers may repeat between devices that share this server, so both parts of the
    // key are compared.
    auto c = std::find_if(server->cursors.begin(), server->cursors.end(), [this, p](const FlashCursor& f) {
      return f.deviceId == deviceId && f.touchId == p->touchId;
    });
    if (c == server->cursors.end()) {
      FlashCursor made;
      made.deviceId = deviceId;
      made.touchId = p->touchId;
      made.sessionId = FlashSessionId(deviceId, p->touchId);
      // The insertion invalidates iterators, so the one used below is taken from its result.
      c = server->cursors.insert(server->cursors.begin(), made);
    }
    c->state = p->state;
    // The integer field carries the bits of a float here, so it is reinterpreted, not converted:
    // 0x3F000000 reads as 0.5.
    c->x = std::bit_cast<float>(p->x);
    c->y = std::bit_cast<float>(p->y);
    c->extra1 = c->extra2 = 0;
  }
  // Covers all servers, not just those of this device, and runs for a frame without points too. A
  // port shared by two devices thus gets a document for each frame of either.
  for (const auto& server : st.servers) {
    std::lock_guard serverLock(server->mutex);
    SendDocument(*server);
  }
  return true;
}

void CFlashOutput::ReleasePairs() {
  FlashState& st = State();
  std::lock_guard lock(st.mutex);
  for (const FlashPair& p : pairs) {
    CFlashServer* server = FindServer(p.port);
    // The last user takes the server down. After CloseAllFlashServers no server is found and the
    // pair is simply forgotten.
    if (server != nullptr && --server->users == 0) RemoveServer(server);
  }
  pairs.clear();
}

void CFlashOutput::Destroy() {
  ReleasePairs();
  pairs.shrink_to_fit();
}

bool SetFlashBindAddress(const std::string& address) {
  in_addr parsed{};
  // Parsed before anything is stored, so bad text changes nothing.
  if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
  FlashState& st = State();
  std::lock_guard lock(st.mutex);
  st.bindAddress = ntohl(parsed.s_addr);
  return true;
}

bool FlashServerState(uint16_t port, FlashServerView& view) {
  FlashState& st = State();
  std::lock_guard lock(st.mutex);
  CFlashServer* server = FindServer(port);
  if (server == nullptr) return false;
  // Both locks are needed: users changes under the state mutex, clients and cursors under the
  // server's.
  std::lock_guard serverLock(server->mutex);
  view = FlashServerView{server->port, server->users, server->fseq, int(server->clients.size()), {}};
  for (const FlashCursor& c : server->cursors) view.cursors.push_back({c.sessionId, c.state, c.x, c.y});
  return true;
}

void CloseAllFlashServers() {
  FlashState& st = State();
  std::lock_guard lock(st.mutex);
  // Cleared under the same lock that Attach and ProcessFrame check it under, so neither can add or
  // use a server once the lock is released.
  st.open.store(false);
  while (!st.servers.empty()) RemoveServer(st.servers.front().get());
}

void InitFlashOutputState() {
  FlashState& st = State();
  std::lock_guard lock(st.mutex);
  st.servers.clear();
  // Until this is set, Attach adds no pairs and ProcessFrame returns at once.
  st.open.store(true);
}

}  // namespace nuvix

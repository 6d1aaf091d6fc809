#include "platform/tuio_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "common/clock.h"
#include "ip/UdpSocket.h"
#include "platform/platform_log.h"
#include "platform/unique_fd.h"

namespace nuvix {

namespace {

constexpr const char* kSourcePrefix = "NuvixServiceV7@";

// An OSC string: the text, a NUL and padding to a multiple of 4.
constexpr size_t OscStringBytes(size_t length) { return (length + 4) & ~size_t(3); }

constexpr size_t kProfileBytes = OscStringBytes(11);

bool IsLoopback(uint32_t address) { return (address >> 24) == 127; }

constexpr size_t kIpUdpHeaderBytes = 28;  // IPv4 without options, and UDP

// The largest datagram that leaves for the address unfragmented: the path MTU the kernel
// reports for it (IP_MTU of a socket connected there) less the headers; 0 when unknown.
size_t PathDatagramLimit(uint32_t address, uint16_t port) {
  UniqueFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!probe.Valid()) return 0;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(address);
  if (::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return 0;
  int mtu = 0;
  socklen_t size = sizeof mtu;
  if (::getsockopt(probe.Get(), IPPROTO_IP, IP_MTU, &mtu, &size) != 0 || mtu <= int(kIpUdpHeaderBytes))
    return 0;
  return size_t(mtu) - kIpUdpHeaderBytes;
}

}  // namespace

std::string TuioLocalHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name) != 0) return "localhost";
  name[HOST_NAME_MAX] = '\0';
  return name[0] != '\0' ? std::string(name) : std::string("localhost");
}

size_t TuioSourceElementBytes(size_t sourceLength) {
  return 4 + kProfileBytes + OscStringBytes(3) + OscStringBytes(6) + OscStringBytes(sourceLength);
}

size_t TuioAliveElementBytes(int aliveCount) {
  return 4 + kProfileBytes + OscStringBytes(2 + size_t(aliveCount)) + OscStringBytes(5) +
         4 * size_t(aliveCount);
}

static_assert(4 + kProfileBytes + OscStringBytes(8) + OscStringBytes(3) + 4 + 5 * 4 == kTuioSetElementBytes);
static_assert(4 + kProfileBytes + OscStringBytes(3) + OscStringBytes(4) + 4 == kTuioFseqElementBytes);

namespace {

char* PutBE32(char* out, uint32_t v) {
  out[0] = char(v >> 24);
  out[1] = char(v >> 16);
  out[2] = char(v >> 8);
  out[3] = char(v);
  return out + 4;
}

char* PutBE32(char* out, float v) { return PutBE32(out, std::bit_cast<uint32_t>(v)); }

// The text, a NUL and NULs up to the next multiple of 4.
char* PutOscString(char* out, const char* text, size_t length) {
  const size_t bytes = OscStringBytes(length);
  std::memcpy(out, text, length);
  std::memset(out + length, 0, bytes - length);
  return out + bytes;
}

constexpr char kBundleHeader[kTuioBundleHeaderBytes] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0,
                                                        0,   0,   0,   0,   0,   0,   0,   1};  // immediate
constexpr char kProfileAddress[kProfileBytes] = {'/', 't', 'u', 'i', 'o', '/', '2', 'D', 'c', 'u', 'r', 0};
// The fixed start of a set and an fseq element: size, address, type tags, first argument.
constexpr char kSetPrefix[32] = {0,   0,   0,   52,  '/', 't', 'u', 'i', 'o', '/', '2',
                                 'D', 'c', 'u', 'r', 0,   ',', 's', 'i', 'f', 'f', 'f',
                                 'f', 'f', 0,   0,   0,   0,   's', 'e', 't', 0};
constexpr char kFseqPrefix[28] = {0,   0, 0,   28,  '/', 't', 'u', 'i', 'o', '/', '2', 'D', 'c', 'u',
                                  'r', 0, ',', 's', 'i', 0,   'f', 's', 'e', 'q', 0,   0,   0,   0};
static_assert(sizeof kSetPrefix + 24 == kTuioSetElementBytes);
static_assert(sizeof kFseqPrefix + 4 == kTuioFseqElementBytes);

}  // namespace

TuioServer::TuioServer(uint32_t address, uint16_t port) {
  if (IsLoopback(address)) {
    maxDatagram_ = kTuioLoopbackDatagram;
  } else {
    const size_t path = PathDatagramLimit(address, port);
    maxDatagram_ = path != 0 ? path : kTuioNetworkDatagram;
  }
  SetSource(TuioLocalHostName());
  try {
    socket_ = std::make_unique<UdpTransmitSocket>(IpEndpointName(static_cast<unsigned long>(address), port));
    valid_ = true;
  } catch (const std::exception& e) {
    char line[192];
    std::snprintf(line, sizeof line, "TUIO sender to %u.%u.%u.%u:%u could not be made: %s", address >> 24,
                  (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF, unsigned(port), e.what());
    PlatformLog(line);
  }
}

TuioServer::TuioServer(PacketSink sink, void* context, size_t maxDatagram, const std::string& hostName)
    : sink_(sink), sinkContext_(context), valid_(sink != nullptr), maxDatagram_(maxDatagram) {
  SetSource(hostName);
}

TuioServer::~TuioServer() = default;

void TuioServer::SetSource(const std::string& hostName) {
  startMs_ = NowMilliseconds();
  // The host name is cut where a bundle with 255 live cursors and one set message would
  // not fit the datagram limit (at least an Ethernet frame's payload: on a smaller path
  // such a bundle cannot fit at all), so every frame can be sent.
  const size_t fixed = kTuioBundleHeaderBytes + TuioAliveElementBytes(kTuioMaxCursors) +
                       kTuioSetElementBytes + kTuioFseqElementBytes + TuioSourceElementBytes(0);
  const size_t limit = std::max(maxDatagram_, kTuioNetworkDatagram);
  const size_t room = limit > fixed ? limit - fixed : 0;
  // OscStringBytes(n) - OscStringBytes(0) = room keeps n at most room + 3 (then cut to
  // a multiple of 4 minus 1).
  const size_t prefix = std::char_traits<char>::length(kSourcePrefix);
  const size_t maxLength = (room & ~size_t(3)) + 3;
  std::string host = hostName.substr(0, hostName.find('.'));
  if (prefix + host.size() > maxLength) host.resize(maxLength > prefix ? maxLength - prefix : 0);
  source_ = kSourcePrefix + host;

  bufferSize_ = kTuioBundleHeaderBytes + TuioSourceElementBytes(source_.size()) +
                TuioAliveElementBytes(kTuioMaxCursors) + kTuioMaxCursors * kTuioSetElementBytes +
                kTuioFseqElementBytes;
  buffer_ = std::make_unique<char[]>(bufferSize_);

  // Bundle header and source message: the same for every bundle this server sends.
  char* out = buffer_.get();
  std::memcpy(out, kBundleHeader, sizeof kBundleHeader);
  out = PutBE32(out + sizeof kBundleHeader, uint32_t(TuioSourceElementBytes(source_.size()) - 4));
  std::memcpy(out, kProfileAddress, sizeof kProfileAddress);
  out = PutOscString(out + sizeof kProfileAddress, ",ss", 3);
  out = PutOscString(out, "source", 6);
  out = PutOscString(out, source_.data(), source_.size());
  prefixBytes_ = size_t(out - buffer_.get());
  aliveChanged_ = true;
}

uint64_t TuioServer::SessionTimeMs() const { return NowMilliseconds() - startMs_; }

void TuioServer::InitFrame(uint64_t timeMs) {
  frameTimeMs_ = timeMs;
  for (int i = 0; i < count_; ++i) pool_[order_[size_t(i)]].changed = false;
}

TuioCursor* TuioServer::AddTuioCursor(float x, float y) {
  if (count_ >= kTuioMaxCursors) return nullptr;
  size_t slot = 0;
  while (pool_[slot].inUse) ++slot;
  TuioCursor& c = pool_[slot];
  c = TuioCursor{};
  c.sessionId = nextSessionId_++;
  c.x = x;
  c.y = y;
  c.timeMs = frameTimeMs_;
  c.inUse = true;
  c.changed = true;
  order_[size_t(count_++)] = uint8_t(slot);
  aliveChanged_ = true;
  return &c;
}

void TuioServer::UpdateTuioCursor(TuioCursor* cursor, float x, float y) {
  if (cursor == nullptr || !cursor->inUse) return;
  const uint64_t stepMs = frameTimeMs_ > cursor->timeMs ? frameTimeMs_ - cursor->timeMs : 0;
  if (stepMs > 0) {
    const float dt = float(stepMs) / 1000.0f;
    const float lastSpeed = std::hypot(cursor->xSpeed, cursor->ySpeed);
    cursor->xSpeed = (x - cursor->x) / dt;
    cursor->ySpeed = (y - cursor->y) / dt;
    cursor->motionAccel = (std::hypot(cursor->xSpeed, cursor->ySpeed) - lastSpeed) / dt;
  } else {
    cursor->xSpeed = cursor->ySpeed = cursor->motionAccel = 0;
  }
  cursor->x = x;
  cursor->y = y;
  cursor->timeMs = frameTimeMs_;
  cursor->changed = true;
}

void TuioServer::RemoveTuioCursor(TuioCursor* cursor) {
  if (cursor == nullptr || !cursor->inUse) return;
  const auto slot = uint8_t(cursor - pool_.data());
  auto* end = order_.begin() + count_;
  auto* it = std::find(order_.begin(), end, slot);
  if (it != end) {
    std::copy(it + 1, end, it);
    --count_;
    aliveChanged_ = true;
  }
  cursor->inUse = false;
  cursor->changed = false;
}

int TuioServer::CommitFrame() {
  ++fseq_;
  changedCount_ = 0;
  for (int i = 0; i < count_; ++i)
    if (pool_[order_[size_t(i)]].changed) changed_[size_t(changedCount_++)] = order_[size_t(i)];
  if (!valid_) return 0;

  if (aliveChanged_) {
    headBytes_ = EncodeAlive();
    aliveChanged_ = false;
  }
  const size_t head = headBytes_;
  const size_t room = maxDatagram_ - std::min(head + kTuioFseqElementBytes, maxDatagram_);
  const int perBundle = int(std::max<size_t>(1, room / kTuioSetElementBytes));
  int bundles = 0;
  int begin = 0;
  do {
    const int end = std::min(changedCount_, begin + perBundle);
    Emit(buffer_.get(), EncodeTail(head, begin, end));
    ++bundles;
    begin = end;
  } while (begin < changedCount_);
  return bundles;
}

// The alive message, after the prefix: the live cursors' session ids, oldest first, each
// with an "i" in the type tags. Returns where the set messages start.
size_t TuioServer::EncodeAlive() {
  const auto n = size_t(count_);
  char* out = PutBE32(buffer_.get() + prefixBytes_, uint32_t(TuioAliveElementBytes(count_) - 4));
  std::memcpy(out, kProfileAddress, sizeof kProfileAddress);
  out += sizeof kProfileAddress;
  const size_t tagBytes = OscStringBytes(2 + n);
  out[0] = ',';
  out[1] = 's';
  std::memset(out + 2, 'i', n);
  std::memset(out + 2 + n, 0, tagBytes - 2 - n);
  out = PutOscString(out + tagBytes, "alive", 5);
  for (size_t i = 0; i < n; ++i) out = PutBE32(out, uint32_t(pool_[order_[i]].sessionId));
  return size_t(out - buffer_.get());
}

// The set messages of one bundle and the fseq, written after the head, which stays in
// place for every bundle of the frame.
size_t TuioServer::EncodeTail(size_t head, int setBegin, int setEnd) {
  char* out = buffer_.get() + head;
  for (int i = setBegin; i < setEnd; ++i) {
    const TuioCursor& c = pool_[changed_[size_t(i)]];
    std::memcpy(out, kSetPrefix, sizeof kSetPrefix);
    out += sizeof kSetPrefix;
    out = PutBE32(out, uint32_t(c.sessionId));
    out = PutBE32(out, c.x);
    out = PutBE32(out, c.y);
    out = PutBE32(out, c.xSpeed);
    out = PutBE32(out, c.ySpeed);
    out = PutBE32(out, c.motionAccel);
  }
  std::memcpy(out, kFseqPrefix, sizeof kFseqPrefix);
  out = PutBE32(out + sizeof kFseqPrefix, fseq_);
  return size_t(out - buffer_.get());
}

void TuioServer::Emit(const char* data, size_t size) {
  if (sink_ != nullptr) {
    sink_(sinkContext_, data, size);
    return;
  }
  try {
    socket_->Send(data, size);
  } catch (const std::exception&) {
    // A refused or unreachable destination loses this datagram only.
  }
}

}  // namespace nuvix

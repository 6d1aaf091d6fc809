#pragma once
// A TUIO 1.1 "/tuio/2Dcur" sender to one UDP destination. The caller opens a frame, adds,
// updates and removes cursors, and commits: the commit sends one OSC bundle with an
// immediate time tag holding "source", "alive" (every live session id), "set" for each
// cursor added or moved in this frame, and "fseq". A frame too large for one datagram goes
// as several bundles, each with the source, the whole alive list, its share of the set
// messages and the same fseq. Nothing is allocated per frame: the cursors live in a fixed
// pool and every bundle is built in one buffer made when the server is. The bundle header
// and the source message are written there once; the alive message after them whenever a
// cursor comes or goes; the set messages and fseq after that at each commit.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class UdpTransmitSocket;

namespace nuvix {

inline constexpr int kTuioMaxCursors = 255;
// Largest datagram sent: a loopback destination takes 4,096 bytes, any other what the path
// MTU the kernel reports for it leaves for the payload, the payload of one Ethernet frame
// when it reports none.
inline constexpr size_t kTuioLoopbackDatagram = 4096;
inline constexpr size_t kTuioNetworkDatagram = 1472;

struct TuioCursor {
  int32_t sessionId = 0;
  float x = 0, y = 0;
  float xSpeed = 0, ySpeed = 0, motionAccel = 0;
  uint64_t timeMs = 0;  // time of the last add or update
  bool inUse = false;
  bool changed = false;  // added or moved in the open frame
};

// This machine's host name ("localhost" when it has none).
std::string TuioLocalHostName();

// Bytes of each record of a bundle, as OSC lays them out (4-byte size prefix included).
size_t TuioSourceElementBytes(size_t sourceLength);
size_t TuioAliveElementBytes(int aliveCount);
inline constexpr size_t kTuioBundleHeaderBytes = 16;  // "#bundle" and the time tag
inline constexpr size_t kTuioSetElementBytes = 56;
inline constexpr size_t kTuioFseqElementBytes = 32;

class TuioServer {
 public:
  // Sees every datagram instead of the socket (tests, benchmarks).
  using PacketSink = void (*)(void* context, const char* data, size_t size);

  // address: IPv4, first octet in the high byte. The source name is
  // "NuvixServiceV7@<hostname>", the host name shortened where the datagram limit needs it.
  TuioServer(uint32_t address, uint16_t port);
  // A server that hands its datagrams to sink, with the given datagram limit.
  TuioServer(PacketSink sink, void* context, size_t maxDatagram, const std::string& hostName);
  ~TuioServer();
  TuioServer(const TuioServer&) = delete;
  TuioServer& operator=(const TuioServer&) = delete;

  // False when the socket could not be made; such a server drops every frame.
  bool IsValid() const { return valid_; }

  // Milliseconds since the server was made, of the monotonic clock.
  uint64_t SessionTimeMs() const;

  void InitFrame(uint64_t timeMs);
  // A new cursor with the next session id, or nullptr when 255 are live.
  TuioCursor* AddTuioCursor(float x, float y);
  // Moves the cursor; speeds and acceleration come only from a time step above 0.
  void UpdateTuioCursor(TuioCursor* cursor, float x, float y);
  void RemoveTuioCursor(TuioCursor* cursor);
  // Sends the frame; returns the number of bundles sent (0 when the server is invalid).
  int CommitFrame();

  int CursorCount() const { return count_; }
  uint32_t FrameSequence() const { return fseq_; }
  const std::string& Source() const { return source_; }
  size_t MaxDatagram() const { return maxDatagram_; }

 private:
  void SetSource(const std::string& hostName);
  size_t EncodeAlive();
  size_t EncodeTail(size_t head, int setBegin, int setEnd);
  void Emit(const char* data, size_t size);

  std::unique_ptr<UdpTransmitSocket> socket_;
  PacketSink sink_ = nullptr;
  void* sinkContext_ = nullptr;
  bool valid_ = false;
  size_t maxDatagram_ = kTuioNetworkDatagram;
  std::string source_;
  uint64_t startMs_ = 0;
  uint64_t frameTimeMs_ = 0;
  int32_t nextSessionId_ = 0;
  uint32_t fseq_ = 0;

  std::array<TuioCursor, kTuioMaxCursors> pool_{};
  std::array<uint8_t, kTuioMaxCursors> order_{};  // pool indices of live cursors, oldest first
  int count_ = 0;
  std::array<uint8_t, kTuioMaxCursors> changed_{};  // pool indices of this frame's set messages
  int changedCount_ = 0;
  std::unique_ptr<char[]> buffer_;
  size_t bufferSize_ = 0;
  size_t prefixBytes_ = 0;  // bundle header and source message at the buffer's start
  size_t headBytes_ = 0;    // the prefix and the alive message
  bool aliveChanged_ = true;
};

}  // namespace nuvix

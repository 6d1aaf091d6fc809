#include "common/sdk_transfer.h"

#include <algorithm>
#include <cstring>

#include "common/sdk_wire.h"

namespace nuvix {

namespace {

constexpr size_t kFragmentHeader = 4;
constexpr size_t kFragmentDatagram = kFragmentHeader + kSdkFragmentData;  // 8,181
constexpr size_t kAckHeader = 6;

// Transfer ids count up and wrap: a is older than b unless it just wrapped past 255.
bool IdOlder(uint8_t a, uint8_t b) { return a < b && !(a < 10 && b > 240); }

using Bytes = std::vector<uint8_t>;

// id is one of the 128 ids before next.
bool IdBehind(uint8_t id, uint8_t next) { return uint8_t(uint8_t(next - id) - 1) < 128; }

bool BitSet(std::span<const uint8_t> bitmap, uint32_t i) { return (bitmap[i / 8] >> (i % 8)) & 1; }

}  // namespace

bool SdkTransferBudget::Reserve(size_t bytes) {
  size_t used = used_.load();
  do {
    if (bytes > limit_ || used > limit_ - bytes) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes));
  return true;
}

SdkTransferEngine::SdkTransferEngine(uint8_t slot, const SdkTransferLimits& limits, SdkTransferHooks hooks,
                                     SdkTransferBudget* budget)
    : slot_(slot), limits_(limits), hooks_(std::move(hooks)), budget_(budget) {}

SdkTransferEngine::~SdkTransferEngine() { Clear(); }

void SdkTransferEngine::SendOut(std::span<const uint8_t> d) const {
  if (hooks_.send) hooks_.send(d);
}

void SdkTransferEngine::Pause(uint32_t ms) const {
  if (hooks_.pause && ms > 0) hooks_.pause(ms);
}

void SdkTransferEngine::Log(const char* text) const {
  if (hooks_.log) hooks_.log(text);
}

void SdkTransferEngine::Clear() {
  while (!in_.empty()) DropIncoming(in_.begin());
  out_.clear();
}

bool SdkTransferEngine::StartOutgoing(uint8_t tag, std::span<const uint8_t> message) {
  const size_t count = SdkFragmentCount(message.size());
  if (count == 0 || count > kSdkMaxFragments) return false;
  if (int(out_.size()) >= limits_.maxOutgoing) return false;
  OutTransfer t;
  t.id = nextTransferId_++;
  t.count = uint32_t(count);
  t.lastSend = hooks_.now();
  t.messageLength = message.size();
  t.announce[0] = SDK_PKT_MULTI_ANNOUNCE;
  t.announce[1] = slot_;
  t.announce[2] = tag;
  t.announce[3] = t.id;
  t.announce[4] = uint8_t(count);
  t.bitmap.assign(SdkBitmapLength(count), 0);
  t.fragments.resize(message.size() + count * kFragmentHeader);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* f = t.fragments.data() + i * kFragmentDatagram;
    const size_t offset = i * kSdkFragmentData;
    const size_t n = std::min(kSdkFragmentData, message.size() - offset);
    f[0] = SDK_PKT_FRAGMENT;
    f[1] = slot_;
    f[2] = t.id;
    f[3] = uint8_t(i);
    std::memcpy(f + kFragmentHeader, message.data() + offset, n);
  }
  out_.push_back(std::move(t));
  SendOut(out_.back().announce);
  return true;
}

bool SdkTransferEngine::HandleDatagram(std::span<const uint8_t> d) {
  if (d.empty()) return false;
  switch (d[0]) {
    case SDK_PKT_MULTI_ANNOUNCE:
      OnAnnounce(d);
      return true;
    case SDK_PKT_MULTI_ACK:
      OnAck(d);
      return true;
    case SDK_PKT_FRAGMENT:
      OnFragment(d);
      return true;
    case SDK_PKT_MULTI_POLL:
      OnPoll(d);
      return true;
    default:
      return false;
  }
}

SdkTransferEngine::InList::iterator SdkTransferEngine::FindIncoming(uint8_t id) {
  return std::find_if(in_.begin(), in_.end(), [id](const InTransfer& t) { return t.id == id; });
}

void SdkTransferEngine::OnAnnounce(std::span<const uint8_t> d) {
  if (d.size() != 5) return;
  const uint8_t tag = d[2], id = d[3], count = d[4];
  if (count == 0) return;
  // A repeat of a transfer already delivered: its complete acknowledgement went missing.
  // Only ids just behind the next one expected can be such repeats; a new transfer whose id
  // came round again is not one.
  for (const Finished& f : finished_) {
    if (f.valid && IdBehind(id, nextExpectedId_) && f.id == id && f.count == count && f.tag == tag) {
      Bytes ack(kAckHeader + SdkBitmapLength(count), 0);
      ack[0] = SDK_PKT_MULTI_ACK;
      ack[1] = slot_;
      ack[2] = tag;
      ack[3] = id;
      ack[4] = count;
      ack[5] = count;
      for (uint32_t i = 0; i < count; ++i) ack[kAckHeader + i / 8] |= uint8_t(1u << (i % 8));
      SendOut(ack);
      return;
    }
  }
  const uint64_t now = hooks_.now();
  auto it = FindIncoming(id);
  if (it != in_.end() && !it->gap) {
    if (it->count == count) {
      // A repeat: the peer did not hear our acknowledgement.
      it->lastProgress = now;
      it->retries = 0;
      SendOut(it->ack);
      return;
    }
    DropIncoming(it);  // the id came round again; the old transfer is long dead
    it = in_.end();
  }
  if (it == in_.end()) {
    // Ids count up from 0. One behind what was seen is done or given up; one ahead leaves
    // a gap for each id skipped (an announce lost on the way), which keeps the later
    // transfers waiting until its repeat arrives, so the messages stay in order.
    if (IdOlder(id, nextExpectedId_)) return;
    const uint8_t ahead = uint8_t(id - nextExpectedId_);
    if (int(ahead) <= limits_.maxIncoming) {
      for (uint8_t k = 0; k < ahead; ++k) in_.push_back(Gap(uint8_t(nextExpectedId_ + k), now));
    }
    nextExpectedId_ = uint8_t(id + 1);
    it = in_.insert(in_.end(), Gap(id, now));
  }
  // The gap at this id becomes the transfer, unless a limit refuses it (no answer: the
  // peer's repeat may find room).
  const size_t bytes = size_t(count) * kSdkFragmentData;
  if (IncomingCount() >= limits_.maxIncoming) return;
  if (incomingBytes_ + bytes > limits_.maxIncomingBytes) return;
  if (budget_ != nullptr && !budget_->Reserve(bytes)) return;
  InTransfer& t = *it;
  t.gap = false;
  t.tag = tag;
  t.count = count;
  t.lastProgress = now;
  t.retries = 0;
  t.ack.assign(kAckHeader + SdkBitmapLength(count), 0);
  t.ack[0] = SDK_PKT_MULTI_ACK;
  t.ack[1] = slot_;
  t.ack[2] = tag;
  t.ack[3] = id;
  t.ack[4] = 0;
  t.ack[5] = count;
  t.data.resize(bytes);
  incomingBytes_ += bytes;
  SendOut(t.ack);
}

SdkTransferEngine::InTransfer SdkTransferEngine::Gap(uint8_t id, uint64_t now) {
  InTransfer t;
  t.gap = true;
  t.id = id;
  t.lastProgress = now;
  return t;
}

int SdkTransferEngine::IncomingCount() const {
  return int(std::count_if(in_.begin(), in_.end(), [](const InTransfer& t) { return !t.gap; }));
}

void SdkTransferEngine::OnAck(std::span<const uint8_t> d) {
  if (d.size() < kAckHeader) return;
  const uint8_t id = d[3], received = d[4], count = d[5];
  auto it = std::find_if(out_.begin(), out_.end(),
                         [&](const OutTransfer& t) { return t.id == id && t.count == count; });
  if (it == out_.end() || d.size() != kAckHeader + it->bitmap.size()) return;
  if (received >= count) {
    out_.erase(it);
    return;
  }
  if (received >= it->highestAcked) {
    it->highestAcked = received;
    std::copy(d.begin() + kAckHeader, d.end(), it->bitmap.begin());
    it->ackArrived = true;
    it->retries = 0;
  }
}

void SdkTransferEngine::OnFragment(std::span<const uint8_t> d) {
  if (d.size() <= kFragmentHeader || d.size() > kFragmentDatagram) return;
  auto it = FindIncoming(d[2]);
  if (it == in_.end() || it->gap) return;
  InTransfer& t = *it;
  const uint32_t index = d[3];
  const size_t n = d.size() - kFragmentHeader;
  if (index >= t.count || BitSet(std::span(t.ack).subspan(kAckHeader), index)) return;
  // Every fragment but the last is full, so the message has no holes.
  if (index + 1 < t.count && n != kSdkFragmentData) return;
  std::memcpy(t.data.data() + size_t(index) * kSdkFragmentData, d.data() + kFragmentHeader, n);
  t.ack[4]++;
  t.bytesReceived += n;
  t.ack[kAckHeader + index / 8] |= uint8_t(1u << (index % 8));
  if (t.Complete()) {
    SendOut(t.ack);
    Deliver(it);
  } else {
    t.lastProgress = hooks_.now();
    t.retries = 0;
  }
}

void SdkTransferEngine::OnPoll(std::span<const uint8_t> d) {
  if (d.size() != 4) return;
  auto it = std::find_if(in_.begin(), in_.end(),
                         [&](const InTransfer& t) { return !t.gap && t.id == d[2] && t.count == d[3]; });
  if (it == in_.end()) return;
  SendOut(it->ack);
  if (it->Complete()) Deliver(it);
}

void SdkTransferEngine::DropIncoming(InList::iterator it) {
  const size_t bytes = it->data.size();
  incomingBytes_ -= bytes;
  if (budget_ != nullptr) budget_->Release(bytes);
  in_.erase(it);
}

// The transfers ahead of a completed one: a complete one goes first, an incomplete one that
// is still making progress keeps the completed one waiting, an idle one is given up.
void SdkTransferEngine::Deliver(InList::iterator completed) {
  const uint64_t now = hooks_.now();
  while (in_.begin() != completed) {
    InTransfer& head = in_.front();
    if (head.Complete()) {
      DeliverHead();
      continue;
    }
    if (head.gap ? now - head.lastProgress <= limits_.gapWaitMs
                 : now - head.lastProgress <= limits_.repeatMs && head.retries == 0)
      return;
    DropIncoming(in_.begin());
    Log("SDK multi recv packet buffer timer out!");
  }
  DeliverCompleteHeads();
}

// Hands over the complete transfers at the head of the list, oldest first. The transfer
// leaves the list before the callback runs, so a callback that sends finds a consistent
// engine.
void SdkTransferEngine::DeliverCompleteHeads() {
  while (!in_.empty() && in_.front().Complete()) DeliverHead();
}

void SdkTransferEngine::DeliverHead() {
  InList done;
  done.splice(done.begin(), in_, in_.begin());
  InTransfer& t = done.front();
  incomingBytes_ -= t.data.size();
  if (budget_ != nullptr) budget_->Release(t.data.size());
  finished_[nextFinished_] = Finished{true, t.id, uint8_t(t.count), t.tag};
  nextFinished_ = (nextFinished_ + 1) % finished_.size();
  if (hooks_.deliver) hooks_.deliver(t.tag, std::span(t.data).first(t.bytesReceived));
}

void SdkTransferEngine::Poll() {
  const uint64_t now = hooks_.now();
  for (auto it = in_.begin(); it != in_.end();) {
    if (it->gap) {
      if (now - it->lastProgress > limits_.gapWaitMs) {
        auto gone = it++;
        DropIncoming(gone);
      } else {
        ++it;
      }
      continue;
    }
    if (!it->Complete()) {
      if (it->retries > limits_.maxAckRepeats) {
        auto gone = it++;
        DropIncoming(gone);
        continue;
      }
      if (now - it->lastProgress > limits_.repeatMs) {
        it->retries++;
        it->lastProgress = now;
        SendOut(it->ack);
      }
      ++it;
    } else if (it == in_.begin()) {
      DeliverCompleteHeads();
      it = in_.begin();
    } else {
      ++it;  // waits for the older ones ahead
    }
  }

  for (auto it = out_.begin(); it != out_.end();) {
    OutTransfer& t = *it;
    if (t.retries >= limits_.maxAnnounceRepeats) {
      it = out_.erase(it);
      continue;
    }
    if (t.ackArrived) {
      const uint32_t budget = t.count - t.highestAcked;
      uint32_t sent = 0;
      for (uint32_t i = 0; i < t.count && sent < budget; ++i) {
        if (BitSet(t.bitmap, i)) continue;
        const size_t offset = size_t(i) * kFragmentDatagram;
        const size_t n = std::min(kFragmentDatagram, t.fragments.size() - offset);
        SendOut(std::span(t.fragments).subspan(offset, n));
        Pause(limits_.fragmentPauseMs);
        ++sent;
      }
      if (sent > 0) Pause(limits_.fragmentPauseMs);
      const uint8_t poll[4] = {SDK_PKT_MULTI_POLL, slot_, t.id, uint8_t(t.count)};
      SendOut(poll);
      t.ackArrived = false;
      t.lastSend = hooks_.now();
    } else if (now - t.lastSend > limits_.repeatMs) {
      t.retries++;
      t.lastSend = now;
      SendOut(t.announce);
    }
    ++it;
  }
}

}  // namespace nuvix

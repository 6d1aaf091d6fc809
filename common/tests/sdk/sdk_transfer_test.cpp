#include "common/sdk_transfer.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/sdk_wire.h"

namespace nuvix {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  std::mt19937 rng(seed);
  for (auto& v : b) v = uint8_t(rng());
  return b;
}

// One end of a link: its engine, what it sent (not yet carried) and what it delivered.
struct End {
  uint64_t* clock = nullptr;
  std::deque<Bytes> outbox;
  std::vector<std::pair<uint8_t, Bytes>> delivered;
  std::vector<std::string> logs;
  std::unique_ptr<SdkTransferEngine> engine;

  End(uint64_t* c, uint8_t slot, SdkTransferLimits limits = {}, SdkTransferBudget* budget = nullptr)
      : clock(c) {
    SdkTransferHooks hooks;
    hooks.now = [this] { return *clock; };
    hooks.send = [this](std::span<const uint8_t> d) { outbox.emplace_back(d.begin(), d.end()); };
    hooks.deliver = [this](uint8_t tag, std::span<const uint8_t> m) {
      delivered.emplace_back(tag, Bytes(m.begin(), m.end()));
    };
    hooks.log = [this](const char* t) { logs.emplace_back(t); };
    engine = std::make_unique<SdkTransferEngine>(slot, limits, std::move(hooks), budget);
  }
  Bytes Take() {
    Bytes d = std::move(outbox.front());
    outbox.pop_front();
    return d;
  }
};

// Carries everything from one end to the other, dropping datagrams for which drop is true.
template <class Drop>
void Carry(End& from, End& to, Drop drop) {
  while (!from.outbox.empty()) {
    Bytes d = from.Take();
    if (!drop(d)) to.engine->HandleDatagram(d);
  }
}
void Carry(End& from, End& to) {
  Carry(from, to, [](const Bytes&) { return false; });
}

TEST(SdkTransfer, NineThousandBytesGoAsTwoFragmentsAndALostOneIsResentAfterThePoll) {
  uint64_t now = 1000;
  End a(&now, 7), b(&now, 7);
  const Bytes msg = Pattern(9000, 1);
  ASSERT_TRUE(a.engine->StartOutgoing(42, msg));
  ASSERT_EQ(a.outbox.size(), 1u);
  EXPECT_EQ(a.outbox.front(), (Bytes{1, 7, 42, 0, 2}));
  Carry(a, b);
  ASSERT_EQ(b.outbox.size(), 1u);
  EXPECT_EQ(b.outbox.front(), (Bytes{2, 7, 42, 0, 0, 2, 0}));
  Carry(b, a);

  a.engine->Poll();  // the burst: two fragments and the poll
  ASSERT_EQ(a.outbox.size(), 3u);
  EXPECT_EQ(a.outbox[0].size(), 8181u);
  EXPECT_EQ(a.outbox[1].size(), 827u);
  EXPECT_EQ(Bytes(a.outbox[1].begin(), a.outbox[1].begin() + 4), (Bytes{3, 7, 0, 1}));
  EXPECT_EQ(a.outbox[2], (Bytes{4, 7, 0, 2}));
  Carry(a, b, [](const Bytes& d) { return d[0] == SDK_PKT_FRAGMENT && d[3] == 1; });
  ASSERT_EQ(b.outbox.size(), 1u);  // the poll's answer: only fragment 0 arrived
  EXPECT_EQ(b.outbox.front(), (Bytes{2, 7, 42, 0, 1, 2, 0x01}));
  Carry(b, a);

  a.engine->Poll();
  ASSERT_EQ(a.outbox.size(), 2u);  // just the missing one, then the poll
  EXPECT_EQ(a.outbox[0].size(), 827u);
  Carry(a, b);
  ASSERT_EQ(b.delivered.size(), 1u);
  EXPECT_EQ(b.delivered[0].first, 42);
  EXPECT_EQ(b.delivered[0].second, msg);
  Carry(b, a);  // the complete acknowledgement finishes the sender's transfer
  EXPECT_EQ(a.engine->OutgoingCount(), 0);
  EXPECT_EQ(b.engine->IncomingCount(), 0);
}

// Both directions at once over a channel that loses, doubles and reorders datagrams.
class LossyChannel : public ::testing::TestWithParam<uint32_t> {};

TEST_P(LossyChannel, LargeMessagesArriveWholeAndInOrder) {
  uint64_t now = 1;
  End a(&now, 3), b(&now, 3);
  std::mt19937 rng(GetParam());
  std::vector<Bytes> toB, toA;
  for (uint32_t i = 0; i < 3; ++i) toB.push_back(Pattern(i == 0 ? 2000000 : 9000 + 30000 * i, 10 + i));
  for (uint32_t i = 0; i < 3; ++i) toA.push_back(Pattern(i == 1 ? 2000000 : 20000 + i, 20 + i));
  for (size_t i = 0; i < toB.size(); ++i) ASSERT_TRUE(a.engine->StartOutgoing(uint8_t(i), toB[i]));
  for (size_t i = 0; i < toA.size(); ++i) ASSERT_TRUE(b.engine->StartOutgoing(uint8_t(100 + i), toA[i]));

  auto lossy = [&](End& from, End& to) {
    std::vector<Bytes> batch(from.outbox.begin(), from.outbox.end());
    from.outbox.clear();
    std::vector<Bytes> carried;
    for (Bytes& d : batch) {
      const uint32_t roll = rng() % 100;
      if (roll < 5) continue;              // lost
      if (roll < 8) carried.push_back(d);  // doubled
      carried.push_back(std::move(d));
    }
    for (size_t i = 1; i < carried.size(); ++i)  // some neighbours swapped
      if (rng() % 10 == 0) std::swap(carried[i - 1], carried[i]);
    for (const Bytes& d : carried) to.engine->HandleDatagram(d);
  };
  // Until both sides have everything, then on for a while so that a late repeat would show
  // as a second delivery.
  int extra = 100;
  for (int step = 0; step < 3000 && extra > 0; ++step) {
    if (b.delivered.size() >= toB.size() && a.delivered.size() >= toA.size()) --extra;
    now += 20;
    a.engine->Poll();
    b.engine->Poll();
    lossy(a, b);
    lossy(b, a);
  }
  ASSERT_EQ(b.delivered.size(), toB.size());
  ASSERT_EQ(a.delivered.size(), toA.size());
  for (size_t i = 0; i < toB.size(); ++i) {
    EXPECT_EQ(b.delivered[i].first, i);
    EXPECT_TRUE(b.delivered[i].second == toB[i])
        << "message " << i << " to b, " << b.delivered[i].second.size() << " bytes";
  }
  for (size_t i = 0; i < toA.size(); ++i) {
    EXPECT_EQ(a.delivered[i].first, 100 + i);
    EXPECT_TRUE(a.delivered[i].second == toA[i]) << "message " << i << " to a";
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, LossyChannel, ::testing::Values(99u, 1u, 2u, 3u));

TEST(SdkTransfer, ALostAnnounceKeepsLaterMessagesWaitingUntilItsRepeatArrives) {
  uint64_t now = 1;
  End a(&now, 1), b(&now, 1);
  ASSERT_TRUE(a.engine->StartOutgoing(10, Pattern(9000, 1)));
  ASSERT_TRUE(a.engine->StartOutgoing(11, Pattern(100, 2)));
  a.outbox.pop_front();  // the first announce is lost
  for (int step = 0; step < 50 && b.delivered.size() < 2; ++step) {
    now += 30;
    a.engine->Poll();
    b.engine->Poll();
    Carry(a, b);
    Carry(b, a);
  }
  ASSERT_EQ(b.delivered.size(), 2u);
  EXPECT_EQ(b.delivered[0].first, 10);
  EXPECT_EQ(b.delivered[1].first, 11);
}

// Announces for an incoming side driven by hand: [1, slot, tag, id, count].
Bytes Announce(uint8_t id, uint8_t count, uint8_t tag = 0) { return {1, 0, tag, id, count}; }
Bytes Fragment(uint8_t id, uint8_t index, size_t n, uint8_t fill = 0xAB) {
  Bytes d(4 + n, fill);
  d[0] = 3;
  d[1] = 0;
  d[2] = id;
  d[3] = index;
  return d;
}

TEST(SdkTransfer, ACompletedTransferWaitsForAnOlderOneOnlyWhileThatOneProgresses) {
  for (bool byPoll : {true, false}) {
    SCOPED_TRACE(byPoll ? "older one idle, then a poll" : "older one dropped after its repeats");
    uint64_t now = 1000;
    End r(&now, 0);
    r.engine->HandleDatagram(Announce(0, 2, 11));
    r.engine->HandleDatagram(Announce(1, 1, 22));
    r.engine->HandleDatagram(Fragment(0, 0, kSdkFragmentData));  // older: half there
    r.engine->HandleDatagram(Fragment(1, 0, 10));                // newer: complete
    EXPECT_TRUE(r.delivered.empty());
    now += 50;
    r.engine->Poll();
    EXPECT_TRUE(r.delivered.empty());
    if (byPoll) {
      now += 60;  // the older one idle for 110 ms
      r.engine->HandleDatagram(Bytes{4, 0, 1, 1});
      EXPECT_EQ(r.logs, std::vector<std::string>{"SDK multi recv packet buffer timer out!"});
    } else {
      r.outbox.clear();
      for (int i = 0; i < 6; ++i) {
        now += 101;
        r.engine->Poll();
      }
      EXPECT_EQ(r.outbox.size(), 4u);  // the older one's acknowledgement repeated 4 times, then gone
    }
    ASSERT_EQ(r.delivered.size(), 1u);
    EXPECT_EQ(r.delivered[0].first, 22);
    EXPECT_EQ(r.delivered[0].second, Bytes(10, 0xAB));
    EXPECT_EQ(r.engine->IncomingCount(), 0);
  }
}

TEST(SdkTransfer, RepeatedAnnounceIsAnsweredWithTheCurrentAcknowledgement) {
  uint64_t now = 1;
  End r(&now, 0);
  r.engine->HandleDatagram(Announce(5, 3, 9));
  r.engine->HandleDatagram(Fragment(5, 2, 4));
  r.outbox.clear();
  r.engine->HandleDatagram(Announce(5, 3, 9));
  EXPECT_EQ(r.engine->IncomingCount(), 1);
  ASSERT_EQ(r.outbox.size(), 1u);
  EXPECT_EQ(r.outbox[0], (Bytes{2, 0, 9, 5, 1, 3, 0x04}));

  // Once delivered, a repeat (the peer missed the complete acknowledgement) is answered
  // complete and delivers nothing twice.
  End d(&now, 0);
  d.engine->HandleDatagram(Announce(0, 1, 4));
  d.engine->HandleDatagram(Fragment(0, 0, 3));
  ASSERT_EQ(d.delivered.size(), 1u);
  d.outbox.clear();
  d.engine->HandleDatagram(Announce(0, 1, 4));
  d.engine->HandleDatagram(Fragment(0, 0, 3));
  EXPECT_EQ(d.delivered.size(), 1u);
  EXPECT_EQ(d.outbox, std::deque<Bytes>{(Bytes{2, 0, 4, 0, 1, 1, 0x01})});
}

TEST(SdkTransfer, MalformedDatagramsChangeNothing) {
  uint64_t now = 1;
  End r(&now, 0);
  r.engine->HandleDatagram(Announce(0, 3));
  r.outbox.clear();
  const Bytes bad[] = {
      Announce(1, 0),                        // no fragments
      Bytes{1, 0, 0, 1},                     // short announce
      Fragment(0, 0, 100),                   // a middle fragment that is not full
      Fragment(0, 3, 10),                    // index beyond the count
      Fragment(9, 0, 10),                    // unknown transfer
      Fragment(0, 0, kSdkFragmentData + 1),  // over-long
      Bytes{3, 0, 0, 2},                     // no data
      Bytes{4, 0, 0, 2},                     // poll with the wrong count
      Bytes{4, 0, 0, 3, 0},                  // poll of the wrong length
  };
  for (const Bytes& d : bad) r.engine->HandleDatagram(d);
  EXPECT_EQ(r.engine->IncomingCount(), 1);
  EXPECT_TRUE(r.outbox.empty());
  // The transfer still completes normally.
  r.engine->HandleDatagram(Fragment(0, 0, kSdkFragmentData, 1));
  r.engine->HandleDatagram(Fragment(0, 0, kSdkFragmentData, 2));  // duplicate: ignored
  r.engine->HandleDatagram(Fragment(0, 1, kSdkFragmentData, 3));
  r.engine->HandleDatagram(Fragment(0, 2, 5, 4));
  ASSERT_EQ(r.delivered.size(), 1u);
  ASSERT_EQ(r.delivered[0].second.size(), 2 * kSdkFragmentData + 5);
  EXPECT_EQ(r.delivered[0].second[0], 1);
  EXPECT_EQ(r.delivered[0].second[kSdkFragmentData], 3);

  // Acknowledgements of the wrong length or for an unknown transfer leave the sender alone.
  End s(&now, 0);
  ASSERT_TRUE(s.engine->StartOutgoing(0, Pattern(20000, 3)));
  s.outbox.clear();
  s.engine->HandleDatagram(Bytes{2, 0, 0, 0, 3, 3});        // no bitmap
  s.engine->HandleDatagram(Bytes{2, 0, 0, 0, 3, 3, 0, 0});  // bitmap too long
  s.engine->HandleDatagram(Bytes{2, 0, 0, 7, 3, 3, 0});     // other id
  EXPECT_EQ(s.engine->OutgoingCount(), 1);
  s.engine->Poll();
  EXPECT_TRUE(s.outbox.empty());  // no acknowledgement arrived: nothing sent yet
}

TEST(SdkTransfer, OutgoingTransferRepeatsItsAnnounceFourTimesThenGivesUp) {
  uint64_t now = 1;
  End s(&now, 4);
  ASSERT_TRUE(s.engine->StartOutgoing(1, Pattern(10000, 1)));
  s.outbox.clear();
  for (int i = 0; i < 6; ++i) {
    now += 101;
    s.engine->Poll();
  }
  EXPECT_EQ(s.outbox.size(), 4u);
  for (const Bytes& d : s.outbox) EXPECT_EQ(d, (Bytes{1, 4, 1, 0, 2}));
  EXPECT_EQ(s.engine->OutgoingCount(), 0);
  EXPECT_FALSE(s.engine->StartOutgoing(0, {}));
  EXPECT_FALSE(s.engine->StartOutgoing(0, Bytes(size_t(kSdkMaxMessageLength) + 1)));
}

TEST(SdkTransfer, IncomingLimitsRefuseTheAnnounceWithoutAcknowledgement) {
  uint64_t now = 1;
  {
    End r(&now, 0);
    for (int id = 0; id < 33; ++id) r.engine->HandleDatagram(Announce(uint8_t(id), 1));
    EXPECT_EQ(r.engine->IncomingCount(), 32);
    EXPECT_EQ(r.outbox.size(), 32u);  // the 33rd got no answer
  }
  {
    // Two largest messages fit in 4 MiB of one peer; a third does not.
    End r(&now, 0);
    for (int id = 0; id < 3; ++id) r.engine->HandleDatagram(Announce(uint8_t(id), 255));
    EXPECT_EQ(r.engine->IncomingCount(), 2);
    EXPECT_EQ(r.outbox.size(), 2u);
  }
  {
    // A shared budget across peers, given back when transfers end.
    SdkTransferBudget shared(3 * 255 * kSdkFragmentData);
    End p(&now, 0, {}, &shared), q(&now, 1, {}, &shared);
    p.engine->HandleDatagram(Announce(0, 255));
    p.engine->HandleDatagram(Announce(1, 255));
    q.engine->HandleDatagram(Announce(0, 255));
    q.engine->HandleDatagram(Announce(1, 255));
    EXPECT_EQ(p.engine->IncomingCount() + q.engine->IncomingCount(), 3);
    p.engine->Clear();
    EXPECT_EQ(shared.Used(), 255 * kSdkFragmentData);
    q.engine->HandleDatagram(Announce(2, 255));
    EXPECT_EQ(q.engine->IncomingCount(), 2);
  }
  {
    // An announce older than the newest transfer is ignored; the id wraps past 255.
    End r(&now, 0);
    r.engine->HandleDatagram(Announce(250, 1));
    r.engine->HandleDatagram(Announce(100, 1));
    r.engine->HandleDatagram(Announce(3, 1));
    EXPECT_EQ(r.engine->IncomingCount(), 2);
  }
}

}  // namespace
}  // namespace nuvix

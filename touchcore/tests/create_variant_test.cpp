// The Create skeleton on a stand-in variant: the order of its steps, where a failing step
// leaves the handle, what follows a failed Configure, and the order of its arena carves (the
// variants' arena layouts rest on it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "touchcore/shared/create_variant.h"
#include "touchcore/tests/hardware_blob_builder.h"

namespace nuvix {
namespace {

using enum CoreResult;

std::string trace;  // one letter a step, in the order they ran
char failAt = 0;    // the step that fails

CoreResult Step(char name) {
  trace += name;
  return name == failAt ? kBadLayout : kOk;
}

struct StandIn {
  CoreArena* arena = nullptr;
  CoreHandle* handle = nullptr;
  StripContext* strip = nullptr;
  uint16_t beamCount = 0, inputCapacity = 0;
  uint8_t maxTouches = 0;
  void* lead = nullptr;
  void* behindInputs = nullptr;
  uint32_t Reset() {
    trace += 'R';
    maxTouches = 0;
    return 0;
  }
};

StandIn* StandInOf(CoreHandle* h) { return static_cast<StandIn*>(h->variant); }

constexpr CreateSteps<StandIn> kSteps{
    .trackRecordSize = 32,
    .leadRecords =
        [](StandIn& c) {
          c.lead = c.arena->CarveKept(16);
          return Step('l');
        },
    .stripContext = &StandIn::strip,
    .boards =
        [](StandIn& c, CoreHandle*, std::span<const uint8_t>) {
          c.beamCount = 12;
          return Step('b');
        },
    .header = [](StandIn&, std::span<const uint8_t>) { return Step('h'); },
    .body = [](StandIn&, const GeometrySection&) { return Step('y'); },
    .lines = [](StandIn&, std::span<const uint8_t>) { return Step('n'); },
    .inputCapacity = &StandIn::inputCapacity,
    .afterInputs =
        [](StandIn& c) {
          c.behindInputs = c.arena->CarveKept(16);
          return Step('a');
        },
    .configure = [](CoreHandle*) { return ResultWord(Step('c')); },
    .afterFailedConfigure =
        [](CoreHandle* h) {
          trace += 'f';
          StandInOf(h)->maxTouches = h->maxTouches;
        },
    .ready = [](CoreHandle*) { trace += 'r'; },
};

struct Rig {
  testblob::Blob blob = testblob::BuildBlob();
  std::vector<uint64_t> arena = std::vector<uint64_t>(8192);
  CoreHandle handle;
  Rig() {
    handle.hardwareData = blob.bytes.data();
    handle.hardwareDataLength = uint32_t(blob.bytes.size());
    handle.maxTouches = 10;
  }
  uint32_t Create() {
    trace.clear();
    return CreateVariant(&handle, reinterpret_cast<uint8_t*>(arena.data()), uint32_t(8 * arena.size()),
                         kSteps);
  }
};

TEST(CreateVariant, StepsRunInOrderAndTheVariantIsSetOnlyWhenAllPass) {
  const struct {
    char failAt;
    const char* trace;
    bool variantSet;
  } cases[] = {
      {0, "lbhynacr", true},
      {'l', "l", false},
      {'b', "lb", false},
      {'h', "lbh", false},
      {'y', "lbhy", false},
      {'n', "lbhyn", false},
      {'a', "lbhyna", false},
      // A failed Configure: Reset, what the variant re-does after it, and the input frames
      // readied all the same.
      {'c', "lbhynacRfr", true},
  };
  for (const auto& k : cases) {
    Rig rig;
    failAt = k.failAt;
    const uint32_t result = rig.Create();
    EXPECT_EQ(trace, k.trace) << "failing " << (k.failAt ? k.failAt : '-');
    EXPECT_EQ(result, ResultWord(k.failAt ? kBadLayout : kOk)) << "failing " << k.failAt;
    EXPECT_EQ(rig.handle.variant != nullptr, k.variantSet) << "failing " << k.failAt;
    if (k.variantSet) {
      StandIn* c = StandInOf(&rig.handle);
      // Reset cleared the touch count; the after-step put the loaded one back.
      if (k.failAt == 'c') {
        EXPECT_EQ(c->maxTouches, 10);
      }
      EXPECT_EQ(c->inputCapacity, 12);
      EXPECT_EQ(c->handle, &rig.handle);
    }
  }
  failAt = 0;
}

TEST(CreateVariant, CarvesTheObjectAtTheTopThenEachStepBelowTheLast) {
  Rig rig;
  failAt = 0;
  ASSERT_EQ(rig.Create(), 0u);
  StandIn* c = StandInOf(&rig.handle);
  const auto at = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
  EXPECT_EQ(at(c->arena->End()) - at(c), (sizeof(StandIn) + kArenaAlign - 1) & ~(kArenaAlign - 1));
  const uintptr_t order[] = {at(c),
                             at(c->lead),
                             at(c->strip),
                             at(rig.handle.currentInput),
                             at(rig.handle.spareInput),
                             at(c->behindInputs)};
  for (size_t i = 1; i < std::size(order); ++i) EXPECT_LT(order[i], order[i - 1]) << "carve " << i;
}

// A blob the variants refuse never reaches a step, and an arena that cannot hold the object
// is full before any.
TEST(CreateVariant, RefusedBlobOrTinyArenaStopsBeforeTheFirstStep) {
  Rig rig;
  failAt = 0;
  rig.blob.bytes[0] = 6;  // not the format mark
  EXPECT_EQ(rig.Create(), ResultWord(kBadMarker));
  EXPECT_EQ(trace, "");
  rig.blob.bytes[0] = 7;
  trace.clear();
  EXPECT_EQ(CreateVariant(&rig.handle, reinterpret_cast<uint8_t*>(rig.arena.data()),
                          uint32_t(CoreArena::HeaderBytes() + 8), kSteps),
            ResultWord(kArenaFull));
  EXPECT_EQ(trace, "");
  EXPECT_EQ(rig.handle.variant, nullptr);
}

}  // namespace
}  // namespace nuvix

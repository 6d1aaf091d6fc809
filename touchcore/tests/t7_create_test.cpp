// Creation of core type 7 on generated frames and on damaged copies of them.
#include <gtest/gtest.h>

#include <functional>

#include "touchcore/tests/t7_support.h"

namespace nuvix {
namespace {

using t7test::Generate;
using t7test::LinesOf;
using t7test::Rig7;

TEST(T7Create, BuiltInFramesGiveUsableCores) {
  for (const char* name : {"t7-2edge", "t7-3edge", "t7-4edge", "t7-large"}) {
    SCOPED_TRACE(name);
    const sim::KspResult k = Generate(name);
    ASSERT_TRUE(k.ok) << k.error;
    Rig7 rig(k.blob);
    ASSERT_EQ(rig.Create(), 0u);
    const CTouchCoreT7* c = rig.Core();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->beamCount, k.model.beams.size());
    EXPECT_EQ(c->ZoneCount(), k.model.ZoneCount());
    for (uint16_t i = 0; i < c->beamCount; ++i) ASSERT_EQ(c->beamStatus[i], t7::beam::kReadapt) << i;
    for (CoreInputFrame* f : {rig.handle.currentInput, rig.handle.spareInput}) {
      EXPECT_EQ(f->marker, 0x7B);
      EXPECT_EQ(f->length, c->beamCount);
      EXPECT_EQ(f->scanWords[0], 0xFFFFFFFEu);
    }
    EXPECT_EQ(c->scanMode, 0xE0000000u);
    EXPECT_EQ(c->zoneRequest, 0x1FFFFFFEu);
  }
}
}  // namespace
}  // namespace nuvix

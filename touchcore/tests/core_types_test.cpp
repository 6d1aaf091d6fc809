#include "touchcore/core_types.h"

#include <gtest/gtest.h>

#include "common/hardware_dev_config.h"
#include "touchcore/variant_table.h"

namespace nuvix {
namespace {

// Every lookup by core type goes through the table's rows: row t must describe core type t
// and name the variant table FindVariant hands out, and no row answers for the types that
// load no core.
TEST(CoreTypeTable, EveryCoreTypeHasItsRowAndBuiltInVariant) {
  ResetRegisteredVariants();
  for (int t = 1; t <= 9; ++t) {
    const CoreTypeInfo* info = FindCoreType(uint8_t(t));
    ASSERT_NE(info, nullptr) << t;
    EXPECT_EQ(info->coreType, t);
    ASSERT_NE(info->builtInVariant, nullptr) << t;
    EXPECT_EQ(FindVariant(uint8_t(t)), &info->builtInVariant()) << t;
  }
  for (int t : {0, 10, 255}) {
    EXPECT_EQ(FindCoreType(uint8_t(t)), nullptr) << t;
    EXPECT_EQ(FindVariant(uint8_t(t)), nullptr) << t;
  }
}

// The built-in default configuration follows the row's letter: the extended record for core
// type 3 (letter S) alone.
TEST(CoreTypeTable, DefaultConfigurationFollowsTheRowsLetter) {
  for (int t = 0; t <= 10; ++t) {
    const HardwareDevConfig c = DefaultConfigOfCoreType(uint8_t(t));
    EXPECT_EQ(c.FunSettings, t == 3 ? 0x305F05u : 0x101F05u) << t;
    EXPECT_EQ(c.DeadContactsKillTime, t == 3 ? 16 : 0) << t;
  }
}

}  // namespace
}  // namespace nuvix

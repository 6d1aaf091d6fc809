// The simulator's programs on core type 9: kspgen writes a blob that kspgen --read describes
// and coresim plays, from a file and from each built-in profile.
#include <gtest/gtest.h>

#include <string>

#include "sim/tests/tools/program_run.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::sim {
namespace {

TEST(T9Ksp, KspgenWritesWhatItReadsAndCoresimPlays) {
  test::TempFolder dir("t9tools");
  const std::string file = "'" + dir.Path() + "/t9.ksp'";
  const ProgramRun gen = Program("kspgen", "--core 9 -o " + file);
  ASSERT_EQ(gen.status, 0) << gen.output;
  EXPECT_NE(gen.output.find("core type 9, 4 edges, 32x18 elements, 184 beams"), std::string::npos)
      << gen.output;
  EXPECT_NE(gen.output.find("scan zones 0x0"), std::string::npos) << gen.output;

  const ProgramRun read = Program("kspgen", "--read " + file);
  ASSERT_EQ(read.status, 0) << read.output;
  EXPECT_NE(read.output.find("core type 9, 4 edges, 32x18 elements, 184 beams in 6 scan lines"),
            std::string::npos)
      << read.output;

  const ProgramRun play = Program("coresim", "--ksp " + file + " --scene hold");
  ASSERT_EQ(play.status, 0) << play.output;
  EXPECT_NE(play.output.find("# hold on 184 beams"), std::string::npos) << play.output;
  EXPECT_NE(play.output.find("frames played, 0 refused by the core"), std::string::npos) << play.output;
}

TEST(T9Ksp, CoresimPlaysEveryBuiltinProfile) {
  for (const char* profile : {"t9-2edge", "t9-3edge", "t9-4edge", "t9-large"}) {
    const ProgramRun play = Program("coresim", std::string("--profile ") + profile + " --scene drag");
    EXPECT_EQ(play.status, 0) << profile << ": " << play.output;
    EXPECT_NE(play.output.find("frames played, 0 refused by the core"), std::string::npos)
        << profile << ": " << play.output;
  }
}

}  // namespace
}  // namespace nuvix::sim

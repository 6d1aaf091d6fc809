// The simulator's programs on core type 9: kspgen writes a blob that kspgen --read describes
// and coresim plays, from a file and from each built-in profile.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "sim/tests/tools/program_run.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::sim {
namespace {

// Generation comes first because the later steps take the blob from disk. The same count of 184
// beams must then appear in the generator's summary, the read-back and the number of beams the
// hold scene touches.
TEST(T9Ksp, KspgenWritesWhatItReadsAndCoresimPlays) {
  test::TempFolder dir("t9tools");
  // Program hands its arguments to a shell through popen, so the single quotes keep the path one
  // word even if the folder name has a space.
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

// The summary line of coresim --summary counts identifiers and up reports.
TEST(T9Ksp, CoresimSummaryCountsOneIdentifierAndOneUpPerTouch) {
  test::TempFolder dir("t9summary");
  const std::string file = "'" + dir.Path() + "/t9.ksp'";
  ASSERT_EQ(Program("kspgen", "--core 9 -o " + file).status, 0);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before coresim opens it. The two drags run at the same time in opposite vertical directions,
  // and their x positions stay apart: 0.4 at the start, 0.3 at the end.
  std::ofstream(dir.Path() + "/two.scene") << "drag at=0 len=150 path=0.3,0.3;0.35,0.7 r=4\n"
                                              "drag at=0 len=150 path=0.7,0.7;0.65,0.3 r=4\n";
  struct Case {
    std::string scene;
    const char* identifiers;
    const char* ups;
  };
  // The leading space in the up counts matters: " 1 up reports" does not match inside "11 up
  // reports".
  const Case cases[] = {
      {"drag", "# summary: 1 identifiers,", " 1 up reports"},
      {"'" + dir.Path() + "/two.scene'", "# summary: 2 identifiers,", " 2 up reports"},
      {"fingers", "# summary: 5 identifiers,", " 5 up reports"},
  };
  for (const Case& k : cases) {
    const ProgramRun play = Program("coresim", "--ksp " + file + " --scene " + k.scene + " --summary");
    ASSERT_EQ(play.status, 0) << play.output;
    const size_t at = play.output.find("# summary:");
    ASSERT_NE(at, std::string::npos) << play.output;
    // If no newline follows, find gives npos and the oversized length makes substr take the rest
    // of the output.
    const std::string line = play.output.substr(at, play.output.find('\n', at) - at);
    // With position 0, rfind can match only at the start of the line.
    EXPECT_EQ(line.rfind(k.identifiers, 0), 0u) << line;
    EXPECT_NE(line.find(k.ups), std::string::npos) << line;
  }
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

// The simulator's programs on core type 3: coresim finds the five fingers of the built-in
// scene, on the default core-3 frame and on the built-in profile with spaced beams.
#include <gtest/gtest.h>

#include <string>

#include "sim/tests/tools/program_run.h"

namespace nuvix::sim {
namespace {

TEST(T3Tools, CoresimSummaryCountsFiveFingers) {
  for (const char* frame : {"--core 3", "--profile t3-4edge"}) {
    const ProgramRun play = Program("coresim", std::string(frame) + " --scene fingers --summary");
    ASSERT_EQ(play.status, 0) << frame << ": " << play.output;
    const std::string tail = play.output.substr(play.output.size() > 400 ? play.output.size() - 400 : 0);
    EXPECT_NE(play.output.find("# summary: 5 identifiers"), std::string::npos) << frame << ": " << tail;
    EXPECT_NE(play.output.find("0 refused by the core"), std::string::npos) << frame;
  }
}

}  // namespace
}  // namespace nuvix::sim

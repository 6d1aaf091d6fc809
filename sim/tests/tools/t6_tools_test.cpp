// coresim on core type 6: the fingers scene gives five identifiers, and every frame line names
// the first zone-mask word the frame was rendered for before its point count.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "sim/tests/tools/program_run.h"

namespace nuvix::sim {
namespace {

TEST(T6Tools, CoresimFollowsFiveFingersAndNamesTheRequestOfEveryFrame) {
  const ProgramRun play = Program("coresim", "--core 6 --scene fingers --summary");
  ASSERT_EQ(play.status, 0) << play.output;
  EXPECT_NE(play.output.find("frames played, 0 refused by the core"), std::string::npos) << play.output;
  EXPECT_NE(play.output.find("# summary: 5 identifiers"), std::string::npos) << play.output;
  const std::regex frameLine(R"(frame \d+ t=\d+ms request 0x[0-9a-f]{8} points \d+.*)");
  std::istringstream lines(play.output);
  std::string line;
  int frames = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("frame ", 0) != 0) continue;
    EXPECT_TRUE(std::regex_match(line, frameLine)) << line;
    ++frames;
  }
  EXPECT_GT(frames, 50);
}

}  // namespace
}  // namespace nuvix::sim

// Running a program with a fixed argument list: its output, exit status, time limit and cap.
#include <gtest/gtest.h>

#include "platform/program_output.h"

namespace nuvix::test {
namespace {

TEST(ProgramOutput, ArgumentsAreNeverShellWords) {
  const ProgramOutput r = RunProgramOutput({"/bin/echo", "a;b", "$(id)", "*"}, 10000, 4096);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output, "a;b $(id) *\n");
  EXPECT_FALSE(r.truncated);
}

TEST(ProgramOutput, StatusErrorsAndTheFixedEnvironment) {
  EXPECT_EQ(RunProgramOutput({"/bin/false"}, 10000, 64).exitStatus, 1);
  EXPECT_EQ(RunProgramOutput({"echo", "x"}, 10000, 64).error, EINVAL);  // not an absolute path
  EXPECT_EQ(RunProgramOutput({}, 10000, 64).error, EINVAL);
  EXPECT_NE(RunProgramOutput({"/nonexistent/program"}, 10000, 64).error, 0);
  const ProgramOutput env = RunProgramOutput({"/usr/bin/env"}, 10000, 4096);
  EXPECT_EQ(env.output, "PATH=/usr/bin:/bin\nLANG=C.UTF-8\n");
  // Standard error comes too; standard input is empty.
  const ProgramOutput cat = RunProgramOutput({"/bin/cat"}, 10000, 64);
  EXPECT_EQ(cat.exitStatus, 0);
  EXPECT_EQ(cat.output, "");
  EXPECT_NE(RunProgramOutput({"/bin/ls", "/nonexistent-dir"}, 10000, 4096).output.find("nonexistent-dir"),
            std::string::npos);
}

TEST(ProgramOutput, CappedAndKilledAtTheLimit) {
  const ProgramOutput big = RunProgramOutput({"/usr/bin/seq", "1", "100000"}, 10000, 100);
  EXPECT_EQ(big.output.size(), 100u);
  EXPECT_TRUE(big.truncated);
  const ProgramOutput slow = RunProgramOutput({"/bin/sleep", "30"}, 200, 64);
  EXPECT_TRUE(slow.timedOut);
  EXPECT_EQ(slow.exitStatus, 128 + 9);
}

}  // namespace
}  // namespace nuvix::test

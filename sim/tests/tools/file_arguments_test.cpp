// Every file a simulator tool reads whole, given a folder, a device that never ends or a file
// larger than the tool takes: a message naming the file and the reason, the tool's exit code
// for bad input, and nothing read into memory first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/tests/tools/program_run.h"

namespace nuvix::sim {
namespace {

class FileArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nuvix-toolfiles-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ + "/huge").put('x');
    ASSERT_EQ(truncate((dir_ + "/huge").c_str(), off_t(3) << 30), 0);  // sparse: nothing on disk
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(FileArguments, FoldersDevicesAndHugeFilesAreRefusedWithTheReason) {
  struct Tool {
    const char* program;
    const char* before;  // the arguments before the file
    const char* after;
    int exit;
  } tools[] = {
      {"coresim", "--scene tap --ksp", "", 1},
      {"coresim", "--scene", "", 1},
      {"kspgen", "--read", "", 1},
      {"kspgen", "-o k.ksp --profile", "", 2},
      {"kdinfo", "", "", 2},
      {"framesim", "--dir DIR --hardware-data", "", 1},
      {"framesim", "--dir DIR --config", "", 2},
  };
  const struct {
    std::string path;
    const char* reason;
  } files[] = {
      {dir_, "is a folder, not a file"},
      {"/dev/zero", "not a regular file"},
      {dir_ + "/huge", "larger than"},
  };
  for (const Tool& t : tools) {
    for (const auto& f : files) {
      std::string before = t.before;
      if (const size_t d = before.find("DIR"); d != std::string::npos) before.replace(d, 3, dir_ + "/sim");
      const std::string args = before + " " + f.path + " " + t.after;
      const ProgramRun run = Program(t.program, args);
      const std::string what = std::string(t.program) + " " + args + ": " + run.output;
      EXPECT_EQ(run.status, t.exit) << what;
      EXPECT_NE(run.output.find(f.path + ": " + f.reason), std::string::npos) << what;
      EXPECT_EQ(run.output.find("terminate called"), std::string::npos) << what;
    }
  }
}

}  // namespace
}  // namespace nuvix::sim

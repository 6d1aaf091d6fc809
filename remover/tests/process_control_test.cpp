// Ending processes for real, on this test's own children only.
#include "remover/process_control.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "remover/tests/program_copy.h"
#include "tools/testsupport/scoped_time_scale.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::remover {
namespace {

namespace fs = std::filesystem;
using test::ExeOf;
using test::StartProgramCopy;

// A child running program (a copy of sleep), optionally deaf to SIGTERM; returns once the
// child runs it.
pid_t Start(const std::string& program, bool ignoreTerm) { return StartProgramCopy(program, ignoreTerm); }

TEST(ProcProcessControl, EndsByTermThenByKillAndNeverSignalsAnotherProgram) {
  nuvix::test::ScopedTimeScale fast(10);  // the 30 s end wait becomes 3 s
  nuvix::test::TempFolder tmp("rmproc");
  const std::string program = tmp / "NuvixServiceV7";
  fs::copy_file("/usr/bin/sleep", program);
  ProcProcessControl control;

  const pid_t polite = Start(program, false);
  const pid_t deaf = Start(program, true);
  ASSERT_GT(polite, 0);
  ASSERT_GT(deaf, 0);

  std::vector<pid_t> found;
  for (const ProcessInfo& p : ProcessesOfFile(control, program)) found.push_back(p.pid);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<pid_t>{std::min(polite, deaf), std::max(polite, deaf)}));
  // This process itself runs another program and never matches.
  EXPECT_TRUE(ProcessesOfFile(control, ExeOf(::getpid())).empty());

  // Asked for a program the process does not run: left alone.
  EXPECT_EQ(control.End(polite, "/usr/bin/other").outcome, EndOutcome::kGone);
  EXPECT_EQ(::waitpid(polite, nullptr, WNOHANG), 0);

  EXPECT_EQ(control.End(polite, program).outcome, EndOutcome::kEnded);
  EXPECT_EQ(control.End(deaf, program).outcome, EndOutcome::kKilled);
  int status = 0;
  ASSERT_EQ(::waitpid(polite, &status, 0), polite);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  ASSERT_EQ(::waitpid(deaf, &status, 0), deaf);
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_TRUE(ProcessesOfFile(control, program).empty());
}

}  // namespace
}  // namespace nuvix::remover

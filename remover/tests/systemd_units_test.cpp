#include "remover/systemd_units.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "remover/tests/remover_test_support.h"
#include "tools/testsupport/scoped_time_scale.h"

namespace nuvix::remover {
namespace {

TEST(StopServiceAndWait, QueriesStopsAndPollsUntilStoppedOrTheLimit) {
  // At the production waits, so the polls that end in a stop never meet the 5 s limit.
  const std::string q = "/usr/bin/systemctl is-active -- u.service";
  const std::string stop = "/usr/bin/systemctl stop -- u.service";
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    StopOutcome outcome;
    std::vector<std::string> calls;  // empty: checked by count below
  };
  const Case cases[] = {
      {"already stopped", {"inactive"}, StopOutcome::kAlreadyStopped, {q}},
      {"failed counts as stopped", {"failed"}, StopOutcome::kAlreadyStopped, {q}},
      {"stopped right away", {"active", "inactive"}, StopOutcome::kStopped, {q, stop, q}},
      {"stops after two polls",
       {"active", "deactivating", "deactivating", "inactive"},
       StopOutcome::kStopped,
       {q, stop, q, q, q}},
      {"no answer", {""}, StopOutcome::kFailed, {q}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> journal;
    test::FakeCommands commands(&journal);
    commands.activeAnswers = c.answers;
    EXPECT_EQ(StopServiceAndWait(commands, "u.service"), c.outcome) << c.what;
    EXPECT_EQ(journal, c.calls) << c.what;
  }

  // Never stopping: gives up after the limit, having polled at least once after the pause
  // and sent the stop only once.
  nuvix::test::ScopedTimeScale fast(1);  // the 5 s limit becomes 50 ms
  std::vector<std::string> journal;
  test::FakeCommands commands(&journal);
  commands.afterScript = "active";
  EXPECT_EQ(StopServiceAndWait(commands, "u.service"), StopOutcome::kStillRunning);
  ASSERT_GE(journal.size(), 4u);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), stop), 1);
  EXPECT_EQ(journal[1], stop);

  journal.clear();
  EXPECT_TRUE(DisableService(commands, "u.service"));
  EXPECT_EQ(journal, (std::vector<std::string>{"/usr/bin/systemctl disable -- u.service"}));
}

}  // namespace
}  // namespace nuvix::remover

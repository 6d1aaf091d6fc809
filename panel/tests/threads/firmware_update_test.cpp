// The firmware update's worker and ticker threads on the fake service: the steps for each
// choice of files, the texts they show, the percentage's climb and the hand-over of the
// progress fields to a polling thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "panel/core/fake_sdk_client.h"
#include "panel/core/firmware_update.h"
#include "panel/core/lang_strings.h"

namespace nuvix::test {
namespace {

constexpr uint32_t kId = 0x2001;

// What the threads tell the dialog, in order (texts), and how they end.
class RecordingReport final : public UpdateReport {
 public:
  void SetText(std::u16string_view text) override {
    std::lock_guard lock(mutex_);
    texts_.emplace_back(text);
  }
  // The flag is overwritten, not just set, so a percentage sent with finished false clears an
  // earlier mark.
  void SetPercent(uint8_t percent, bool finished) override {
    std::lock_guard lock(mutex_);
    percents_.push_back(percent);
    finished_ = finished;
  }
  void MarkFinished() override {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  void RequestClose() override {
    std::lock_guard lock(mutex_);
    ++closes_;
  }
  // Returns a copy made under the lock, so the caller can go through it while the threads go on
  // writing.
  std::vector<std::u16string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  int closes() const {
    std::lock_guard lock(mutex_);
    return closes_;
  }
  bool finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }

 private:
  // Mutable so that the const readers can lock it too.
  mutable std::mutex mutex_;
  std::vector<std::u16string> texts_;
  std::vector<uint8_t> percents_;
  int closes_ = 0;
  bool finished_ = false;
};

// Returns at once and counts the waits.
class CountingPacer final : public UpdatePacer {
 public:
  void Sleep(std::chrono::milliseconds period) override {
    std::lock_guard lock(mutex_);
    ++count_[period.count()];
  }
  // The lookup adds a zero entry for a period that was not waited for, which is why this is not
  // const.
  int Count(int64_t ms) {
    std::lock_guard lock(mutex_);
    return count_[ms];
  }

 private:
  std::mutex mutex_;
  std::map<int64_t, int> count_;
};

// Each wait blocks until the test lets it pass; Open lets every wait pass.
class StepPacer final : public UpdatePacer {
 public:
  // Counts itself before it waits, so WaitForSleep(n) can return as soon as the nth wait has
  // begun. The nth wait passes once n grants were given; grants add up, so one given early is not
  // lost. The condition is checked under the lock, which also covers a wake-up without cause.
  void Sleep(std::chrono::milliseconds) override {
    std::unique_lock lock(mutex_);
    ++sleeps_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_ || granted_ >= sleeps_; });
  }
  // Waits until the thread has begun its nth wait.
  void WaitForSleep(int n) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return sleeps_ >= n; });
  }
  // Lets one more wait pass, whether it has begun or not.
  void Grant() {
    std::lock_guard lock(mutex_);
    ++granted_;
    cv_.notify_all();
  }
  // Stays open for good, so later waits return without a grant.
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int sleeps_ = 0, granted_ = 0;
  bool open_ = false;
};

// The arguments reach the vector in parentheses, giving size bytes of 0x5A and not a list of two
// values.
FileBuffer Buffer(size_t size) { return std::make_shared<const std::vector<uint8_t>>(size, uint8_t(0x5A)); }

struct UpdateTest : ::testing::Test {
  void SetUp() override {
    SetLangId(kLangEnglish);
    DeviceInfo info{};
    info.deviceId = kId;
    client.AddDevice(info, {});
  }
  FakeSdkClient client;
};

TEST_F(UpdateTest, StepsForEachChoiceOfFiles) {
  // Script holds call names with the result code the fake is to give, texts the ids of the
  // messages in order, and pauses the number of one-second waits of the worker.
  struct Case {
    const char* what;
    bool loaded;
    uint8_t letter;
    uint8_t compatibility;
    bool kts, ksp;
    std::vector<std::pair<std::string, int>> script;
    std::vector<uint32_t> texts;
    std::vector<std::string> calls;
    int pauses;
  };
  // A KTS file is accepted when the letter's bit is set in the compatibility byte: 0x20 has the
  // bit for K, 0x1F has not. A file refused this way is not sent, but one whose upload fails is
  // still followed by the restart. KTS alone makes one pause and KSP alone two; with both there
  // are three, and a single restart at the end.
  const std::vector<Case> cases = {
      {"KTS fits K",
       true,
       'K',
       0x20,
       true,
       false,
       {},
       {263, 276},
       {"SetDeviceTouchSystemFile", "RestartTouchDevice"},
       1},
      {"KTS for another letter", true, 'K', 0x1F, true, false, {}, {273}, {}, 0},
      {"KTS, letter not in the table", true, 'B', 0xFF, true, false, {}, {273}, {}, 0},
      {"KTS fits 's' by bit 2",
       true,
       's',
       0x04,
       true,
       false,
       {},
       {263, 276},
       {"SetDeviceTouchSystemFile", "RestartTouchDevice"},
       1},
      {"KTS, 's' without bit 2", true, 's', 0xFB, true, false, {}, {273}, {}, 0},
      {"KTS upload fails: still restarted",
       true,
       'X',
       0x01,
       true,
       false,
       {{"SetDeviceTouchSystemFile", 20}},
       {263, 273},
       {"SetDeviceTouchSystemFile", "RestartTouchDevice"},
       1},
      {"KSP only",
       true,
       'K',
       0,
       false,
       true,
       {},
       {264, 275, 269, 277},
       {"SetDeviceScanPatternFile", "InitDeviceSSP", "RestartTouchDevice"},
       2},
      {"KSP upload fails: SSP and restart follow",
       true,
       'K',
       0,
       false,
       true,
       {{"SetDeviceScanPatternFile", 20}},
       {264, 272, 269, 277},
       {"SetDeviceScanPatternFile", "InitDeviceSSP", "RestartTouchDevice"},
       2},
      {"SSP times out",
       true,
       'K',
       0,
       false,
       true,
       {{"InitDeviceSSP", SDK_ERR_TIMEOUT}},
       {264, 275, 269, 274},
       {"SetDeviceScanPatternFile", "InitDeviceSSP", "RestartTouchDevice"},
       2},
      {"both: one restart at the end",
       true,
       'N',
       0x10,
       true,
       true,
       {},
       {263, 276, 264, 275, 269, 277},
       {"SetDeviceTouchSystemFile", "SetDeviceScanPatternFile", "InitDeviceSSP", "RestartTouchDevice"},
       3},
      {"both, KTS does not fit",
       true,
       'N',
       0x01,
       true,
       true,
       {},
       {273, 264, 275, 269, 277},
       {"SetDeviceScanPatternFile", "InitDeviceSSP", "RestartTouchDevice"},
       2},
      {"no device", false, 'K', 0x20, true, true, {}, {278}, {}, 0},
  };
  for (const Case& c : cases) {
    // The rows share one client, so the calls of the row before are dropped first.
    client.ClearCalls();
    for (const auto& [name, code] : c.script) client.Script(name, code);
    UpdateJob job;
    job.deviceLoaded = c.loaded;
    job.deviceId = kId;
    job.hardwareLetter = c.letter;
    job.ktsCompatibility = c.compatibility;
    // A buffer left null means that this file was not chosen.
    if (c.kts) job.kts = Buffer(2048);
    if (c.ksp) job.ksp = Buffer(100);
    RecordingReport report;
    // The ticker gets its own pacer so that its waits do not add to the worker's count of
    // one-second pauses.
    CountingPacer pacer, tickerPacer;
    {
      UpdateWorker worker(client, report, pacer, tickerPacer);
      worker.Start(job);
      // The report and the calls are read after the worker has ended, so the checks see the whole
      // run.
      worker.Join();
    }
    std::vector<std::u16string> texts;
    for (uint32_t id : c.texts) texts.push_back(ProgressText(id));
    // The busy text of each step is the ticker's, then the step's result.
    EXPECT_EQ(report.texts(), texts) << c.what;
    EXPECT_EQ(client.CallNames(), c.calls) << c.what;
    for (const FakeCall& call : client.calls()) EXPECT_EQ(call.deviceId, kId) << c.what;
    EXPECT_EQ(pacer.Count(1000), c.pauses) << c.what;
    EXPECT_EQ(report.closes(), 1) << c.what;
    // The finished mark follows a step that ran, or the missing device.
    EXPECT_EQ(report.finished(), c.pauses > 0 || !c.loaded) << c.what;
  }
}

TEST_F(UpdateTest, NothingWhenTheRunningFlagIsClear) {
  UpdateJob job;
  job.deviceLoaded = true;
  job.deviceId = kId;
  job.ksp = Buffer(100);
  RecordingReport report;
  CountingPacer pacer;
  const std::atomic<bool> running{false};
  // Calls the update directly on the test's thread with the flag already clear. It returns before
  // the first device call and does not ask for the dialog to close.
  RunFirmwareUpdate(client, job, report, pacer, pacer, running);
  EXPECT_TRUE(client.calls().empty());
  EXPECT_EQ(report.closes(), 0);
}

TEST_F(UpdateTest, TickerClimbsOneAStepTo91ThenEndsAt100) {
  UpdateProgress progress;
  StepPacer pacer;
  UpdateProgressTicker ticker(progress, pacer);
  ticker.Start(u"working");
  // Runs past 91 on purpose. From step 91 on the ticker writes 91 again and it is still reported
  // as a change, so steps 91 to 95 all expect 91.
  for (int step = 1; step <= 95; ++step) {
    // Holds the test until the ticker has written its value and begun the wait, so the two take
    // turns: read, then grant the next pass.
    pacer.WaitForSleep(step);
    // Each pass of the ticker wrote its count before it began to wait.
    const UpdateProgress::Changes c = progress.TakeChanges();
    ASSERT_EQ(c.percent, std::optional<uint8_t>(uint8_t(std::min(step, 91)))) << step;
    EXPECT_EQ(c.text.has_value(), step == 1);
    EXPECT_FALSE(progress.finished());
    pacer.Grant();
  }
  // The loop has granted 95 waits, so a 96th would block the ticker. Opening the pacer first lets
  // it run on to see the stop.
  pacer.Open();
  ticker.Stop();
  EXPECT_FALSE(ticker.running());
  EXPECT_EQ(progress.TakeChanges().percent, std::optional<uint8_t>(100));
  EXPECT_TRUE(progress.finished());
  // Taken once: the mark is cleared.
  EXPECT_FALSE(progress.TakeChanges().percent.has_value());
}

TEST_F(UpdateTest, TheJobIsTheWorkersOwnCopy) {
  // The worker waits after the KTS step while the caller's record changes under it.
  UpdateJob model;
  model.deviceLoaded = true;
  model.deviceId = kId;
  model.hardwareLetter = 'K';
  model.ktsCompatibility = 0x20;
  model.kts = Buffer(2048);
  model.ksp = Buffer(100);
  RecordingReport report;
  StepPacer pacer;
  CountingPacer tickerPacer;
  UpdateWorker worker(client, report, pacer, tickerPacer);
  worker.Start(model);
  // The worker is now in its first pause, with the KSP upload, the SSP step and the restart still
  // ahead.
  pacer.WaitForSleep(1);
  // This also drops the caller's hold on both buffers. The worker's copy of the job shares them,
  // so they stay alive for the upload to come.
  model = UpdateJob{};
  model.deviceId = 0x9999;
  model.hardwareLetter = 'B';
  pacer.Open();
  worker.Join();
  // KTS, KSP, SSP and restart. Had the worker read the changed record, the later calls would be
  // missing or carry 0x9999.
  ASSERT_EQ(client.CallNames().size(), 4u);
  for (const FakeCall& call : client.calls()) EXPECT_EQ(call.deviceId, kId) << call.name;
}

TEST_F(UpdateTest, ProgressFieldsReadWhileTheThreadsWrite) {
  // The dialog's poll runs on its own thread as the user interface would; every text it
  // sees is one the threads wrote whole.
  UpdateJob job;
  job.deviceLoaded = true;
  job.deviceId = kId;
  job.hardwareLetter = 'P';
  job.ktsCompatibility = 0x08;
  job.kts = Buffer(2048);
  job.ksp = Buffer(100);
  UpdateProgress progress;
  CountingPacer pacer, tickerPacer;
  std::vector<std::u16string> allowed;
  for (uint32_t id : {263u, 276u, 264u, 275u, 269u, 277u}) allowed.push_back(ProgressText(id));
  std::atomic<bool> closed{false};
  // These are written by the poller without a lock and read here after it was joined.
  std::vector<std::u16string> seen;
  int lastPercent = -1;
  bool percentsInRange = true;
  // Polls without a pause until it takes the close request. A range error is kept in a flag and
  // checked on the main thread after the join.
  std::thread poller([&] {
    while (!closed.load()) {
      const UpdateProgress::Changes c = progress.TakeChanges();
      if (c.text) seen.push_back(*c.text);
      if (c.percent) {
        percentsInRange = percentsInRange && *c.percent <= 100;
        lastPercent = *c.percent;
      }
      if (c.close) closed.store(true);
    }
  });
  {
    UpdateWorker worker(client, progress, pacer, tickerPacer);
    worker.Start(job);
    // The poller ends on the close request that comes from the worker, so it can be joined before
    // the worker is.
    poller.join();
    worker.Join();
  }
  EXPECT_TRUE(closed.load());
  EXPECT_TRUE(progress.finished());
  EXPECT_EQ(progress.percent(), 100);
  EXPECT_TRUE(percentsInRange);
  EXPECT_GE(lastPercent, 0);
  // The poll may miss a text that was replaced before it looked, so the test asks that what was
  // seen is allowed, not that all six were seen.
  for (const std::u16string& t : seen) EXPECT_NE(std::find(allowed.begin(), allowed.end(), t), allowed.end());
  EXPECT_EQ(progress.text(), ProgressText(277));
}

TEST(UpdateProgressText, CutTo63Units) {
  UpdateProgress progress;
  // 80 units are longer than the field holds, so the text is cut, not refused.
  progress.SetText(std::u16string(80, u'x'));
  EXPECT_EQ(progress.TakeChanges().text->size(), kProgressTextUnits);
}

}  // namespace
}  // namespace nuvix::test

/*
 * Runs a device's firmware update as a fixed sequence of blocking service calls and reports its
 * progress. UpdateWorker gives RunFirmwareUpdate a thread; for each call that function starts a
 * ticker, makes the call, stops the ticker, then shows the result and pauses. A failed call
 * changes the text shown but does not end the sequence. UpdateProgress holds what both threads
 * report until the dialog takes it. The ticker must be joined before a result is reported, or its
 * last percentage could arrive afterwards.
 */
#include "panel/core/firmware_update.h"

#include "panel/core/lang_strings.h"

namespace nuvix {

void UpdateProgress::SetText(std::u16string_view text) {
  std::lock_guard lock(mutex_);
  // substr clamps the length, so a shorter or empty text is taken as it is.
  text_.assign(text.substr(0, kProgressTextUnits));
  textChanged_ = true;
}

void UpdateProgress::SetPercent(uint8_t percent, bool finished) {
  std::lock_guard lock(mutex_);
  percent_ = percent > 100 ? 100 : percent;
  finished_ = finished;
  percentChanged_ = true;
}

void UpdateProgress::MarkFinished() {
  std::lock_guard lock(mutex_);
  finished_ = true;
}

void UpdateProgress::RequestClose() {
  std::lock_guard lock(mutex_);
  close_ = true;
}

UpdateProgress::Changes UpdateProgress::TakeChanges() {
  std::lock_guard lock(mutex_);
  Changes c;
  if (textChanged_) c.text = text_;
  if (percentChanged_) c.percent = percent_;
  // Unlike the text and percentage marks, close_ is not cleared, so later polls keep asking for
  // the close.
  c.close = close_;
  textChanged_ = percentChanged_ = false;
  return c;
}

bool UpdateProgress::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

uint8_t UpdateProgress::percent() const {
  std::lock_guard lock(mutex_);
  return percent_;
}

std::u16string UpdateProgress::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void UpdateProgressTicker::Start(std::u16string_view text) {
  // Assigning to a std::thread that is still joinable would terminate the program, so the previous
  // thread is joined first.
  Stop();
  report_.SetText(text);
  report_.SetPercent(0, false);
  running_.store(true);
  thread_ = std::thread([this] { Run(); });
}

void UpdateProgressTicker::Stop() {
  running_.store(false);
  // After the join, Run has already reported 100 and finished.
  if (thread_.joinable()) thread_.join();
}

void UpdateProgressTicker::Run() {
  uint8_t counter = 0;
  while (running_.load()) {
    // The first pass reports 1 at once; 91 is reached after 90 sleeps of 200 ms, about 18 s.
    if (counter < kTickerCeiling) ++counter;
    report_.SetPercent(counter, false);
    pacer_.Sleep(kTickerPeriod);
  }
  report_.SetPercent(100, true);
}

std::u16string ProgressText(uint32_t id) {
  char16_t buffer[kProgressTextUnits + 1] = {};
  int length = 0;
  if (!LoadLangString(id, buffer, int(kProgressTextUnits + 1), &length)) return {};
  return std::u16string(buffer);
}

void RunFirmwareUpdate(SdkClient& client, const UpdateJob& job, UpdateReport& report, UpdatePacer& pacer,
                       UpdatePacer& tickerPacer, const std::atomic<bool>& running) {
  // The flag is read here and not between steps, so an update that has begun runs to its end even
  // when Stop clears it.
  if (!running.load()) return;
  if (!job.deviceLoaded) {
    report.SetText(ProgressText(kTextInsertDevice));
    report.MarkFinished();
    report.RequestClose();
    return;
  }
  const uint32_t device = job.deviceId;
  UpdateProgressTicker ticker(report, tickerPacer);
  // One step: the ticker runs while the call does; then its result's text and a pause.
  auto step = [&](uint32_t busyText, auto call, uint32_t doneText, uint32_t failedText) {
    ticker.Start(ProgressText(busyText));
    const int rc = call();
    ticker.Stop();
    report.SetText(ProgressText(rc == kSdkOk ? doneText : failedText));
    pacer.Sleep(kStepPause);
    return rc;
  };

  bool restartDue = false;
  if (job.kts) {
    if (KtsFitsLetter(job.ktsCompatibility, job.hardwareLetter)) {
      const std::vector<uint8_t>& kts = *job.kts;
      step(
          kTextKtsUpdating,
          [&] { return client.SetDeviceTouchSystemFile(device, kts.data(), uint32_t(kts.size())); },
          kTextKtsComplete, kTextKtsFailed);
      // Set whatever the upload returned; the restart itself waits until the KSP branch is
      // decided, so the device restarts once even when both files are sent.
      restartDue = true;
    } else {
      report.SetText(ProgressText(kTextKtsFailed));
    }
  }
  if (job.ksp) {
    const std::vector<uint8_t>& ksp = *job.ksp;
    step(
        kTextKspUpdating,
        [&] { return client.SetDeviceScanPatternFile(device, ksp.data(), uint32_t(ksp.size())); },
        kTextKspComplete, kTextKspFailed);
    step(
        kTextSspInitializing, [&] { return client.InitDeviceSSP(device); }, kTextSspComplete, kTextSspFailed);
    client.RestartTouchDevice(device);
  } else if (restartDue) {
    client.RestartTouchDevice(device);
  }
  report.RequestClose();
}

void UpdateWorker::Start(UpdateJob job) {
  // Joining the old thread first also keeps two updates from using the client at once; Stop clears
  // the flag, so it is set afterwards.
  Stop();
  running_.store(true);
  thread_ = std::thread([this, job = std::move(job)] {
    RunFirmwareUpdate(client_, job, report_, pacer_, tickerPacer_, running_);
  });
}

void UpdateWorker::Join() {
  if (thread_.joinable()) thread_.join();
}

void UpdateWorker::Stop() {
  running_.store(false);
  Join();
}

}  // namespace nuvix

#pragma once
// The firmware update of one device: a worker thread sends the KTS file, the KSP file and
// the scan-pattern initialisation through the service and restarts the frame, while a
// ticker thread moves the progress dialog's percentage. Both hand their text and
// percentage to the dialog through UpdateProgress, which the dialog polls on the
// user-interface thread. No user interface here.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "panel/core/firmware_files.h"
#include "panel/core/sdk_client.h"

namespace nuvix {

// Texts of the update.
inline constexpr uint32_t kTextKtsUpdating = 263;
inline constexpr uint32_t kTextKspUpdating = 264;
inline constexpr uint32_t kTextSspInitializing = 269;
inline constexpr uint32_t kTextKspFailed = 272;
inline constexpr uint32_t kTextKtsFailed = 273;
inline constexpr uint32_t kTextSspFailed = 274;
inline constexpr uint32_t kTextKspComplete = 275;
inline constexpr uint32_t kTextKtsComplete = 276;
inline constexpr uint32_t kTextSspComplete = 277;
inline constexpr uint32_t kTextInsertDevice = 278;

// The progress dialog's text holds at most this many units.
inline constexpr size_t kProgressTextUnits = 63;
// The ticker's step and the worker's pause after each step.
inline constexpr std::chrono::milliseconds kTickerPeriod{200};
inline constexpr std::chrono::milliseconds kStepPause{1000};
// The ticker climbs to this and waits there for the step to end.
inline constexpr uint8_t kTickerCeiling = 91;

// What the update threads tell the progress dialog.
class UpdateReport {
 public:
  virtual ~UpdateReport() = default;
  // Cut to kProgressTextUnits.
  virtual void SetText(std::u16string_view text) = 0;
  virtual void SetPercent(uint8_t percent, bool finished) = 0;
  virtual void MarkFinished() = 0;
  virtual void RequestClose() = 0;
};

// The progress dialog's shared fields, behind one mutex: a text is never read while it is
// written. Each value is marked changed when it is written and the mark is cleared when
// the dialog takes it.
class UpdateProgress final : public UpdateReport {
 public:
  struct Changes {
    std::optional<std::u16string> text;
    std::optional<uint8_t> percent;
    bool close = false;
  };

  void SetText(std::u16string_view text) override;
  void SetPercent(uint8_t percent, bool finished) override;
  void MarkFinished() override;
  void RequestClose() override;

  // The dialog's poll: what changed since the last one, and whether to close.
  Changes TakeChanges();
  bool finished() const;
  uint8_t percent() const;
  std::u16string text() const;

 private:
  mutable std::mutex mutex_;
  std::u16string text_;
  bool textChanged_ = false;
  uint8_t percent_ = 0;
  bool percentChanged_ = false;
  bool close_ = false;
  bool finished_ = false;
};

// How the update threads wait: the real one sleeps; tests step it by hand.
class UpdatePacer {
 public:
  virtual ~UpdatePacer() = default;
  virtual void Sleep(std::chrono::milliseconds period) = 0;
};

class SleepingPacer final : public UpdatePacer {
 public:
  void Sleep(std::chrono::milliseconds period) override { std::this_thread::sleep_for(period); }
};

// The progress thread: from 0 it adds 1 every 200 ms until 91 and stays there; when it is
// stopped the percentage becomes 100 and the step is marked finished.
class UpdateProgressTicker {
 public:
  UpdateProgressTicker(UpdateReport& report, UpdatePacer& pacer) : report_(report), pacer_(pacer) {}
  ~UpdateProgressTicker() { Stop(); }
  UpdateProgressTicker(const UpdateProgressTicker&) = delete;
  UpdateProgressTicker& operator=(const UpdateProgressTicker&) = delete;

  // Puts the text up with 0 % and starts the thread (a running one is stopped first).
  void Start(std::u16string_view text);
  // Clears the running flag and waits for the thread.
  void Stop();
  bool running() const { return running_.load(); }

 private:
  void Run();

  UpdateReport& report_;
  UpdatePacer& pacer_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// What one update sends, copied when it starts: the model of the selected device may be
// reloaded by the user-interface thread while the worker runs.
struct UpdateJob {
  bool deviceLoaded = false;
  uint32_t deviceId = 0;
  uint8_t hardwareLetter = 0;
  FileBuffer kts;  // null: no KTS file
  uint8_t ktsCompatibility = 0;
  FileBuffer ksp;  // null: no KSP file
};

// The steps, run on the calling thread: KTS (only when the file fits the hardware letter),
// KSP, the scan-pattern initialisation after any KSP upload, the restart when a KTS upload
// was attempted or a KSP file was sent; each step's text, then the close request. Nothing
// when running is false.
void RunFirmwareUpdate(SdkClient& client, const UpdateJob& job, UpdateReport& report, UpdatePacer& pacer,
                       UpdatePacer& tickerPacer, const std::atomic<bool>& running);

// The upload thread.
class UpdateWorker {
 public:
  UpdateWorker(SdkClient& client, UpdateReport& report, UpdatePacer& pacer, UpdatePacer& tickerPacer)
      : client_(client), report_(report), pacer_(pacer), tickerPacer_(tickerPacer) {}
  ~UpdateWorker() { Stop(); }
  UpdateWorker(const UpdateWorker&) = delete;
  UpdateWorker& operator=(const UpdateWorker&) = delete;

  // Sets the update-running flag and starts the thread on its own copy of the job.
  void Start(UpdateJob job);
  // Waits for the thread to end.
  void Join();
  // Clears the flag (a thread that has not begun its steps yet does nothing) and waits.
  void Stop();
  bool running() const { return running_.load(); }

 private:
  SdkClient& client_;
  UpdateReport& report_;
  UpdatePacer& pacer_;
  UpdatePacer& tickerPacer_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// The text of id in the panel's language, cut to the progress text's room.
std::u16string ProgressText(uint32_t id);

}  // namespace nuvix

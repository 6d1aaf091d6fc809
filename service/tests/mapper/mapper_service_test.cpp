// Scenes played by framesim (its own process) through the touch service's output chain:
// a tap on a shortcut button becomes one function action, and a drag without calibration
// areas reaches the SDK space along the contact's path and the HID space mirrored.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/le_bytes.h"
#include "platform/sim/sim_backend.h"
#include "service/device/touch_device.h"
#include "service/outputs/shortcut_keys.h"
#include "service/runtime/touch_service.h"
#include "sim/frame/sim_output_config.h"
#include "tools/testsupport/framesim_process.h"
#include "tools/testsupport/temp_folder.h"
#include "tools/testsupport/wait_until.h"

namespace nuvix {
namespace {

using namespace std::chrono_literals;

struct SdkSample {
  int32_t x, y;
};
// The mapped x is kept beside the raw x and frame width of the same point, so a test can work out
// the mirrored value it expects from one sample.
struct HidSample {
  int32_t x, rawX, frameWidth;
};

// What the output chain showed.
struct ChainLog {
  // Guards the fields below: the service reports into the log while the test thread is still
  // polling it through Has.
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> events;
  std::vector<SdkSample> sdk;
  std::vector<HidSample> hid;
  size_t ups = 0;

  // Matches the observer's callback form, with the log passed as context. Positions are copied at
  // each step because a later mapping step overwrites the same x and y.
  static void OnStep(void* context, OutputStep step, const FramePointBuffer& buffer) {
    auto* log = static_cast<ChainLog*>(context);
    std::lock_guard lock(log->mutex);
    for (const TouchPoint* p = buffer.points; p; p = p->next) {
      // Lifts are counted at one step alone; the same point passes through several steps per frame
      // and would otherwise be counted again at each.
      if (step == OutputStep::AssignAreas && p->state == kTouchUp) ++log->ups;
      if (step == OutputStep::MapSdkSpace) log->sdk.push_back({p->x, p->y});
      if (step == OutputStep::MapHidSpace) log->hid.push_back({p->x, p->rawX, buffer.frameWidth});
    }
  }
  static void OnEvent(void* context, std::span<const uint8_t, kShortcutEventSize> event) {
    auto* log = static_cast<ChainLog*>(context);
    std::lock_guard lock(log->mutex);
    log->events.emplace_back(event.begin(), event.end());
  }
  // The predicate runs with the mutex held, so it must read the fields directly. Locking the mutex
  // or calling Has from inside it would deadlock.
  bool Has(const std::function<bool(ChainLog&)>& pred) {
    std::lock_guard lock(mutex);
    return pred(*this);
  }
};

class MapperThroughService : public ::testing::Test {
 protected:
  void SetUp() override {
    framesim_ = std::string(NUVIX_BINARY_DIR) + "/sim/framesim";
    // The skip returns from SetUp at once and the test body does not run, so a build without the
    // simulator gives no failure.
    if (access(framesim_.c_str(), X_OK) != 0) GTEST_SKIP() << "framesim is not built";
    ASSERT_TRUE(tmp_.Valid());
    std::filesystem::create_directories(dir_ + "/docs");
    std::filesystem::create_directories(dir_ + "/sim");
    // Set before Run creates the service, and the 1 replaces any value already in the environment.
    setenv("NUVIX_COMMON_DOCUMENTS", (dir_ + "/docs").c_str(), 1);
    observer_.context = &log_;
    observer_.outputStep = &ChainLog::OnStep;
    observer_.outputEvent = &ChainLog::OnEvent;
    SetDeviceObserver(&observer_);
  }
  // The registered pointer refers to a fixture member, so it is cleared before the fixture is
  // destroyed.
  void TearDown() override { SetDeviceObserver(nullptr); }

  // Runs the service on a framesim with these options until pred holds (or 30 s pass).
  void Run(std::vector<std::string> options, const std::function<bool(ChainLog&)>& pred) {
    // Declared first and so destroyed last: the service goes before the backend it was given, and
    // both go before the simulator process.
    test::FramesimProcess sim;
    std::vector<std::string> args = {framesim_,     "--dir", dir_ + "/sim", "--mode", "bulk",
                                     "--core-type", "1",     "--fps",       "100",    "--no-state"};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_TRUE(sim.Start(args));
    // The same folder as the --dir argument above; this is how the backend and the simulator
    // process meet.
    auto backend = MakeSimDeviceBackend(dir_ + "/sim");
    CTouchService service(*backend);
    ASSERT_TRUE(service.Start());
    // The result is not checked here, so after a timeout the caller's checks run on whatever the
    // log holds by then.
    test::WaitUntil([&] { return log_.Has(pred); }, 30s);
    EXPECT_TRUE(service.Stop());
  }

  std::string framesim_;
  test::TempFolder tmp_{"mapsvc"};
  // Initialised from tmp_, which must therefore stay declared above it.
  std::string dir_ = tmp_.Path();
  ChainLog log_;
  DeviceObserver observer_;
};

TEST_F(MapperThroughService, ATapOnAShortcutButtonGivesOneFunctionAction) {
  // One 2 x 4 strip over the whole touch area, 400 x 200 strip units; button 5 (row 1,
  // column 1, strip x 105..195, y 105..195) is Ctrl + 'C'.
  HardwareDevConfig c = sim::DefaultSimConfig();
  c.FunSettings |= FunBit::CalButton;
  c.ButtonRectCount = 1;
  ButtonRect& b = c.ButtonRects[0];
  b.AreaId = 7;
  b.ButtonRow = 2;
  b.ButtonCol = 4;
  b.RectWidth = 400;
  b.RectHeight = 200;
  // Coordinates are fractions of 32767: a centre of 16383 with half axes of 16383 covers the whole
  // touch area in both directions.
  b.TouchCoordinateX = b.TouchCoordinateY = 16383;
  b.TouchHorCoordinateDx = b.TouchVerCoordinateDy = 16383;
  for (int i = 0; i < 8; ++i) {
    ButtonInfo& info = b.Buttons[size_t(i)];
    info.Left = int16_t(i % 4 * 100 + 5);
    info.Right = int16_t(i % 4 * 100 + 95);
    info.Top = int16_t(i / 4 * 100 + 5);
    info.Bottom = int16_t(i / 4 * 100 + 95);
    info.KeyConfig = KeyConfigBit::Key;
    // Each button first gets a different digit, so a tap resolved to the wrong button would show
    // up as a different key value.
    info.SetKeys(uint8_t('1' + i), 0, 0);
  }
  b.Buttons[5].KeyConfig = KeyConfigBit::Key | KeyConfigBit::CTRL;
  b.Buttons[5].SetKeys('C', 0, 0);
  const std::vector<uint8_t> record = EncodeHardwareDevConfig(c);
  std::ofstream(dir_ + "/strip.cfg", std::ios::binary)
      .write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
  // x 0.375 of 400 strip units and y 0.75 of 200 both give 150, the middle of button 5.
  std::ofstream(dir_ + "/tap.scene") << "scene warmup=100 tail=20\ntap at=0 x=0.375 y=0.75 r=4 len=12\n";

  Run({"--config", dir_ + "/strip.cfg", "--scene", dir_ + "/tap.scene"},
      [](ChainLog& l) { return !l.events.empty() && l.ups > 0; });

  std::lock_guard lock(log_.mutex);
  ASSERT_EQ(log_.events.size(), 1u);
  const std::vector<uint8_t>& e = log_.events[0];
  EXPECT_EQ(e[4], SDK_EVT_FUNCTION_ACTION);
  // Event bytes 5..113 are action bytes 1..109.
  auto at = [&](size_t actionOffset) { return &e[actionOffset + 4]; };
  EXPECT_EQ(*at(function_action::Kind), 1);
  // The low byte is the virtual key, 0x11 for Ctrl, and the high byte its scan code 0x1D. The key
  // below is built the same way from 'C', 0x43, and 0x2E.
  EXPECT_EQ(LoadI32(at(function_action::Modifiers)), 0x1D11);
  EXPECT_EQ(LoadI32(at(function_action::Keys)), 0x2E43);
  for (size_t i = 1; i < 3; ++i) EXPECT_EQ(LoadI32(at(function_action::Modifiers + i * 4)), 0);
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(LoadI32(at(function_action::Keys + i * 4)), 0);
  EXPECT_EQ(e[114], 0);
}

TEST_F(MapperThroughService, ADragWithoutAreasFollowsTheContactInSdkSpaceAndRunsMirroredInHidSpace) {
  std::ofstream(dir_ + "/drag.scene")
      << "scene warmup=100 tail=20\ndrag at=0 len=120 path=0.2,0.5;0.8,0.5 r=4\n";
  Run({"--outputs", "hid", "--scene", dir_ + "/drag.scene"}, [](ChainLog& l) { return l.ups > 0; });

  std::lock_guard lock(log_.mutex);
  // Also keeps front() and back() below from being called on an empty vector.
  ASSERT_GE(log_.sdk.size(), 60u);
  // The default frame has 32 x 18 beams: three pitches are 128 SDK units either way.
  const double pitch3 = 3 * 1366.0 / 32;
  for (const SdkSample& s : log_.sdk) {
    // The path stays at y 0.5, which is 384 of the 768 SDK units; x runs from about 273 to 1093 of
    // 1366.
    EXPECT_NEAR(s.y, 384, pitch3);
    EXPECT_GE(s.x, 0.2 * 1366 - pitch3);
    EXPECT_LE(s.x, 0.8 * 1366 + pitch3);
  }
  EXPECT_NEAR(log_.sdk.front().x, 0.2 * 1366, pitch3);
  EXPECT_NEAR(log_.sdk.back().x, 0.8 * 1366, pitch3);

  // Both steps see the same points, so neither space may lose or add a sample.
  ASSERT_EQ(log_.hid.size(), log_.sdk.size());
  for (const HidSample& h : log_.hid) {
    ASSERT_GT(h.frameWidth, 0);
    // A contact at a quarter of the frame width is expected near three quarters of 32767, about
    // 24575, give or take 1638.
    EXPECT_NEAR(h.x, 32767 - double(h.rawX) * 32767 / h.frameWidth, 32767 * 0.05) << h.rawX;
  }
  // The path covers 0.6 of the width, a drop of about 19660, so asking for more than a third of
  // the range leaves room for tracking error.
  EXPECT_GT(log_.hid.front().x, log_.hid.back().x + 32767 / 3)
      << "left to right on the frame, right to left in HID";
}

}  // namespace
}  // namespace nuvix

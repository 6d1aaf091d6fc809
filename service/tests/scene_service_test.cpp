// A scene played by framesim (its own process, core types 1, 4, 5, 7 and 9) reaches the output thread
// of the touch service as point frames: the service runs on the sim backend as NuvixServiceV7
// --backend=sim:DIR runs it, and a device observer counts the buffers that enter the output
// chain.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/sim_backend.h"
#include "service/device/touch_device.h"
#include "service/runtime/touch_service.h"
#include "tools/testsupport/framesim_process.h"
#include "tools/testsupport/temp_folder.h"
#include "tools/testsupport/wait_until.h"
#include "touchcore/variant_table.h"

namespace nuvix {
namespace {

using test::FramesimProcess;
using namespace std::chrono_literals;

// What entered the output chain: per buffer, its points' identifiers and states.
struct OutputLog {
  std::mutex mutex;
  size_t buffers = 0;
  size_t downs = 0, moves = 0, ups = 0;
  std::vector<uint8_t> ids;

  static void OnStep(void* context, OutputStep step, const FramePointBuffer& buffer) {
    if (step != OutputStep::AssignAreas) return;  // the first step of every buffer
    auto* log = static_cast<OutputLog*>(context);
    std::lock_guard<std::mutex> lock(log->mutex);
    ++log->buffers;
    for (const TouchPoint* p = buffer.points; p; p = p->next) {
      log->downs += p->state == kTouchDown;
      log->moves += p->state == kTouchMove;
      log->ups += p->state == kTouchUp;
      log->ids.push_back(p->touchId);
    }
  }
  size_t Ups() {
    std::lock_guard<std::mutex> lock(mutex);
    return ups;
  }
};

void PlayHoldThroughService(const char* coreType) {
  const std::string framesimExe = std::string(NUVIX_BINARY_DIR) + "/sim/framesim";
  if (access(framesimExe.c_str(), X_OK) != 0) GTEST_SKIP() << "framesim is not built";
  test::TempFolder tmp("scenesvc");
  ASSERT_TRUE(tmp.Valid());
  const std::string dir = tmp.Path();
  std::filesystem::create_directories(dir + "/docs");
  std::filesystem::create_directories(dir + "/sim");
  setenv("NUVIX_COMMON_DOCUMENTS", (dir + "/docs").c_str(), 1);
  // One finger held for 100 frames after a warm-up of 100 frames, at 100 frames a second.
  std::ofstream(dir + "/hold.scene") << "scene warmup=100 tail=20\nhold at=0 len=100 x=0.4 y=0.5 r=4\n";

  OutputLog log;
  DeviceObserver observer;
  observer.context = &log;
  observer.outputStep = &OutputLog::OnStep;
  SetDeviceObserver(&observer);
  {
    FramesimProcess framesim;
    ASSERT_TRUE(framesim.Start({framesimExe, "--dir", dir + "/sim", "--mode", "bulk", "--core-type", coreType,
                                "--fps", "100", "--no-state", "--scene", dir + "/hold.scene"}));
    auto backend = MakeSimDeviceBackend(dir + "/sim");
    CTouchService service(*backend);
    ASSERT_TRUE(service.Start());
    test::WaitUntil([&] { return log.Ups() != 0; }, 20s);
    EXPECT_TRUE(service.Stop());
  }
  SetDeviceObserver(nullptr);

  std::lock_guard<std::mutex> lock(log.mutex);
  EXPECT_EQ(log.downs, 1u) << "one touch down";
  EXPECT_EQ(log.ups, 1u) << "and one lift";
  // The finger lies still for 100 frames: about one point frame each (less the time the core
  // takes to confirm and settle the touch, and the lift's few frames).
  EXPECT_GE(log.moves, 70u);
  EXPECT_LE(log.moves, 110u);
  EXPECT_GE(log.buffers, log.downs + log.moves + log.ups);
  for (uint8_t id : log.ids) EXPECT_EQ(id, 1);
}

TEST(SceneThroughService, PointFramesOfAFramesimSceneReachTheOutputThread) { PlayHoldThroughService("1"); }

// Core type 5 frames carry two bytes a beam; the device thread sizes its buffer by them.
TEST(SceneThroughService, CoreType5FramesGiveOneTouchDownMovesAndUp) { PlayHoldThroughService("5"); }

// Core type 4 swaps its own input frames and sends its zone request with every frame.
TEST(SceneThroughService, CoreType4FramesGiveOneTouchDownMovesAndUp) { PlayHoldThroughService("4"); }

// Core type 6 frames are scanned on the lines and zones the core asks for with every frame.
TEST(SceneThroughService, CoreType6FramesGiveOneTouchDownMovesAndUp) { PlayHoldThroughService("6"); }

// Core type 7 frames carry the scan word that the core hands back with every frame.
TEST(SceneThroughService, CoreType7FramesGiveOneTouchDownMovesAndUp) { PlayHoldThroughService("7"); }

// Core type 9 frames carry one byte a beam and take no scan request.
TEST(SceneThroughService, CoreType9FramesGiveOneTouchDownMovesAndUp) { PlayHoldThroughService("9"); }

}  // namespace
}  // namespace nuvix

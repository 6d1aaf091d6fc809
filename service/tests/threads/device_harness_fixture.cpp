#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <new>
#include <thread>

#include "common/clock.h"
#include "platform/sim/sim_backend.h"
#include "service/tests/threads/device_harness.h"
#include "sim/ksp/ksp_generator.h"
#include "tools/testsupport/wait_until.h"
#include "touchcore/core_types.h"
#include "touchcore/variant_table.h"

namespace nuvix::test {

namespace {

constexpr uint16_t kFakeCapacity = 4096;

// Lives inside the caller's arena and points into itself (node.next, the input data, the track's
// trail pointers), so it must not be copied or moved.
struct FakeVariant {
  uint16_t reportFlags = 0;
  TrackReport track;
  TrailNode node{};
  CoreInputFrame inputs[2];
  uint32_t processedCount = 0;
  alignas(8) uint8_t data[2][kFakeCapacity];
};

// Has no lock of its own. While the threads run, tests read it under the device's data mutex.
FakeCoreLog g_log;
int g_skipEvery = 0;

FakeVariant* Variant(const CoreHandle* h) { return static_cast<FakeVariant*>(h->variant); }

uint32_t FakeCreate(CoreHandle* h, uint8_t* arena, uint32_t size) {
  // Rounds the start up to a multiple of 8, as the aligned data member needs: an arena at 0x1003
  // gives 0x1008.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(arena) + 7) & ~uintptr_t(7);
  // Comparing end addresses also counts the bytes lost to the rounding.
  if (start + sizeof(FakeVariant) > reinterpret_cast<uintptr_t>(arena) + size)
    return ResultWord(CoreResult::kArenaFull);
  auto* v = new (reinterpret_cast<void*>(start)) FakeVariant();
  for (int i = 0; i < 2; ++i) {
    v->inputs[i].marker = kInputFrameMarker;
    v->inputs[i].data = v->data[i];
  }
  v->track.touchId = 1;
  v->track.state = 1;
  // The single node forms a ring, so following next from it never meets a null.
  v->node.next = &v->node;
  v->track.cursor = v->track.newest = v->track.rearm = &v->node;
  h->currentInput = &v->inputs[0];
  h->spareInput = &v->inputs[1];
  h->variant = v;
  return ResultWord(CoreResult::kOk);
}

uint32_t FakeConfigure(CoreHandle*) {
  ++g_log.configures;
  return ResultWord(CoreResult::kOk);
}
uint32_t FakeReset(CoreHandle*) { return ResultWord(CoreResult::kOk); }
uint16_t FakeCapacity(const CoreHandle*) { return kFakeCapacity; }

void FakeFeed(CoreHandle* h, FeedReply*) { g_log.fed.push_back(h->currentInput->frameValue); }

uint32_t FakeStage(CoreHandle* h) {
  FakeVariant* v = Variant(h);
  // Counted before the skip test, so a skipped frame uses up an index too and leaves a gap in the
  // x values.
  const uint32_t index = v->processedCount++;
  g_log.processed.push_back(h->currentInput->frameValue);
  // With 7, indexes 6, 13, 20 and so on return early, so 14 frames give 12 point sets. The first
  // test keeps 0 away from the modulo.
  if (g_skipEvery > 0 && int(index % uint32_t(g_skipEvery)) == g_skipEvery - 1) return 0;
  // Stays within int16_t; the x after 29999 is 0 again.
  v->node.x = int16_t(index % 30000);
  v->track.x = v->node.x;
  v->reportFlags |= kReportPending;
  g_log.pointX.push_back(v->node.x);
  return 0;
}

// Gives out addresses inside the variant, not copies, so the view sees what the latest stage call
// wrote.
bool FakePoints(CoreHandle* h, PointView* view) {
  FakeVariant* v = Variant(h);
  view->reportFlags = &v->reportFlags;
  view->first = &v->track;
  view->next = nullptr;
  view->forEachTrailNode = nullptr;
  return true;
}

VariantOps MakeFakeOps() {
  VariantOps ops;
  ops.name = "FakeCore";
  ops.create = FakeCreate;
  ops.configure = FakeConfigure;
  ops.reset = FakeReset;
  ops.inputCapacity = FakeCapacity;
  ops.feedKind = FeedKind::LengthOnly;
  ops.feed = FakeFeed;
  ops.stages[0] = FakeStage;
  ops.points = FakePoints;
  return ops;
}

const VariantOps g_fakeOps = MakeFakeOps();

}  // namespace

// Clears the log without a lock, so call it while no device thread is running.
void InstallFakeCore(uint8_t coreType, int skipPointsEvery) {
  g_log = FakeCoreLog{};
  g_skipEvery = skipPointsEvery;
  RegisterVariant(coreType, &g_fakeOps);
}

void RemoveFakeCore(uint8_t coreType, bool noVariant) {
  ResetRegisteredVariants();
  if (noVariant) RegisterVariant(coreType, nullptr);
}

FakeCoreLog& FakeCore() { return g_log; }

// Generated once, on first use, and shared by every device. A failed generation is only printed,
// and the result's blob is returned all the same.
const std::vector<uint8_t>& TestHardwareData() {
  static const std::vector<uint8_t> blob = [] {
    sim::KspProfile profile;
    profile.coreType = 1;
    sim::KspResult r = sim::GenerateKsp(profile);
    if (!r.ok) std::fprintf(stderr, "kspgen: %s\n", r.error.c_str());
    return r.blob;
  }();
  return blob;
}

// ---- recorder ----

EventRecorder::EventRecorder() {
  observer_.context = this;
  observer_.stateEvent = &EventRecorder::OnState;
  observer_.outputStep = &EventRecorder::OnStep;
  SetDeviceObserver(&observer_);
}

// Unregisters before the members go away, since the observer holds a raw pointer to this recorder.
EventRecorder::~EventRecorder() { SetDeviceObserver(nullptr); }

void EventRecorder::OnState(void* context, const CTouchDevice&, const DeviceStateEvent& e) {
  auto* self = static_cast<EventRecorder*>(context);
  char text[48];
  std::snprintf(text, sizeof text, "%c(%u,%u,%u)", e.code == SDK_EVT_DEVICE_ADDED ? 'A' : 'S',
                unsigned(e.runState), unsigned(e.deviceState), unsigned(e.status));
  std::lock_guard lock(self->mutex_);
  // Text and time are added under one lock, so equal indexes in both lists belong to the same
  // event.
  self->events_.emplace_back(text);
  self->times_.push_back(NowMilliseconds());
}

void EventRecorder::OnStep(void* context, OutputStep step, const FramePointBuffer& buffer) {
  auto* self = static_cast<EventRecorder*>(context);
  {
    std::lock_guard lock(self->mutex_);
    // Steps are kept up to and including the first Flash, which closes the first buffer.
    if (!self->firstDone_) self->firstSteps_.push_back(step);
    if (step == OutputStep::Flash) {
      self->firstDone_ = true;
      self->outputX_.push_back(buffer.points != nullptr ? buffer.points->rawX : int16_t(-1));
    }
  }
  // Sleeps after the lock is released, so a slow output does not block tests that read the counts.
  if (step == OutputStep::Flash && self->delayMs_ > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(self->delayMs_.load()));
}

std::vector<std::string> EventRecorder::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}
size_t EventRecorder::EventCount() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}
std::vector<uint64_t> EventRecorder::EventTimes() const {
  std::lock_guard lock(mutex_);
  return times_;
}
std::vector<int16_t> EventRecorder::OutputX() const {
  std::lock_guard lock(mutex_);
  return outputX_;
}
size_t EventRecorder::OutputCount() const {
  std::lock_guard lock(mutex_);
  return outputX_.size();
}
std::vector<OutputStep> EventRecorder::StepsOfFirstBuffer() const {
  std::lock_guard lock(mutex_);
  return firstSteps_;
}

// The predicate runs without the recorder's mutex held, so it may call the getters that take it.
bool EventRecorder::WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  return test::WaitUntil(pred, limit);
}

bool EventRecorder::WaitForEvents(size_t n, std::chrono::milliseconds limit) const {
  return WaitFor([&] { return EventCount() >= n; }, limit);
}

// ---- simulated frame and device ----

SimDevice::SimDevice() : dir_("device") {
  backend_ = MakeSimDeviceBackend(dir_.Path());
  service_ = std::make_unique<CTouchService>(*backend_, false);
  options_.dir = dir_.Path();
  options_.mode = sim::SimMode::Bulk;
  options_.firmware.frameRate = 200;
  options_.reenumerateDelayMs = 20;
  options_.hardwareData = TestHardwareData();
}

SimDevice::~SimDevice() {
  // Users go before what they use: the device was created with the service and the frame's path,
  // and the service refers to the backend.
  device_.reset();
  frame_.reset();
  service_.reset();
  backend_.reset();
}

bool SimDevice::Start() {
  // The options are handed over here, so a test has to change them before this call.
  frame_ = std::make_unique<sim::SimFrame>(options_);
  std::string why;
  if (!frame_->Start(&why)) {
    std::fprintf(stderr, "sim frame: %s\n", why.c_str());
    return false;
  }
  device_ = CreateTouchDevice(service_.get(), frame_->BulkPath(), 0);
  return device_ != nullptr;
}

size_t SimDevice::PacketCount(uint8_t command) const {
  size_t n = 0;
  for (const sim::SimPacket& p : frame_->Firmware().Packets())
    if (p.command == command) ++n;
  return n;
}

}  // namespace nuvix::test

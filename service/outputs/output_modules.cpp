/*
 * Keeps diagnosis frames in memory by copying each payload into a block pool and listing a
 * numbered record that points to the copy. Reset has to run first, since Keep and AddFrame do
 * nothing without a pool. The records hold plain pointers into the pool, so they are of use only
 * while that pool exists.
 */
#include "service/outputs/output_modules.h"

#include <cstring>

namespace nuvix {

// ---- outputs ----

void CHidTouchOutput::Attach(const HardwareDevConfig&) {}
void CHidTouchOutput::ProcessFrame(FramePointBuffer&) {}
void CHidTouchOutput::Detach() { list = nullptr; }

void CMouseEmulator::Attach(const MouseSettings&, uint32_t) {}
void CMouseEmulator::ProcessFrame(FramePointBuffer&) {}
void CMouseEmulator::Detach() {}

bool CTuioOutput::Attach(const TuioSetupEntry*, int) { return true; }
void CTuioOutput::ProcessFrame(FramePointBuffer&) {}
void CTuioOutput::Detach() { list = nullptr; }

void CFlashOutput::Attach(const HardwareDevConfig&) {}
void CFlashOutput::ProcessFrame(FramePointBuffer&) {}
void CFlashOutput::Destroy() { list = nullptr; }

// ---- diagnosis recorder ----

void CDiagRecord::Reset() {
  pool = std::make_unique<CBlockPool>(CBlockPool::kDefaultChunkSize);
  capacity = kDiagFrameCapacity;
  frames.clear();
  frames.reserve(capacity);  // the frame loop adds records without growing the list
  // These may point into the pool just replaced, so they are dropped together with the frame list.
  identity = config = hardwareData = status = nullptr;
  hardwareDataLength = statusLength = 0;
}

void CDiagRecord::AddSystemInfo() {}

uint8_t* CDiagRecord::Keep(const uint8_t* data, int32_t length) {
  if (!pool || data == nullptr || length <= 0) return nullptr;
  auto* block = static_cast<uint8_t*>(pool->Alloc(length));
  if (block != nullptr) std::memcpy(block, data, size_t(length));
  return block;
}

void CDiagRecord::AddFrame(const ScanFrame& frame) {
  if (!pool || frames.size() >= capacity) return;
  FrameRecord record;
  record.number = uint32_t(frames.size());
  record.frameValue = frame.frameValue;
  // A frame without a payload is still recorded, with length 0 and a null pointer.
  record.length = frame.payload != nullptr ? frame.payloadLength : 0;
  if (record.length > 0) {
    record.payload = Keep(frame.payload, record.length);
    // A frame whose copy fails is dropped before it takes a number, so each number stays equal to
    // its list index.
    if (record.payload == nullptr) return;
  }
  frames.push_back(record);
}

// The KD file writer belongs to the recordings; until it is in, nothing is written.
bool CDiagRecord::Save(const std::u16string&) { return false; }

}  // namespace nuvix

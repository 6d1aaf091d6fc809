#pragma once
// CTouchSystem: the touch core as one device sees it. The device thread loads it from the
// frame's HardwareData, applies the configuration before every frame loop and feeds each raw
// ScanFrame; the frame thread runs the frame's stages and collects the touches as TouchPoint
// records. It owns a private block pool and dispatches every operation to the core variant of
// the CoreType (variant_table.h). No lock of its own: every call runs under the device's data
// mutex.
//
// A core type whose variant is missing or whose Create failed leaves the system unusable:
// ApplySettings, the feeds, ProcessFrame and CollectPoints then do nothing (feeds refuse the
// frame, CollectPoints answers false).
//
// The calls in their order, as the device and frame threads make them:
//
//   CTouchSystem system;
//   system.Load(blob, &settings);      // once per device: its HardwareData, the core created
//   system.ApplySettings(&config);     // before every frame loop
//   for (;;) {
//     system.FeedFrame(scanFrame);     // device thread: the raw frame in, the request out
//     system.ProcessFrame();           // frame thread: the core's stages
//     while (system.CollectPoints(frame)) {
//     }                                // the frame's TouchPoint records
//   }
#include <cstddef>
#include <cstdint>
#include <span>

#include "touchcore/core_types.h"
#include "touchcore/hardware_loader.h"
#include "touchcore/scan_frame.h"
#include "touchcore/touch_point.h"
#include "touchcore/touch_pool.h"
#include "touchcore/variant_table.h"

namespace nuvix {

struct CoreArena;

class CTouchSystem {
 public:
  CTouchSystem() = default;
  CTouchSystem(const CTouchSystem&) = delete;
  CTouchSystem& operator=(const CTouchSystem&) = delete;
  ~CTouchSystem() { Clear(); }

  // Clears, checks the blob and builds the model, keeps a copy of the blob and creates the
  // core. True only when the variant was created. settings may be null (base arena size,
  // built-in configuration).
  bool Load(const uint8_t* blob, size_t length, const CoreSettings* settings);
  bool Load(std::span<const uint8_t> blob, const CoreSettings* settings) {
    return Load(blob.data(), blob.size(), settings);
  }
  // Builds the handle, sizes and fills the arena and calls the variant's Create (Load only).
  bool CreateCore(const CoreSettings* settings);
  // Frees every chunk and forgets everything.
  void Clear();

  // New DeviceConfigBlock from config (null: the built-in default), then the variant's
  // Configure; Reset when it fails. Always false (the caller does not look).
  bool ApplySettings(const HardwareDevConfig* config);

  // Feeds, chosen by the CoreType; false when the frame was refused (nothing changed).
  bool FeedFrameT12(ScanFrame& frame);
  bool FeedFrameT35(ScanFrame& frame);
  bool FeedFrameT4(ScanFrame& frame);
  bool FeedFrameT6(ScanFrame& frame);
  bool FeedFrameT7(ScanFrame& frame);
  bool FeedFrameT8(ScanFrame& frame);
  bool FeedFrameT9(ScanFrame& frame);
  // The feed of the loaded CoreType.
  bool FeedFrame(ScanFrame& frame);

  // Runs the variant's stages and tail; the tail's CoreResult (0 when unusable).
  uint32_t ProcessFrame();

  // Fills the frame with the Tracks' points; true when at least one point was produced. Call
  // again after every true result. A call that stops because the storage is full leaves the
  // rest for the next call.
  bool CollectPoints(FramePointBuffer& frame);

  // Copies the geometry record; false before a load.
  bool GetGeometry(GeometryRecord* out) const;

  // The pool, for the device thread's scan-frame buffer and the frame thread's collected frame.
  void* PoolAlloc(size_t size) { return pool_.Alloc(size); }
  void PoolFree(void* block) { pool_.Free(block); }
  // A collected frame with its storage (kPointStorageBytes), from the pool.
  FramePointBuffer* NewPointFrame();

  // Builds a DeviceConfigBlock in the pool; null config: the built-in default record. Returns
  // the block (length in *length) or null.
  uint8_t* BuildConfigBlock(const HardwareDevConfig* config, uint32_t* length);

  // What the device thread reads.
  uint8_t CoreType() const { return model_.board ? model_.board->coreType : 0; }
  uint16_t WorkingBeamCount() const { return model_.geometry ? model_.geometry->workingBeamCount : 0; }
  bool Usable() const { return ops_ && handle_ && handle_->variant; }

  // For tests and the SDK handler.
  const FrameModel& Model() const { return model_; }
  CoreHandle* Handle() const { return handle_; }
  const uint8_t* BlobCopy() const { return blob_; }
  int32_t BlobLength() const { return blobLength_; }
  int32_t ArenaSizeAsked() const { return arenaAsked_; }
  int32_t ArenaCapacity() const { return arenaHeld_; }
  uint8_t* Arena() const { return arena_; }
  TouchPool& Pool() { return pool_; }

 private:
  bool Feed(ScanFrame& frame);
  void CopyGeometryFromVariant();
  // Remembers every Track reported down and not yet up, before a Configure may drop them.
  void HoldOpenTouches();
  // Reports an up for each held touch whose Track is gone; true when it wrote any.
  bool ReportDroppedTouches(FramePointBuffer& frame, const PointView& view);

  // A touch reported down whose up is still owed.
  struct OpenTouch {
    uint8_t touchId = 0;
    int16_t rawX = 0, rawY = 0;
    int16_t rawWidth = 0, rawHeight = 0;
    uint32_t rawArea = 0;
  };

  FrameModel model_;
  int32_t blobLength_ = 0;
  int32_t arenaAsked_ = 0;
  int32_t arenaHeld_ = 0;
  uint8_t* blob_ = nullptr;
  uint8_t* arena_ = nullptr;
  CoreHandle* handle_ = nullptr;
  const VariantOps* ops_ = nullptr;
  // Where the last CollectPoints walk stopped because the storage was full (Tracks in list
  // order); 0 when it went through. ProcessFrame, Load and ApplySettings reset it.
  size_t resumeTrack_ = 0;
  // Touches open across the last ApplySettings; the next CollectPoints ends the lost ones.
  OpenTouch openTouches_[255];
  size_t openTouchCount_ = 0;
  TouchPool pool_;
};

}  // namespace nuvix

/*
 * Turns a hardware blob into a running detection core, feeds it scan frames and converts its
 * Tracks into touch points. Load builds the frame model and creates the variant for the blob's
 * core type; after that a frame passes through a feed, then ProcessFrame, then CollectPoints,
 * which can be repeated while reports are pending. Type-specific work goes through the entry table
 * ops_, and the handle carries the buffers and configuration between the steps. Handle, blob copy,
 * config block, arena and point frames live in one pool, so Clear, and with it each new Load, ends
 * them together.
 */
#include "touchcore/touch_system.h"

#include <cstring>
#include <iterator>
#include <new>

#include "common/device_config_block.h"
#include "common/hardware_dev_config.h"
#include "touchcore/core_arena.h"
#include "touchcore/hardware_data.h"

namespace nuvix {

// ---------------------------------------------------------------------------------------
// Load and creation

void CTouchSystem::Clear() {
  // This releases the memory behind the handle, blob copy and arena at once, so the pointers to
  // them have to be reset with it.
  pool_.Clear();
  model_ = FrameModel{};
  blobLength_ = 0;
  arenaAsked_ = 0;
  arenaHeld_ = 0;
  blob_ = nullptr;
  arena_ = nullptr;
  handle_ = nullptr;
  ops_ = nullptr;
  resumeTrack_ = 0;
  openTouchCount_ = 0;
}

// The previous core is gone even when the new blob is refused, because Clear runs before any
// check. The blob is copied into the pool, and the core works from that copy, so the caller's
// bytes are not needed after the return.
bool CTouchSystem::Load(const uint8_t* blob, size_t length, const CoreSettings* settings) {
  Clear();
  if (!blob || length > 0x7FFFFFFFu) return false;
  std::span<const uint8_t> bytes(blob, length);
  if (!BuildFrameModel(bytes, pool_, &model_)) {
    // A refused blob leaves nothing behind: no partly derived geometry is ever returned.
    Clear();
    return false;
  }
  blob_ = static_cast<uint8_t*>(pool_.Alloc(length));
  if (blob_) {
    std::memcpy(blob_, blob, length);
    blobLength_ = int32_t(length);
    if (CreateCore(settings)) return true;
  }
  // Without a created core the loader's provisional geometry is no frame to show.
  model_.geometry = nullptr;
  return false;
}

// Encodes in two passes: the first call, without a buffer, only yields the size, and the second
// must fill exactly that many bytes or the block is given back. On failure the result is null and
// the length 0.
uint8_t* CTouchSystem::BuildConfigBlock(const HardwareDevConfig* config, uint32_t* length) {
  *length = 0;
  const uint8_t coreType = model_.board ? model_.board->coreType : 0;
  // Declared out here because config may point at it until the second encoding pass.
  HardwareDevConfig fallback;
  int size = config ? EncodeDeviceConfigBlock(*config) : kConfigBlockRefused;
  if (size <= 0) {
    // No configuration, or one the encoder refuses (counts past the block's limits): the
    // built-in default record, so the core always has a block it can parse.
    fallback = DefaultConfigOfCoreType(coreType);
    config = &fallback;
    size = EncodeDeviceConfigBlock(*config);
    if (size <= 0) return nullptr;
  }
  auto* block = static_cast<uint8_t*>(pool_.Alloc(size_t(size)));
  if (!block) return nullptr;
  if (EncodeDeviceConfigBlock(*config, std::span<uint8_t>(block, size_t(size))) != size) {
    pool_.Free(block);
    return nullptr;
  }
  *length = uint32_t(size);
  return block;
}

// Fills the handle completely before the variant's create runs, since create receives only the
// handle and the arena. A false return can leave a partly built handle behind; its memory stays in
// the pool until Clear.
bool CTouchSystem::CreateCore(const CoreSettings* settings) {
  if (!model_.board) return false;
  const CoreTypeInfo* info = FindCoreType(model_.board->coreType);
  if (!info) return false;

  handle_ = pool_.New<CoreHandle>();
  if (!handle_) return false;
  handle_->coreType = info->coreType;
  handle_->workArea = handle_->work;
  handle_->maxTouches = settings ? settings->maxTouches : 0;
  // The short handle layout leaves these two fields at their defaults, whatever the settings hold.
  if (info->layout != HandleLayout::Short && settings) {
    handle_->identityByte = settings->identityByte;
    handle_->hardwareLetter = settings->hardwareLetter;
  }
  uint32_t blockLength = 0;
  handle_->configBlock = BuildConfigBlock(settings ? settings->config : nullptr, &blockLength);
  handle_->configBlockLength = blockLength;
  handle_->hardwareData = blob_;
  handle_->hardwareDataLength = uint32_t(blobLength_);

  const size_t size = CoreArenaBytes(settings != nullptr, settings ? settings->arenaSize : 0, info->arenaBase,
                                     handle_->maxTouches);
  if (size == 0 || size > 0x7FFFFFFFu) return false;
  arenaAsked_ = int32_t(size);
  arena_ = static_cast<uint8_t*>(pool_.Alloc(size));
  if (!arena_) return false;
  arenaHeld_ = int32_t(size);
  // The arena starts as 0x0F bytes, not zeros, so a variant has to initialize whatever it reads.
  std::memset(arena_, 0x0F, size);

  ops_ = FindVariant(info->coreType);
  if (!ops_ || !ops_->create) return false;  // no variant for this core type: no core
  ops_->create(handle_, arena_, uint32_t(size));
  // create's only sign of success read here is the variant pointer it leaves in the handle.
  if (!handle_->variant) return false;
  CopyGeometryFromVariant();
  return true;
}

// Replaces the loader's provisional geometry with the values the variant works with, so the record
// and the points share one frame. It needs model_.geometry to be set. If neither the variant nor
// the blob copy yields values, the record stays as the loader left it.
void CTouchSystem::CopyGeometryFromVariant() {
  GeometryRecord& g = *model_.geometry;
  // Only a core type with a scan-zone grid keeps the header's zone columns and rows.
  const CoreTypeInfo* info = FindCoreType(handle_->coreType);
  const bool zones = info && info->loader.scanZoneBase != 0;
  VariantGeometry v;
  bool have = ops_->geometry && ops_->geometry(handle_, &v);
  if (!have) {
    // The variant parsed the same header from the blob copy; read it there.
    HardwareContainer c;
    GeometrySection s;
    std::span<const uint8_t> blob(blob_, size_t(blobLength_));
    if (CheckHardwareForVariant(blob, &c) != CoreResult::kOk ||
        !LocateGeometrySection(SectionBytes(blob, c, 2), &s))
      return;
    const GeometryHeader& h = s.header;
    v.pitchTenthsMm = h.pitchTenthsMm;
    v.beamPitch = h.beamPitch;
    v.beamWidth = h.beamWidth;
    const int16_t e[12] = {h.outerYMin, h.outerYMax, h.outerXMin, h.outerXMax, h.rowYMin, h.rowYMax,
                           h.rowXMin,   h.rowXMax,   h.originX,   h.originY,   h.width,   h.height};
    for (int i = 0; i < 12; ++i) v.extents[i] = e[i];
    v.zoneColumns = h.zoneColumns;
    v.zoneRows = h.zoneRows;
    // The fallback has no beam counts of its own to offer, so the record's present counts pass
    // through unchanged.
    v.workingBeams = g.workingBeamCount;
    v.totalBeams = g.beamCount;
  }
  g.beamCount = v.totalBeams;
  g.workingBeamCount = v.workingBeams;
  g.unit = v.beamPitch;
  g.gap = v.beamWidth;
  // The order of these twelve targets must match the order of v.extents, which is also that of the
  // array e above; moving an entry in one place alone would silently swap edges.
  int16_t* fields[12] = {&g.outerYMin, &g.outerYMax, &g.outerXMin, &g.outerXMax, &g.rowYMin, &g.rowYMax,
                         &g.rowXMin,   &g.rowXMax,   &g.originX,   &g.originY,   &g.width,   &g.height};
  for (int i = 0; i < 12; ++i) *fields[i] = v.extents[i];
  if (v.beamPitch) {  // the variants refuse a pitch of 0; never divide by it here either
    // The product is taken in 64 bits before the division, which drops the fraction: width 1001,
    // pitchTenthsMm 50 and beamPitch 16 give 50050 / 16 = 3128.
    g.physicalWidth = int32_t(int64_t(g.width) * v.pitchTenthsMm / v.beamPitch);
    g.physicalHeight = int32_t(int64_t(g.height) * v.pitchTenthsMm / v.beamPitch);
  } else {
    g.physicalWidth = g.physicalHeight = 0;
  }
  g.zoneColumns = zones ? v.zoneColumns : 0;
  g.zoneRows = zones ? v.zoneRows : 0;
}

// ---------------------------------------------------------------------------------------
// Settings

bool CTouchSystem::ApplySettings(const HardwareDevConfig* config) {
  if (!model_.board || !handle_ || !Usable()) return false;
  // The old block goes back to the free list first, so the new one may reuse its memory. Until the
  // next assignment the handle's configBlock must not be read.
  pool_.Free(const_cast<uint8_t*>(handle_->configBlock));
  uint32_t length = 0;
  handle_->configBlock = BuildConfigBlock(config, &length);
  handle_->configBlockLength = length;
  resumeTrack_ = 0;
  // This has to precede configure, which may drop Tracks: afterwards there would be no record of
  // which touches still owe an up.
  HoldOpenTouches();
  // A variant without a configure entry counts as a failed configure and takes the reset path
  // below.
  uint32_t r = ops_->configure ? ops_->configure(handle_) : ResultWord(CoreResult::kBadConfigTag);
  if (CoreFailed(r)) {
    if (ops_->reset) ops_->reset(handle_);
    if (ops_->afterFailedConfigure) ops_->afterFailedConfigure(handle_);
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Feeds

namespace {
using CoreFeed = bool (CTouchSystem::*)(ScanFrame& frame);

// The feed that takes a core type's frames; null for a type without a core.
CoreFeed FeedOf(uint8_t coreType) {
  // Types 1 and 2 share a feed, as do 3 and 5. FeedMatches compares these pointers, so
  // FeedFrameT12 accepts a frame for either of its two types and refuses it for the rest.
  switch (coreType) {
    case 1:
    case 2:
      return &CTouchSystem::FeedFrameT12;
    case 3:
    case 5:
      return &CTouchSystem::FeedFrameT35;
    case 4:
      return &CTouchSystem::FeedFrameT4;
    case 6:
      return &CTouchSystem::FeedFrameT6;
    case 7:
      return &CTouchSystem::FeedFrameT7;
    case 8:
      return &CTouchSystem::FeedFrameT8;
    case 9:
      return &CTouchSystem::FeedFrameT9;
    default:
      return nullptr;
  }
}

// True when the loaded core type takes its frames through the given feed.
bool FeedMatches(uint8_t loaded, CoreFeed feed) { return FindCoreType(loaded) && FeedOf(loaded) == feed; }
}  // namespace

// Checks the frame in full before writing anything, so a refused frame leaves both the caller's
// record and the core's input buffers unchanged. An accepted one is copied into the spare buffer,
// which then becomes the current one, and the variant's reply is written back into the same
// ScanFrame.
bool CTouchSystem::Feed(ScanFrame& frame) {
  if (!Usable() || !ops_->inputCapacity || !ops_->feed) return false;
  CoreInputFrame* spare = handle_->spareInput;
  if (!spare || !spare->data || !handle_->currentInput) return false;
  const uint16_t capacity = ops_->inputCapacity(handle_);
  const uint16_t length = frame.payloadLength;
  if (length > capacity) return false;
  // With a capacity of 600, a payload of 599 bytes is refused here for a wholePayload variant;
  // other variants take it, and the last byte is zeroed below.
  if (ops_->wholePayload && length != capacity) return false;
  if (length && !frame.payload) return false;
  // A receiveCapacity of 0 means no limit is checked.
  if (frame.receiveCapacity && length > frame.receiveCapacity) return false;

  spare->frameValue = frame.frameValue;
  spare->length = length;
  spare->modeByte = frame.sequence;
  for (int i = 0; i < 4; ++i) spare->scanWords[i] = frame.scanRequest[i];
  if (length) std::memcpy(spare->data, frame.payload, length);
  // A short frame never leaves an older frame's levels behind: 0 reads as "not read".
  if (capacity > length) std::memset(spare->data + length, 0, capacity - length);

  // Variants with swapsInputs set are left to exchange the buffers themselves; swapping here too
  // would undo their exchange. For the others, the new frame must be current before feed runs.
  if (!ops_->swapsInputs) {
    handle_->spareInput = handle_->currentInput;
    handle_->currentInput = spare;
  }
  FeedReply reply;
  ops_->feed(handle_, &reply);

  // The length comes from whichever buffer is spare after the feed, so it need not be the length
  // just delivered.
  if (handle_->spareInput) frame.payloadLength = handle_->spareInput->length;
  // Only the reply fields that this kind of variant uses are copied; the frame's other request
  // words keep what the caller put there.
  switch (ops_->feedKind) {
    case FeedKind::ScanWord:
      frame.scanRequest[0] = reply.words[0];
      break;
    case FeedKind::ZoneMask:
      frame.sequence = reply.modeByte;
      for (int i = 0; i < 4; ++i) frame.scanRequest[i] = reply.words[i];
      break;
    case FeedKind::LengthOnly:
      break;
  }
  return true;
}

// Each core type's feed refuses the frames of the others; all run the one Feed, whose
// differences come from the variant's entry table.
bool CTouchSystem::FeedFrameT12(ScanFrame& f) {
  return FeedMatches(CoreType(), &CTouchSystem::FeedFrameT12) && Feed(f);
}
bool CTouchSystem::FeedFrameT35(ScanFrame& f) {
  return FeedMatches(CoreType(), &CTouchSystem::FeedFrameT35) && Feed(f);
}
bool CTouchSystem::FeedFrameT4(ScanFrame& f) {
  return FeedMatches(CoreType(), &CTouchSystem::FeedFrameT4) && Feed(f);
}
bool CTouchSystem::FeedFrameT6(ScanFrame& f) {
  return FeedMatches(CoreType(), &CTouchSystem::FeedFrameT6) && Feed(f);
}
bool CTouchSystem::FeedFrameT7(ScanFrame& f) {
  return FeedMatches(CoreType(), &CTouchSystem::FeedFrameT7) && Feed(f);
}
bool CTouchSystem::FeedFrameT8(ScanFrame& f) {
  return FeedMatches(CoreType(), &CTouchSystem::FeedFrameT8) && Feed(f);
}
bool CTouchSystem::FeedFrameT9(ScanFrame& f) {
  return FeedMatches(CoreType(), &CTouchSystem::FeedFrameT9) && Feed(f);
}

bool CTouchSystem::FeedFrame(ScanFrame& f) {
  const CoreFeed feed = FeedOf(CoreType());
  return feed && FindCoreType(CoreType()) && (this->*feed)(f);
}

// ---------------------------------------------------------------------------------------
// Frame stages

uint32_t CTouchSystem::ProcessFrame() {
  if (!Usable()) return 0;
  // The index counts positions in the Track list, which the stages may change, so a collection cut
  // short does not resume across frames.
  resumeTrack_ = 0;
  // Stages run in table order, with empty slots skipped; the tail runs last and supplies the
  // return value.
  for (HandleFn stage : ops_->stages)
    if (stage) stage(handle_);
  return ops_->tail ? ops_->tail(handle_) : 0;
}

// ---------------------------------------------------------------------------------------
// Points

namespace {
// State for adding one point's trail. cursor points at CollectPoints' own write position, so the
// trails of successive points are packed one behind the other in the same storage.
struct TrailAppend {
  TouchPoint* point;
  TouchTrailPoint* last;
  uint8_t** cursor;
  uint8_t* end;
  int32_t shiftX, shiftY;  // point raw position less the Track's position
};

// Places one trail node in the frame's storage and links it behind the previous one, or to the
// point itself when it is the first. It returns false, writing nothing, once the remaining room is
// too small.
bool AppendTrail(void* context, int16_t x, int16_t y) {
  auto* t = static_cast<TrailAppend*>(context);
  if (size_t(t->end - *t->cursor) < sizeof(TouchTrailPoint)) return false;
  auto* tp = new (*t->cursor) TouchTrailPoint();
  *t->cursor += sizeof(TouchTrailPoint);
  // The shift moves a Track position into the point's frame. With the Track at 140 and the point's
  // raw value 40 the shift is -100, so a node at 130 becomes 30.
  tp->rawX = int16_t(t->shiftX + x);
  tp->rawY = int16_t(t->shiftY + y);
  if (t->last)
    t->last->next = tp;
  else
    t->point->trail = tp;
  t->last = tp;
  return true;
}
}  // namespace

// Notes the touches that have been reported down but not lifted, with their position relative to
// the view's origin, so that ReportDroppedTouches can send their ups later. Entries from an
// earlier call stay, so repeated re-applies before a collection add to the list.
void CTouchSystem::HoldOpenTouches() {
  PointView view;
  if (!ops_->points || !ops_->points(handle_, &view)) return;
  void* variant = handle_->variant;
  for (TrackReport* t = view.first; t; t = view.next ? view.next(variant, t) : nullptr) {
    if ((t->reportFlags & (kReportedDown | kReportedLift)) != kReportedDown) continue;
    bool held = false;
    for (size_t i = 0; i < openTouchCount_ && !held; ++i) held = openTouches_[i].touchId == t->touchId;
    // A touch already held keeps its first entry; one that finds the array full is not noted.
    if (held || openTouchCount_ == std::size(openTouches_)) continue;
    const int32_t x = t->cursor ? t->cursor->x : t->x;
    const int32_t y = t->cursor ? t->cursor->y : t->y;
    openTouches_[openTouchCount_++] =
        OpenTouch{t->touchId, int16_t(x - view.originX), int16_t(y - view.originY), t->rawWidth, t->rawHeight,
                  t->rawArea};
  }
}

// Sends an up for each held touch whose Track no longer exists as an open one, and returns false
// if there was none, which lets CollectPoints go on with its normal report. With 7 and 9 held and
// only 7 still open, 9 gets an up and both leave the list.
bool CTouchSystem::ReportDroppedTouches(FramePointBuffer& frame, const PointView& view) {
  void* variant = handle_->variant;
  auto stillOpen = [&](uint8_t id) {
    for (TrackReport* t = view.first; t; t = view.next ? view.next(variant, t) : nullptr)
      if (t->touchId == id && (t->reportFlags & (kReportedDown | kReportedLift)) == kReportedDown)
        return true;
    return false;
  };
  uint8_t* cursor = frame.storage;
  uint8_t* const end = frame.storage + frame.storageCapacity;
  size_t kept = 0;
  int count = 0;
  for (size_t i = 0; i < openTouchCount_; ++i) {
    const OpenTouch& o = openTouches_[i];
    if (stillOpen(o.touchId)) continue;  // the Track outlived the Configure: it reports itself
    if (size_t(end - cursor) < sizeof(TouchPoint)) {
      // Compacts the list in place; kept never passes i, so no unread entry is overwritten.
      openTouches_[kept++] = o;  // no room: its up comes with the next call
      continue;
    }
    auto* p = new (cursor) TouchPoint();
    cursor += sizeof(TouchPoint);
    p->rawX = o.rawX;
    p->rawY = o.rawY;
    p->rawWidth = o.rawWidth;
    p->rawHeight = o.rawHeight;
    p->rawArea = o.rawArea;
    p->touchId = o.touchId;
    p->state = kTouchUp;
    p->next = frame.points;
    frame.points = p;
    ++count;
  }
  openTouchCount_ = kept;
  if (count == 0) return false;
  frame.pointCount = uint8_t(count);
  if (model_.geometry) {
    frame.physicalWidth = model_.geometry->physicalWidth;
    frame.physicalHeight = model_.geometry->physicalHeight;
    frame.frameWidth = model_.geometry->width;
    frame.frameHeight = model_.geometry->height;
  }
  return true;
}

// Reports at most one point for each Track in a call, taken at the Track's cursor. False means
// there is nothing to output; after true, further calls may bring more, since the pending flag is
// raised again for unread nodes and for Tracks that did not fit.
bool CTouchSystem::CollectPoints(FramePointBuffer& frame) {
  frame.pointCount = 0;
  frame.points = nullptr;
  if (!Usable() || !ops_->points) return false;
  // Room for at least one record is required, so a call with something to report makes progress.
  if (!frame.storage || frame.storageCapacity < sizeof(TouchPoint)) return false;
  PointView view;
  if (!ops_->points(handle_, &view) || !view.reportFlags) return false;
  // Ups owed for touches a re-apply dropped go out alone, before any new touch goes down.
  if (openTouchCount_ && ReportDroppedTouches(frame, view)) return true;
  void* variant = handle_->variant;
  auto next = [&](TrackReport* t) { return view.next ? view.next(variant, t) : nullptr; };

  uint16_t& flags = *view.reportFlags;
  // A rearm moves every Track's cursor back to its rearm node, once: the flag is cleared so that
  // later calls advance from there.
  if (flags & kReportRearm) {
    for (TrackReport* t = view.first; t; t = next(t)) t->cursor = t->rearm;
    flags &= uint16_t(~kReportRearm);
  }
  if (!(flags & kReportPending)) return false;
  flags &= uint16_t(~kReportPending);

  if (model_.geometry) {
    frame.physicalWidth = model_.geometry->physicalWidth;
    frame.physicalHeight = model_.geometry->physicalHeight;
    frame.frameWidth = model_.geometry->width;
    frame.frameHeight = model_.geometry->height;
  }
  uint8_t* cursor = frame.storage;
  uint8_t* const end = frame.storage + frame.storageCapacity;
  int count = 0;
  size_t trackNo = 0;
  size_t stoppedAt = 0;
  for (TrackReport* t = view.first; t; t = next(t), ++trackNo) {
    if (trackNo < resumeTrack_) continue;  // reported before the storage ran full
    if (!t->cursor || (t->reportFlags & kReportedLift)) continue;
    // The limit of 255 keeps the count within the 8-bit pointCount.
    if (size_t(end - cursor) < sizeof(TouchPoint) || count == 255) {
      // Full: the rest waits for the next call, so no touch loses its up report.
      flags |= kReportPending;
      stoppedAt = trackNo;
      break;
    }
    const bool first = (t->reportFlags & (kReportedDown | kReportedLift)) == 0;
    // Saved before the cursor advances below, because the point takes its position from this node.
    const TrailNode* node = t->cursor;
    uint8_t state;
    if (t->cursor == t->newest) {
      // A state above 3 ends the touch, but a Track not yet reported must go down first. One in
      // state 6 is reported down now and set to 5; as 5 is still above 3, its next report is the
      // up.
      if (t->state > 3) {
        if (first) {
          state = kTouchDown;
          t->reportFlags = kReportedDown;
          if (t->state == 9)
            t->state = 8;
          else if (t->state == 6)
            t->state = 5;
        } else {
          state = kTouchUp;
          t->reportFlags = kReportedLift;
        }
      } else if (first) {
        state = kTouchDown;
        t->reportFlags |= kReportedDown;
      } else {
        state = kTouchMove;
      }
    } else {
      // Older nodes are still unread, so one is reported and the cursor moves on. With nodes A, B
      // and C and the cursor at A, a new touch gives a down at A, a move at B, and at C, the
      // newest, a move or an up depending on the Track's state.
      flags |= kReportPending;
      t->cursor = t->cursor->next;
      if (first) {
        state = kTouchDown;
        t->reportFlags = kReportedDown;
      } else {
        state = kTouchMove;
      }
    }
    auto* p = new (cursor) TouchPoint();
    cursor += sizeof(TouchPoint);
    p->rawX = int16_t(int32_t(node->x) - view.originX);
    p->rawY = int16_t(int32_t(node->y) - view.originY);
    p->rawWidth = t->rawWidth;
    p->rawHeight = t->rawHeight;
    p->rawArea = t->rawArea;
    p->touchId = t->touchId;
    p->state = state;
    p->next = frame.points;
    frame.points = p;
    ++count;
  }
  // This is 0 when the loop reached the end of the list, so the next call starts with the first
  // Track again.
  resumeTrack_ = stoppedAt;
  frame.pointCount = uint8_t(count);
  if (count == 0) return false;

  // Trails are added only after all points are placed, so they use leftover storage and cannot
  // push out a point. Each point finds its Track again by touchId.
  if (view.forEachTrailNode) {
    for (TouchPoint* p = frame.points; p; p = p->next) {
      TrackReport* t = view.first;
      while (t && t->touchId != p->touchId) t = next(t);
      if (!t) continue;
      TrailAppend ctx{p, nullptr, &cursor, end, int32_t(p->rawX) - t->x, int32_t(p->rawY) - t->y};
      view.forEachTrailNode(variant, t, &ctx, AppendTrail);
    }
  }
  return true;
}

// The frame and its storage belong to the pool: they last until Clear or the next Load, and must
// not be used or freed by the holder after that.
FramePointBuffer* CTouchSystem::NewPointFrame() {
  auto* f = pool_.New<FramePointBuffer>();
  if (!f) return nullptr;
  f->storage = static_cast<uint8_t*>(pool_.Alloc(kPointStorageBytes));
  if (!f->storage) return nullptr;
  // With 8-byte pointers a TouchPoint takes 56 bytes, which makes the storage 2608 bytes: room for
  // 46 points and well within the 16-bit capacity.
  f->storageCapacity = uint16_t(kPointStorageBytes);
  if (model_.geometry) {
    f->physicalWidth = model_.geometry->physicalWidth;
    f->physicalHeight = model_.geometry->physicalHeight;
    f->frameWidth = model_.geometry->width;
    f->frameHeight = model_.geometry->height;
  }
  return f;
}

// Hands out a copy, so the caller's record survives a later Load. After a failed Load there is no
// geometry, and out is left unchanged.
bool CTouchSystem::GetGeometry(GeometryRecord* out) const {
  if (!model_.geometry || !out) return false;
  *out = *model_.geometry;
  return true;
}

}  // namespace nuvix

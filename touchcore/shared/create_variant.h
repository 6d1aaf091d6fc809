#pragma once
// The Create of every variant: the steps in the order each one runs them, with the parts that
// differ from family to family as hooks. The arena is carved in exactly this order, so a
// variant's arena layout follows from its hooks alone:
//   object (the top of the kept region), lead records, strip context, section 2 (boards),
//   geometry header, geometry body, scan lines, input frames and after them the inputs'
//   companions, then Configure's records.
#include <cstdint>
#include <new>
#include <span>

#include "touchcore/core_arena.h"
#include "touchcore/core_types.h"
#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/hardware_data.h"
#include "touchcore/shared/input_frames.h"

namespace nuvix {

template <class Core>
struct CreateSteps {
  // Size of the variant's Track record: the arena's low slots.
  uint32_t trackRecordSize = 0;
  // Bytes carved for the object and how it is constructed there (null: `new Core{}`); a base
  // whose siblings differ in their object passes both.
  size_t objectSize = sizeof(Core);
  Core* (*place)(void* memory) = nullptr;
  // Kept records the variant carves between its object and the strip context (null: none).
  CoreResult (*leadRecords)(Core& core) = nullptr;
  StripContext* Core::*stripContext = nullptr;
  // Section 2: the board tables or beam channels, and the beam count.
  CoreResult (*boards)(Core& core, CoreHandle* handle, std::span<const uint8_t> section2) = nullptr;
  // Section 3: the header once the head is sound (null: read later), then the rest of the
  // geometry body once its shared checks pass (null: nothing more), then the scan lines.
  CoreResult (*header)(Core& core, std::span<const uint8_t> header) = nullptr;
  CoreResult (*body)(Core& core, const GeometrySection& geometry) = nullptr;
  CoreResult (*lines)(Core& core, std::span<const uint8_t> table) = nullptr;
  // The input frames: the object's capacity field, its bytes (null: one a beam) and kept
  // records carved behind the frames (null: none).
  uint16_t Core::*inputCapacity = nullptr;
  uint16_t (*inputBytes)(const Core& core) = nullptr;
  CoreResult (*afterInputs)(Core& core) = nullptr;
  // The variant's Configure, what its table runs after a failed Configure and Reset (null:
  // nothing), and the readying of input frames and state that ends every Create that sets
  // the variant, whatever Configure returned.
  uint32_t (*configure)(CoreHandle* handle) = nullptr;
  void (*afterFailedConfigure)(CoreHandle* handle) = nullptr;
  void (*ready)(CoreHandle* handle) = nullptr;
};

namespace create_detail {

template <class>
struct BytesParser;
template <class C, class L>
struct BytesParser<CoreResult (C::*)(const uint8_t*, L)> {
  using Length = L;
};
template <class C, class L>
struct BytesParser<CoreResult (C::*)(CoreHandle*, const uint8_t*, L)> {
  using Length = L;
};
template <auto Parse>
using LengthOf = typename BytesParser<decltype(Parse)>::Length;

}  // namespace create_detail

// Hooks over a member parser that takes the bytes and their length (in its own type): as the
// header or scan-line hook, as the body hook (the body bytes), and with the handle first as the
// section-2 hook.
template <class Core, auto Parse>
CoreResult ParseBytes(Core& c, std::span<const uint8_t> b) {
  return (c.*Parse)(b.data(), create_detail::LengthOf<Parse>(b.size()));
}
template <class Core, auto Parse>
CoreResult ParseBodyBytes(Core& c, const GeometrySection& geo) {
  return ParseBytes<Core, Parse>(c, geo.body);
}
template <class Core, auto Parse>
CoreResult ParseSection2Bytes(Core& c, CoreHandle* h, std::span<const uint8_t> b) {
  return (c.*Parse)(h, b.data(), create_detail::LengthOf<Parse>(b.size()));
}

namespace create_detail {

// The blob checked as every variant checks it, the arena laid and the object carved at the
// very top of it: 0 with *out set, or 3, 4 (the checks) or 5 (no room).
template <class Core>
[[nodiscard]] CoreResult CarveObject(CoreHandle* h, uint8_t* arenaBlock, uint32_t arenaSize,
                                     const CreateSteps<Core>& steps, HardwareContainer* box, Core** out) {
  if (!h || !h->hardwareData) return CoreResult::kBadMarker;
  const std::span<const uint8_t> blob(h->hardwareData, h->hardwareDataLength);
  if (CoreResult r = CheckHardwareForVariant(blob, box); CoreFailed(r)) return r;
  CoreArena* arena = CoreArena::Initialise(arenaBlock, arenaSize, steps.trackRecordSize);
  if (!arena) return CoreResult::kArenaFull;
  void* mem = arena->CarveKept(steps.objectSize);
  if (!mem) return CoreResult::kArenaFull;
  Core* core = steps.place ? steps.place(mem) : new (mem) Core{};
  core->arena = arena;
  if constexpr (requires { core->handle; }) core->handle = h;
  *out = core;
  return CoreResult::kOk;
}

// Every step up to the input frames; 0 when the object is complete.
template <class Core>
[[nodiscard]] CoreResult Build(Core& c, CoreHandle* h, std::span<const uint8_t> blob,
                               const HardwareContainer& box, const CreateSteps<Core>& steps) {
  using enum CoreResult;
  if (steps.leadRecords)
    if (CoreResult r = steps.leadRecords(c); CoreFailed(r)) return r;
  c.*steps.stripContext = CreateStripContext(c.arena);
  if (!(c.*steps.stripContext)) return kArenaFull;
  if (CoreResult r = steps.boards(c, h, SectionBytes(blob, box, 1)); CoreFailed(r)) return r;

  GeometrySection geo;
  if (CoreResult r = ParseGeometryHead(SectionBytes(blob, box, 2), &geo); CoreFailed(r)) return r;
  if (steps.header)
    if (CoreResult r = steps.header(c, geo.headerBytes); CoreFailed(r)) return r;
  // Size, opening mark and the table values every later division relies on.
  if (CoreResult r = ParseGeometryBody(&geo); CoreFailed(r)) return r;
  if (steps.body)
    if (CoreResult r = steps.body(c, geo); CoreFailed(r)) return r;
  if (CoreResult r = steps.lines(c, geo.scanLines); CoreFailed(r)) return r;

  c.*steps.inputCapacity = steps.inputBytes ? steps.inputBytes(c) : c.beamCount;
  if (!CarveInputFrames(h, c.arena, c.*steps.inputCapacity)) return kArenaFull;
  if (steps.afterInputs)
    if (CoreResult r = steps.afterInputs(c); CoreFailed(r)) return r;
  return kOk;
}

}  // namespace create_detail

// A variant's Create: the CoreResult word of the first step that fails (the variant left
// unset), else the variant set and Configure's word. A failed Configure is followed by Reset
// and the variant's afterFailedConfigure, as ApplySettings does; the input frames are readied
// either way, so no request word carrying the arena fill ever goes back to the frame.
template <class Core>
uint32_t CreateVariant(CoreHandle* h, uint8_t* arenaBlock, uint32_t arenaSize,
                       const CreateSteps<Core>& steps) {
  HardwareContainer box;
  Core* core = nullptr;
  if (CoreResult r = create_detail::CarveObject(h, arenaBlock, arenaSize, steps, &box, &core); CoreFailed(r))
    return ResultWord(r);
  const std::span<const uint8_t> blob(h->hardwareData, h->hardwareDataLength);
  if (CoreResult r = create_detail::Build(*core, h, blob, box, steps); CoreFailed(r)) return ResultWord(r);
  h->variant = core;

  const uint32_t result = steps.configure(h);
  if (CoreFailed(result)) {
    core->Reset();
    if (steps.afterFailedConfigure) steps.afterFailedConfigure(h);
  }
  steps.ready(h);
  return result;
}

}  // namespace nuvix

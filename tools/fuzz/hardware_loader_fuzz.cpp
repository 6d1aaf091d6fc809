// Any HardwareData blob in: the loader, the variant checks and a full touch-system load must
// neither crash nor read outside the blob. The input is copied into a buffer of exactly its
// size so ASan sees any read past it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "touchcore/hardware_data.h"
#include "touchcore/hardware_loader.h"
#include "touchcore/touch_pool.h"
#include "touchcore/touch_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nuvix;
  std::unique_ptr<uint8_t[]> blob(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(blob.get(), data, size);
  std::span<const uint8_t> bytes(blob.get(), size);

  HardwareContainer c;
  if (CheckHardwareForVariant(bytes, &c) == CoreResult::kOk) {
    GeometrySection g;
    (void)ParseGeometrySection(SectionBytes(bytes, c, 2), &g);
  }

  // The whole load, with whatever variant is built in for the core type.
  static CTouchSystem system;
  CoreSettings settings;
  settings.arenaSize = -1;  // the base size: keeps every run quick
  settings.maxTouches = 10;
  if (system.Load(blob.get(), size, &settings)) {
    GeometryRecord geometry;
    system.GetGeometry(&geometry);
    system.ApplySettings(nullptr);
  }
  system.Clear();
  return 0;
}

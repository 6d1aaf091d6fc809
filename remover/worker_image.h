#pragma once
// The worker program OrvaneRemoverCore the launcher carries (its "RES_DATA" entry 200),
// embedded byte for byte when the launcher is built.
#include <cstdint>
#include <span>

namespace nuvix::remover {

// Empty when the embedded bytes do not have the size recorded at build time.
std::span<const uint8_t> EmbeddedWorker();

}  // namespace nuvix::remover

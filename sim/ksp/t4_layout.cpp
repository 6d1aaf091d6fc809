/*
 * Runs the shared long-form generator and reader with one constant family record, so both
 * directions agree on line bits and edges.
 */
#include "sim/ksp/t4_layout.h"

namespace nuvix::sim {

namespace {
constexpr LongFormFamily kT4Family{"core type 4", 4, false, true, 0};
}  // namespace

KspResult GenerateKspT4(const KspProfile& profile) { return GenerateLongFormKsp(profile, kT4Family); }

std::optional<BeamModel> ReadBeamModelT4(std::span<const uint8_t> blob, std::string* error) {
  return ReadLongFormBeamModel(blob, kT4Family, error);
}

}  // namespace nuvix::sim

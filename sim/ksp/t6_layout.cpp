/*
 * Hands generating and reading to the shared long-form code with one family record, which turns
 * line bits on for both.
 */
#include "sim/ksp/t6_layout.h"

namespace nuvix::sim {

namespace {
constexpr LongFormFamily kT6Family{"core type 6", 6, true, true, 1};
}  // namespace

KspResult GenerateKspT6(const KspProfile& profile) { return GenerateLongFormKsp(profile, kT6Family); }

std::optional<BeamModel> ReadBeamModelT6(std::span<const uint8_t> blob, std::string* error) {
  return ReadLongFormBeamModel(blob, kT6Family, error);
}

}  // namespace nuvix::sim

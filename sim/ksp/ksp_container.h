#pragma once
// The 30-byte container head of a HardwareData blob and its three sections.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nuvix::sim {

struct KspSections {
  std::span<const uint8_t> board;     // section 1
  std::span<const uint8_t> beams;     // section 2
  std::span<const uint8_t> geometry;  // section 3
};

// Format mark 7, version 1, the three sections back to back after the head.
std::vector<uint8_t> AssembleKsp(const std::vector<uint8_t>& board, const std::vector<uint8_t>& beams,
                                 const std::vector<uint8_t>& geometry);

// The container checks of the loader, in 64-bit arithmetic; nullopt with a message when the
// head or a section lies outside the blob or the sections are out of order.
std::optional<KspSections> SplitKsp(std::span<const uint8_t> blob, std::string* error);

}  // namespace nuvix::sim

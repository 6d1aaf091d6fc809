/*
 * Converts between the text form of a fault and a FaultRule, and gives fault and step values their
 * names. Two constant tables hold the spellings for both directions, so a new enum value needs its
 * row here to be parsed and printed. ParseFaultRule cuts the fault name off at the first colon,
 * then walks the comma-separated items and writes them into a rule that starts from the struct's
 * defaults. The first item it can't accept ends the parse with a message and no rule.
 */
#include "sim/frame/sim_frame_faults.h"

#include <charconv>

namespace nuvix::sim {

namespace {

struct StepName {
  SimStep step;
  std::string_view name;
};
constexpr StepName kSteps[] = {
    {SimStep::Any, "any"},
    {SimStep::SizeQuery, "size-query"},
    {SimStep::ReadChunk, "read-chunk"},
    {SimStep::WriteStart, "write-start"},
    {SimStep::WriteChunk, "write-chunk"},
    {SimStep::WriteEnd, "write-end"},
    {SimStep::Frame, "frame"},
    {SimStep::FrameChunk, "frame-chunk"},
    {SimStep::InitStep, "init-step"},
    {SimStep::Control, "control"},
    {SimStep::Unknown, "unknown"},
};

struct FaultName {
  SimFault fault;
  std::string_view name;
};
constexpr FaultName kFaults[] = {
    {SimFault::NoReply, "no-reply"},
    {SimFault::Disconnect, "disconnect"},
    {SimFault::Delay, "delay"},
    {SimFault::WrongKind, "wrong-kind"},
    {SimFault::WrongSubCode, "wrong-subcode"},
    {SimFault::WrongValue, "wrong-value"},
    {SimFault::Status, "status"},
    {SimFault::OverlongCount, "overlong-count"},
    {SimFault::OverCapacity, "over-capacity"},
    {SimFault::ShortFrame, "short-frame"},
    {SimFault::BadMarker, "bad-marker"},
    {SimFault::Garbage, "garbage"},
    {SimFault::EmptyData, "empty-data"},
};

// The whole text must be one number: from_chars stops at the first foreign character and the end
// test then fails, so "12x" is refused. It doesn't accept a "0x" prefix itself, hence the removal:
// "0xb1" becomes "b1" in base 16 and gives 177. A value beyond int64_t fails through ec.
bool ParseNumber(std::string_view s, int64_t& out) {
  int base = 10;
  if (s.starts_with("0x") || s.starts_with("0X")) {
    s.remove_prefix(2);
    base = 16;
  }
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
  return ec == std::errc() && p == s.data() + s.size();
}

bool Fail(std::string* why, std::string msg) {
  if (why) *why = std::move(msg);
  return false;
}

}  // namespace

std::string_view SimStepName(SimStep step) {
  for (const auto& s : kSteps)
    if (s.step == step) return s.name;
  return "?";
}

std::string_view SimFaultName(SimFault fault) {
  for (const auto& f : kFaults)
    if (f.fault == fault) return f.name;
  return "?";
}

std::optional<FaultRule> ParseFaultRule(std::string_view text, std::string* why) {
  FaultRule rule;
  std::string_view name = text.substr(0, text.find(':'));
  bool found = false;
  for (const auto& f : kFaults)
    if (f.name == name) {
      rule.fault = f.fault;
      found = true;
    }
  if (!found) {
    Fail(why, "unknown fault '" + std::string(name) + "'");
    return std::nullopt;
  }
  // Without a colon the name is the whole text; the size test then keeps substr from starting past
  // the end, which would throw.
  std::string_view rest = name.size() < text.size() ? text.substr(name.size() + 1) : std::string_view{};
  while (!rest.empty()) {
    std::string_view item = rest.substr(0, rest.find(','));
    rest = item.size() < rest.size() ? rest.substr(item.size() + 1) : std::string_view{};
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      Fail(why, "expected key=value in '" + std::string(item) + "'");
      return std::nullopt;
    }
    std::string_view key = item.substr(0, eq), value = item.substr(eq + 1);
    int64_t n = 0;
    if (key == "step") {
      bool ok = false;
      for (const auto& s : kSteps)
        if (s.name == value) {
          rule.step = s.step;
          ok = true;
        }
      if (!ok) {
        Fail(why, "unknown step '" + std::string(value) + "'");
        return std::nullopt;
      }
    } else if (key == "transport") {
      if (value == "hid")
        rule.transport = SimTransport::Hid;
      else if (value == "bulk")
        rule.transport = SimTransport::Bulk;
      else if (value == "any")
        rule.transport = SimTransport::Any;
      else {
        Fail(why, "unknown transport '" + std::string(value) + "'");
        return std::nullopt;
      }
    } else if (!ParseNumber(value, n)) {
      // Step and transport are handled above, so the remaining keys need a number; an unknown key
      // with a text value also ends here.
      Fail(why, "bad number '" + std::string(value) + "'");
      return std::nullopt;
    } else if (key == "cmd" && n >= 0 && n <= 255) {
      // Ranges are tested before narrowing: cmd=256 would otherwise become 0, which stands for any
      // command.
      rule.command = uint8_t(n);
    } else if (key == "param" && n >= 0 && n <= 0xFFFFFFFFll) {
      rule.param = uint32_t(n);
    } else if (key == "skip" && n >= 0 && n <= 0xFFFFFFFFll) {
      rule.skip = uint32_t(n);
    } else if (key == "count" && n >= -1 && n <= 0x7FFFFFFF) {
      rule.count = int32_t(n);
    } else {
      // Reached by an unknown key with a number or a known key out of range, such as count=-2.
      Fail(why, "bad key or value '" + std::string(item) + "'");
      return std::nullopt;
    }
  }
  return rule;
}

}  // namespace nuvix::sim

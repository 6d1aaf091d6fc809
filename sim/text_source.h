#pragma once
// Text of a built-in item (a scene, a frame profile) or of a file of that name.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nuvix::sim {

// The largest scene or profile file read.
inline constexpr size_t kMaxTextFileBytes = size_t(4) << 20;

// The built-in text when given, else the contents of the regular file nameOrPath. On failure
// *error says why, naming the kind of item ("scene", "profile").
bool ReadBuiltinOrFile(const std::string& nameOrPath, std::optional<std::string_view> builtin,
                       std::string_view kind, std::string* text, std::string* error);

}  // namespace nuvix::sim

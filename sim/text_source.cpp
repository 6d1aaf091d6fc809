/*
 * Fills the caller's string from the built-in text if there is one, otherwise from a size-capped
 * file, and leaves it unchanged on failure.
 */
#include "sim/text_source.h"

#include <cerrno>

#include "platform/safe_file.h"

namespace nuvix::sim {

bool ReadBuiltinOrFile(const std::string& nameOrPath, std::optional<std::string_view> builtin,
                       std::string_view kind, std::string* text, std::string* error) {
  if (builtin) {
    *text = std::string(*builtin);
    return true;
  }
  const FileBytes f = ReadToolFile(nameOrPath, kMaxTextFileBytes);
  // A missing file may equally be a mistyped built-in name, so this message mentions both.
  if (f.error == ENOENT) {
    if (error) *error = "no built-in " + std::string(kind) + " and no readable file named " + nameOrPath;
    return false;
  }
  if (f.error != 0) {
    if (error) *error = ToolFileError(nameOrPath, f.error, kMaxTextFileBytes);
    return false;
  }
  text->assign(f.bytes.begin(), f.bytes.end());
  return true;
}

}  // namespace nuvix::sim

#include "sim/text_source.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace nuvix::sim {

bool ReadBuiltinOrFile(const std::string& nameOrPath, std::optional<std::string_view> builtin,
                       std::string_view kind, std::string* text, std::string* error) {
  if (builtin) {
    *text = std::string(*builtin);
    return true;
  }
  std::error_code ec;
  std::ifstream f;
  if (std::filesystem::is_regular_file(nameOrPath, ec)) f.open(nameOrPath, std::ios::binary);
  if (!f.is_open()) {
    if (error) *error = "no built-in " + std::string(kind) + " and no readable file named " + nameOrPath;
    return false;
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  if (f.bad()) {
    if (error) *error = "cannot read " + nameOrPath;
    return false;
  }
  *text = ss.str();
  return true;
}

}  // namespace nuvix::sim

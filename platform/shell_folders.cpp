/*
 * Works out two folder paths from the environment, with fallbacks when a variable is unset or
 * empty. The templates lookup goes from its own variable to the user's configuration file and then
 * to a default under the home folder, which itself comes from HOME or the password database.
 * Nothing here checks that a folder exists or creates it.
 */
#include "platform/shell_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace nuvix {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

// "/srv/data//" becomes "/srv/data", but a lone "/" is kept, since stripping it would leave an
// empty path.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return WithoutTrailingSlash(home);
  // The pw_dir pointer leads into this buffer, so the path is copied into a string before the
  // function returns.
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return WithoutTrailingSlash(found->pw_dir);
  }
  return {};
}

// A value of user-dirs.dirs: "$HOME/rest" or "/absolute", in double quotes. Other forms
// are not valid there and are ignored.
std::string UserDirsValue(const std::string& line, const std::string& home) {
  const std::string key = "XDG_TEMPLATES_DIR=";
  size_t at = line.find_first_not_of(" \t");
  // Only blanks may precede the key, so a line commented out with # does not match.
  if (at == std::string::npos || line.compare(at, key.size(), key) != 0) return {};
  std::string value = line.substr(at + key.size());
  if (value.size() < 2 || value.front() != '"') return {};
  size_t close = value.find('"', 1);
  if (close == std::string::npos) return {};
  value = value.substr(1, close - 1);
  // $HOME must be the whole value or be followed by a slash, so "$HOMES/x" is refused. With home
  // "/home/u", "$HOME/Forms" drops its first 5 characters and gives "/home/u/Forms".
  if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
    if (home.empty()) return {};
    return WithoutTrailingSlash(home + value.substr(5));
  }
  if (!value.empty() && value.front() == '/') return WithoutTrailingSlash(value);
  return {};
}

}  // namespace

std::string SpecialFolders::CommonDocuments() {
  std::string dir = Env("NUVIX_COMMON_DOCUMENTS");
  if (dir.empty()) return kDefaultCommonDocuments;
  return WithoutTrailingSlash(dir);
}

std::string SpecialFolders::Templates() {
  std::string dir = Env("XDG_TEMPLATES_DIR");
  if (!dir.empty()) return WithoutTrailingSlash(dir);
  std::string home = HomeFolder();
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() && !home.empty()) config = home + "/.config";
  if (!config.empty()) {
    // A missing file needs no check: getline fails at once, found stays empty and the default
    // below applies.
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    std::string found;
    while (std::getline(in, line)) {
      std::string v = UserDirsValue(line, home);
      if (!v.empty()) found = v;  // the last assignment wins, as in the shell
    }
    if (!found.empty()) return found;
  }
  // Tested only now because an absolute path in the configuration file works without a home
  // folder.
  if (home.empty()) return {};
  return home + "/Templates";
}

}  // namespace nuvix

/*
 * Makes a uniquely named folder and deletes its whole tree when the owner ends. An empty path_
 * means that nothing is owned, as after a failed creation or a move, and Remove then does nothing.
 */
#include "tools/testsupport/temp_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace nuvix::test {

TempFolder::TempFolder(std::string_view tag) {
  std::string tmpl = "/tmp/nuvix-" + std::string(tag) + "-XXXXXX";
  // mkdtemp replaces the six X in place, so tmpl then holds the real name.
  if (mkdtemp(tmpl.data()) != nullptr) path_ = std::move(tmpl);
}

TempFolder::~TempFolder() { Remove(); }

// Emptying other keeps its destructor from deleting the folder that now belongs here.
TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

std::string TempFolder::operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

std::string TempFolder::MakeSub(std::string_view name) const {
  std::string sub = *this / name;
  std::error_code ec;
  std::filesystem::create_directories(sub, ec);
  return sub;
}

void TempFolder::Remove() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  path_.clear();
}

}  // namespace nuvix::test

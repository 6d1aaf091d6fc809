#pragma once
// The folders the Windows shell names: where the service keeps its data folder, and the
// user's templates folder.
#include <string>

namespace nuvix {

struct SpecialFolders {
  // Where the common documents folder is when $NUVIX_COMMON_DOCUMENTS does not say: the
  // service's state directory, the same by hand as under its systemd unit.
  static constexpr const char* kDefaultCommonDocuments = "/var/lib/nuvix";

  // $NUVIX_COMMON_DOCUMENTS when set and not empty, else kDefaultCommonDocuments. No
  // trailing slash.
  static std::string CommonDocuments();

  // The user's templates folder by the xdg-user-dirs rules: $XDG_TEMPLATES_DIR when set,
  // else the XDG_TEMPLATES_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs (default
  // ~/.config/user-dirs.dirs), else ~/Templates. Empty when no home folder is known.
  static std::string Templates();
};

}  // namespace nuvix

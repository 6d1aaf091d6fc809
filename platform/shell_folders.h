#pragma once
// The folders the Windows shell names: where the service keeps its data folder, and the
// user's templates folder.
#include <string>

namespace nuvix {

struct SpecialFolders {
  // $NUVIX_COMMON_DOCUMENTS when set and not empty, else /var/lib. No trailing slash.
  static std::string CommonDocuments();

  // The user's templates folder by the xdg-user-dirs rules: $XDG_TEMPLATES_DIR when set,
  // else the XDG_TEMPLATES_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs (default
  // ~/.config/user-dirs.dirs), else ~/Templates. Empty when no home folder is known.
  static std::string Templates();
};

}  // namespace nuvix

#pragma once
// The panel's start with the desktop session: an XDG autostart entry
// "<autostart folder>/<base name>.desktop", where the base name is the executable's file
// name up to its first dot.
#include <string>
#include <string_view>

namespace nuvix {

// The autostart folder of the user running this process: $XDG_CONFIG_HOME/autostart, else
// $HOME/.config/autostart. Empty when neither is known.
std::string AutostartFolder();

// The autostart folder of the named user (their home from the password database, then
// .config/autostart). Empty for an unknown user.
std::string AutostartFolderOfUser(const std::string& user);

// The user who started this program: SUDO_USER when running as root under sudo, else the
// current user. Its autostart folder.
std::string InvokingUserAutostartFolder();

// "<base name>.desktop" of executablePath; empty when the base name is empty.
std::string AutoRunEntryName(std::string_view executablePath);

// Deletes the entry of executablePath in folder. The folder is reached from "/" without
// following any symbolic link; an entry that is a link goes as a link. Returns 0 or the
// errno (ENOENT: no such entry, ELOOP: a link on the way, EINVAL: no name or folder).
int DeleteAutoRunValue(std::string_view executablePath, const std::string& folder);

}  // namespace nuvix

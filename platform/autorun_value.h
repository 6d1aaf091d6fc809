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

// The Exec value that starts executablePath hidden: the path quoted and escaped as the
// desktop-entry format wants it, then " -h". Empty when the path holds a control character.
std::string AutoRunExecValue(std::string_view executablePath);

// Whether folder holds the entry of executablePath as a regular file.
bool QueryAutoRunValue(std::string_view executablePath, const std::string& folder);

// Writes the entry of executablePath (starting it with -h) into folder, creating the
// folder when missing: a temporary file in the folder renamed over the entry, reached
// without following links. Returns 0 or the errno.
int SetAutoRunValue(std::string_view executablePath, const std::string& folder);

// Deletes the entry of executablePath in folder. The folder is reached from "/" without
// following any symbolic link; an entry that is a link goes as a link; any other kind of
// entry than a file or a link stays (EPERM). Returns 0 or the errno (ENOENT: no such
// entry, ELOOP: a link on the way, EINVAL: no name or folder).
int DeleteAutoRunValue(std::string_view executablePath, const std::string& folder);

}  // namespace nuvix

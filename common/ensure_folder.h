#pragma once
// Creating the service's folders.
#include <string>

namespace nuvix {

// Makes sure a directory stands at path (UTF-8): creates it with mode 0755 (less the umask)
// when nothing is there. Returns true when path is a real directory afterwards. A symbolic
// link at path is never followed, not even to a directory: that gives false, as does a
// file of another kind or a failed creation. Parent folders are not created. On false, errno
// tells why: the creation's own error, ELOOP for a link, ENOTDIR for another kind of file.
bool EnsureFolder(const std::string& path);

}  // namespace nuvix

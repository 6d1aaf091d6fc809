#pragma once
// Path helpers of the uninstaller on "/" paths (UTF-8), and the shape checks a logged path
// must pass before the worker acts on it.
#include <string>
#include <string_view>

namespace nuvix::remover {

// The text after the last '/' (the whole text when there is none; empty for an empty text
// or one that ends in '/').
std::string_view GetFileNamePart(std::string_view path);

// The file name part up to, not including, its first dot.
std::string_view GetBaseNamePart(std::string_view path);

// True when the last four characters are ".exe" (ASCII case ignored), and for any text of
// at most four characters.
bool HasExeExtension(std::string_view path);

// Absolute and normalised: starts with '/', no empty, "." or ".." component, no trailing
// '/', and not "/" itself.
bool IsNormalAbsolutePath(std::string_view path);

// path equals root or lies below it (both normalised).
bool IsSameOrBelow(std::string_view path, std::string_view root);

// path cut at its last '/' ("/" for a name directly in the root folder).
std::string_view ParentPart(std::string_view path);

}  // namespace nuvix::remover

/*
 * These helpers cut and check "/" paths purely as text and never look at the file system. The
 * views they return point into the caller's string, so that string must outlive them.
 * IsSameOrBelow compares characters, so its answer means something just for paths that
 * IsNormalAbsolutePath accepts.
 */
#include "remover/path_parts.h"

namespace nuvix::remover {

std::string_view GetFileNamePart(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view GetBaseNamePart(std::string_view path) {
  std::string_view name = GetFileNamePart(path);
  // Without a dot, find gives npos and substr takes the whole name; ".profile" gives an empty
  // base.
  return name.substr(0, name.find('.'));
}

bool HasExeExtension(std::string_view path) {
  if (path.size() <= 4) return true;
  std::string_view ext = path.substr(path.size() - 4);
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  return ext[0] == '.' && lower(ext[1]) == 'e' && lower(ext[2]) == 'x' && lower(ext[3]) == 'e';
}

bool IsNormalAbsolutePath(std::string_view path) {
  if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
  size_t pos = 1;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    if (part.empty() || part == "." || part == "..") return false;
    pos = end + 1;
  }
  return true;
}

bool IsSameOrBelow(std::string_view path, std::string_view root) {
  if (path.size() < root.size() || path.substr(0, root.size()) != root) return false;
  // The next character must be a '/', so "/opt/nuvix2" does not count as below "/opt/nuvix".
  return path.size() == root.size() || path[root.size()] == '/';
}

std::string_view ParentPart(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace nuvix::remover

#pragma once
// Why the service may not open one of its device nodes (/dev/uhid, /dev/uinput), said as
// what is missing: the udev rule not applied to the node, the service's user not in the
// node's group, the group without read and write, or a policy above the permissions.
#include <cstdint>
#include <string>

namespace nuvix {

struct NodeAccess {
  bool known = false;        // the node could be examined
  std::string owner, group;  // names, or numbers where there is none
  uint32_t mode = 0;         // permission bits
  std::string user;          // the process's user
  bool inGroup = false;      // the process has the node's group
};

// The node's owner, group and mode and the process's own user and groups.
NodeAccess ReadNodeAccess(const std::string& node);

// The remedy for an open of the node refused with EACCES or EPERM, for the log.
std::string NodeAccessFix(const std::string& node, const NodeAccess& access);

}  // namespace nuvix

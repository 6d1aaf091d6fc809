/*
 * Turns a refused open of a device node into one line of advice. ReadNodeAccess takes a snapshot
 * of the node's owner, group and mode and of the process's own identity; NodeAccessFix then checks
 * the node's group, the process's membership and the group's permission bits in that order. The
 * first condition that fails picks the remedy, and when all hold the text points to a policy above
 * the permissions.
 */
#include "platform/linux/device_node_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace nuvix {

namespace {

constexpr const char* kGroup = "nuvix";
constexpr const char* kRules = "70-nuvix-touch.rules";

std::string UserName(uid_t uid) {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // An unknown uid also returns 0, but with found null, so both are tested. The name lies in buf
  // and is copied into the returned string before buf goes.
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) return found->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buf(16384);
  group gr{};
  group* found = nullptr;
  if (getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found != nullptr) return found->gr_name;
  return std::to_string(gid);
}

// The effective group is compared separately because getgroups need not include it. These are the
// running process's groups, so a later usermod does not show here until a restart.
bool HasGroup(gid_t gid) {
  if (getegid() == gid) return true;
  const int n = getgroups(0, nullptr);
  std::vector<gid_t> groups(n > 0 ? size_t(n) : 0);
  const int got = n > 0 ? getgroups(n, groups.data()) : 0;
  // A failed getgroups gives -1, which skips the loop and counts as not in the group.
  for (int i = 0; i < got; ++i)
    if (groups[size_t(i)] == gid) return true;
  return false;
}

std::string Octal(uint32_t mode) {
  char text[8];
  // The mask leaves at most four octal digits, so text always has room: 0660 gives "0660".
  std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
  return text;
}

// "uhid" of "/dev/uhid".
std::string ModuleOf(const std::string& node) {
  const size_t slash = node.rfind('/');
  return slash == std::string::npos ? node : node.substr(slash + 1);
}

}  // namespace

NodeAccess ReadNodeAccess(const std::string& node) {
  NodeAccess a;
  struct stat st {};
  // On failure known stays false and the other fields keep their defaults, which NodeAccessFix
  // then does not print.
  if (::stat(node.c_str(), &st) != 0) return a;
  a.known = true;
  a.owner = UserName(st.st_uid);
  a.group = GroupName(st.st_gid);
  a.mode = uint32_t(st.st_mode & 07777);
  a.user = UserName(geteuid());
  a.inGroup = HasGroup(st.st_gid);
  return a;
}

std::string NodeAccessFix(const std::string& node, const NodeAccess& a) {
  const std::string module = ModuleOf(node);
  if (!a.known) {
    return std::string(
               "the service's user may not create virtual devices: install the udev rules shipped with ") +
           "the service (" + kRules + ") and add the user to the group " + kGroup;
  }
  const std::string is = node + " is " + a.owner + ":" + a.group + " " + Octal(a.mode);
  if (a.group != kGroup) {
    // The static node of a module not loaded yet gets the rule's group only when udev starts.
    return is + ", closed to the group " + kGroup + ": the udev rule for it (" + kRules +
           ", shipped with the service) has not reached it; with the rules installed, 'modprobe " + module +
           "' or 'udevadm trigger' applies it now, and udev applies it at every start";
  }
  if (!a.inGroup) {
    return is + ", and the service's user " + a.user + " is not in the group " + kGroup + ": 'usermod -aG " +
           kGroup + " " + a.user + "' (a login or a service restart takes it up)";
  }
  // Both bits are needed: 0640 leaves 0040 and is reported, 0660 passes.
  if ((a.mode & 0060) != 0060) {
    return is + ": the group " + kGroup + " may not read and write it; the rule in " + kRules +
           " sets 0660: 'udevadm control --reload-rules && udevadm trigger'";
  }
  return is + " and the service's user is in the group " + kGroup +
         ": a device policy above the permissions refuses it (systemd DeviceAllow=, a security module)";
}

}  // namespace nuvix

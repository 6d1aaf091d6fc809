// What the service's log says when it may not open /dev/uhid or /dev/uinput: what is
// missing, from the node's owner, group and mode and the service's own groups.
#include "platform/linux/device_node_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

TEST(DeviceNodeAccess, TheRemedyNamesWhatIsMissing) {
  struct Case {
    const char* what;
    NodeAccess access;
    const char* says;
  };
  const Case cases[] = {
      // After a boot, before the module is loaded: the static node as the kernel made it.
      {"the rule never reached the node",
       {true, "root", "root", 0600, "nuvix", false},
       "/dev/uhid is root:root 0600, closed to the group nuvix: the udev rule for it (70-nuvix-touch.rules, "
       "shipped with the service) has not reached it; with the rules installed, 'modprobe uhid' or 'udevadm "
       "trigger' applies it now, and udev applies it at every start"},
      {"the user lacks the group",
       {true, "root", "nuvix", 0660, "alice", false},
       "/dev/uhid is root:nuvix 0660, and the service's user alice is not in the group nuvix: 'usermod -aG "
       "nuvix alice' (a login or a service restart takes it up)"},
      {"the group may not write",
       {true, "root", "nuvix", 0640, "nuvix", true},
       "/dev/uhid is root:nuvix 0640: the group nuvix may not read and write it; the rule in "
       "70-nuvix-touch.rules sets 0660: 'udevadm control --reload-rules && udevadm trigger'"},
      {"the permissions allow it",
       {true, "root", "nuvix", 0660, "nuvix", true},
       "/dev/uhid is root:nuvix 0660 and the service's user is in the group nuvix: a device policy above the "
       "permissions refuses it (systemd DeviceAllow=, a security module)"},
  };
  for (const Case& c : cases) EXPECT_EQ(NodeAccessFix("/dev/uhid", c.access), c.says) << c.what;
  // uinput's remedy loads its own module.
  EXPECT_NE(NodeAccessFix("/dev/uinput", cases[0].access).find("'modprobe uinput'"), std::string::npos);
  EXPECT_NE(NodeAccessFix("/dev/uhid", NodeAccess{}).find("install the udev rules"), std::string::npos);
}

TEST(DeviceNodeAccess, ReadsTheNodesOwnerGroupAndMode) {
  test::TempFolder dir("node-access");
  const std::string node = dir / "uhid";
  const int fd = ::open(node.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_EQ(::chmod(node.c_str(), 0640), 0);
  const NodeAccess a = ReadNodeAccess(node);
  EXPECT_TRUE(a.known);
  EXPECT_EQ(a.mode, 0640u);
  EXPECT_EQ(a.owner, a.user);  // made by this process
  EXPECT_TRUE(a.inGroup);
  EXPECT_FALSE(ReadNodeAccess(dir / "absent").known);
}

}  // namespace
}  // namespace nuvix

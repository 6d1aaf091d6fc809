/*
 * Checks how paths and logged texts are taken apart as plain strings, from tables that pair an
 * input with the expected result. The first test covers file names, base names and the
 * program-name rule, the second which absolute paths are accepted and what lies below a folder.
 * The last turns logged text into a systemd unit name, where an empty result means no usable name.
 */
#include "remover/path_parts.h"

#include <gtest/gtest.h>

#include "remover/systemd_units.h"

namespace nuvix::remover {
namespace {

TEST(PathParts, NamePartsOfPaths) {
  struct Case {
    const char* path;
    const char* file;
    const char* base;
    bool exe;
  };
  // The short-name rule counts the whole path, not its file part: "/" has one character and
  // counts, while "/opt/nuvix/" has eleven and does not, though both have an empty file part. The
  // base ends at the first dot, so "two.dots.exe" gives "two".
  const Case cases[] = {
      {"", "", "", true},
      {"/", "", "", true},
      {"/opt/nuvix/", "", "", false},
      {"plain", "plain", "plain", false},
      {"a.b", "a.b", "a", true},  // four characters or fewer count as a program name
      {"/opt/nuvix/sbin/NuvixServiceV7", "NuvixServiceV7", "NuvixServiceV7", false},
      {"/x/OrvaneDozerI7.EXE", "OrvaneDozerI7.EXE", "OrvaneDozerI7", true},
      {"/x/tool.Exe", "tool.Exe", "tool", true},
      {"/x/tool.exe.bak", "tool.exe.bak", "tool", false},
      {"/x/two.dots.exe", "two.dots.exe", "two", true},
      {"/x/.hidden", ".hidden", "", false},
      {"/a.b/c", "c", "c", false},  // a dot in a folder name is not the file's
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetFileNamePart(c.path), c.file) << c.path;
    EXPECT_EQ(GetBaseNamePart(c.path), c.base) << c.path;
    EXPECT_EQ(HasExeExtension(c.path), c.exe) << c.path;
  }
}

TEST(PathParts, NormalAbsolutePathsAndRoots) {
  struct Case {
    const char* path;
    bool normal;
  };
  // Dots are refused only as a whole component: "/opt/../etc" fails, but "..nuvix" and "nuvix."
  // are ordinary names.
  const Case cases[] = {
      {"/opt/nuvix", true},    {"/", false},           {"", false},
      {"opt/nuvix", false},    {"/opt//nuvix", false}, {"/opt/nuvix/", false},
      {"/opt/./nuvix", false}, {"/opt/../etc", false}, {"/opt/nuvix/..", false},
      {"/opt/..nuvix", true},  {"/opt/nuvix.", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNormalAbsolutePath(c.path), c.normal) << c.path;

  EXPECT_TRUE(IsSameOrBelow("/opt/nuvix", "/opt/nuvix"));
  EXPECT_TRUE(IsSameOrBelow("/opt/nuvix/sbin/x", "/opt/nuvix"));
  // A shared prefix is not enough; the match must end at a slash or at the end of the path.
  EXPECT_FALSE(IsSameOrBelow("/opt/nuvixother/x", "/opt/nuvix"));
  EXPECT_FALSE(IsSameOrBelow("/opt", "/opt/nuvix"));
  EXPECT_EQ(ParentPart("/opt/nuvix/x"), "/opt/nuvix");
  EXPECT_EQ(ParentPart("/x"), "/");
}

TEST(PathParts, UnitNameFromLoggedText) {
  struct Case {
    const char* text;
    const char* unit;
  };
  // A name ending in .exe has that replaced by .service, and one without a suffix gets .service
  // added.
  const Case cases[] = {
      {"/opt/nuvix/lib/systemd/system/nuvix-touch.service", "nuvix-touch.service"},
      {"/x/NuvixServiceV7.exe", "NuvixServiceV7.service"},
      {"getty@tty1", "getty@tty1.service"},
      {"", ""},
      {"/x/-rf.service", ""},  // would read as an option
      {"/x/a b.service", ""},  // not a plain unit name
      {"/x/evil$(id).service", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnitNameOf(c.text), c.unit) << c.text;
}

}  // namespace
}  // namespace nuvix::remover

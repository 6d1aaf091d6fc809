/*
 * Tests small helpers: packing of local date and time into decimal numbers, copying and comparing
 * of char16_t strings, the millisecond clock and folder creation. The text cases and the fixed
 * dates need nothing from outside, while the clock test waits on real time and the folder tests
 * work on the real file system below a temporary folder. Destination buffers are filled with a
 * marker first, so that a write past the terminator shows.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/clock.h"
#include "common/ensure_folder.h"
#include "common/wide_text.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

namespace fs = std::filesystem;

// std::tm counts years from 1900 and months from 0, so December 2026 is stored as tm_year 126 and
// tm_mon 11. The fields not set here stay zero.
std::tm Tm(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(LocalDateTime, PacksDateAndTimeAsDecimalNumbers) {
  struct Case {
    std::tm when;
    uint32_t date, time;
  } cases[] = {
      {Tm(2026, 12, 14, 9, 5, 7), 20261214, 90507},
      {Tm(2026, 1, 1, 0, 0, 0), 20260101, 0},
      {Tm(1999, 12, 31, 23, 59, 59), 19991231, 235959},
  };
  for (const Case& c : cases) {
    uint32_t date = 0;
    EXPECT_EQ(GetLocalDateTime(c.when, &date), c.time);
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(GetLocalDateTime(c.when, nullptr), c.time) << "no date wanted";
  }
  uint32_t today = 0;
  uint32_t now = GetLocalDateTime(&today);
  // The current time has no fixed expected value, so only bounds are checked: 23:59:59 packs to
  // 235959, which is below 240000.
  EXPECT_LT(now, 240000u);
  EXPECT_GT(today, 20000101u);
}

TEST(WideText, CopyLowerTurnsOnlyAsciiCapitals) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"\\\\?\\USB#VID_E1F0&PID_1A2B#7&2F&0&0001#{5E0C1A3B}",
       u"\\\\?\\usb#vid_e1f0&pid_1a2b#7&2f&0&0001#{5e0c1a3b}"},
      {u"", u""},
      {u"@AZ[`az{", u"@az[`az{"},            // only 'A'..'Z' move
      {u"\u00C4\u00D6X", u"\u00C4\u00D6x"},  // letters beyond ASCII stay
  };
  for (const Case& c : cases) {
    // Two units more than the text: one for the terminator and one marker that has to survive the
    // copy.
    std::u16string dst(c.in.size() + 2, u'#');
    WideCopyLower(c.in.c_str(), dst.data());
    EXPECT_EQ(std::u16string(dst.c_str()), c.out);
    EXPECT_EQ(dst[c.in.size()], u'\0') << "terminator copied";
    EXPECT_EQ(dst[c.in.size() + 1], u'#') << "nothing past the terminator";

    std::u16string same(c.in.size() + 2, u'#');
    WideCopy(c.in.c_str(), same.data());
    EXPECT_EQ(std::u16string(same.c_str()), c.in);
    EXPECT_EQ(same[c.in.size() + 1], u'#');
  }
}

TEST(WideText, EqualNoCaseFoldsAsciiLettersOnly) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool equal;
  } cases[] = {
      {u"ABC", u"abc", true},        {u"ab", u"abc", false},
      {u"abc", u"ab", false},        {u"", u"", true},
      {u"\u00C4", u"\u00E4", false},  // A with umlaut and its lower-case form
      {u"@", u"`", false},            // 0x40 and 0x60 differ by 32 but are not letters
      {u"[", u"{", false},           {u"\\\\?\\USB#Vid_E1F0", u"\\\\?\\usb#vid_e1f0", true},
  };
  for (const Case& c : cases) {
    // c refers into the table itself, so the pointer difference is the index of the failing case.
    EXPECT_EQ(WideEqualNoCase(c.a, c.b), c.equal) << "case " << (&c - cases);
  }
}

TEST(WideText, CopyCountReturnsLengthPlusOne) {
  // A null destination asks for the count alone; the terminator is included, so "hid" gives 3 + 1
  // = 4.
  EXPECT_EQ(WideCopyCount(u"", nullptr), 1);
  EXPECT_EQ(WideCopyCount(u"hid", nullptr), 4);
  char16_t dst[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(WideCopyCount(u"hid", dst), 4);
  // The explicit length 5 carries the comparison past the embedded terminator to the first unit
  // after it, which must still be 'x'.
  EXPECT_EQ(std::u16string(dst, 5), std::u16string(u"hid\0x", 5));
  char16_t one[2] = {u'x', u'x'};
  EXPECT_EQ(WideCopyCount(u"", one), 1);
  EXPECT_EQ(one[0], u'\0');
  EXPECT_EQ(one[1], u'x');
}

TEST(MillisecondClock, MonotonicAndInMilliseconds) {
  // Waits for the clock itself to move on 20 units, reading it all the while: it never goes
  // back, and 20 of its units take at least 19 ms of the steady clock.
  using std::chrono::steady_clock;
  const steady_clock::time_point start = steady_clock::now();
  const uint64_t a = NowMilliseconds();
  uint64_t b = a;
  while (b < a + 20) {
    const uint64_t next = NowMilliseconds();
    ASSERT_GE(next, b) << "the clock went back";
    b = next;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(steady_clock::now() - start);
  // The first reading may fall just before the clock ticks, so 20 units can span little more than
  // 19 ms.
  EXPECT_GE(elapsed.count(), 19000) << "20 units passed in less than 19 ms";
}

class EnsureFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Valid());
    // The mask belongs to the whole process and removes bits from the mode of new folders. Fixing
    // it at 022 keeps the 0755 check independent of the caller's setting.
    oldMask_ = umask(022);
  }
  void TearDown() override { umask(oldMask_); }
  test::TempFolder tmp_{"folder"};
  // Members are initialised in declaration order, so this has to stay below tmp_, whose path it
  // reads.
  const std::string root_ = tmp_.Path();
  mode_t oldMask_ = 0;
};

TEST_F(EnsureFolderTest, CreatesMissingFolderWith0755AndKeepsExistingOne) {
  std::string dir = root_ + "/NuvixV7";
  ASSERT_TRUE(EnsureFolder(dir));
  struct stat st {};
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask 07777 also covers the set-user-ID, set-group-ID and sticky bits, so none of them may
  // be set either.
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  std::ofstream(dir + "/keep.txt") << "x";
  EXPECT_TRUE(EnsureFolder(dir));
  EXPECT_TRUE(fs::exists(dir + "/keep.txt")) << "an existing folder is left as it is";
}

TEST_F(EnsureFolderTest, RefusesLinksFilesAndMissingParents) {
  std::string target = root_ + "/elsewhere";
  fs::create_directory(target);
  std::string link = root_ + "/linked";
  fs::create_directory_symlink(target, link);
  EXPECT_FALSE(EnsureFolder(link)) << "a link to a folder is not followed";
  EXPECT_EQ(errno, ELOOP);
  EXPECT_TRUE(fs::is_symlink(link));

  std::string dangling = root_ + "/dangling";
  fs::create_symlink(root_ + "/not-there", dangling);
  EXPECT_FALSE(EnsureFolder(dangling));
  EXPECT_FALSE(fs::exists(root_ + "/not-there")) << "nothing is created through the link";

  std::string file = root_ + "/file";
  std::ofstream(file) << "x";
  EXPECT_FALSE(EnsureFolder(file));
  EXPECT_EQ(errno, ENOTDIR);
  // The parent "a" does not exist: only the last folder of a path is created, not the ones above
  // it.
  EXPECT_FALSE(EnsureFolder(root_ + "/a/b"));
  EXPECT_EQ(errno, ENOENT) << "the creation's own error";
  EXPECT_FALSE(EnsureFolder(""));
}

}  // namespace
}  // namespace nuvix

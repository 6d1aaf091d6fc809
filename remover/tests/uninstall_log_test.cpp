/*
 * Pins the log reader to its byte format, its limits and the file protection it demands. Parse is
 * fed bytes in memory, first valid logs and then one broken log per rule, and a refusal must leave
 * no entries or header behind. Load is tried on real files whose mode, owner or kind differs from
 * a protected one. The reader also keeps a cursor over the entries, which has its own test.
 */
#include "remover/uninstall_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "remover/tests/remover_test_support.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::remover {
namespace {

using test::LogBuilder;
using namespace std::literals;

// Takes UTF-16 directly, so a test can choose the exact number of units, put a NUL inside the text
// or, with nul false, leave off the ending.
std::vector<uint8_t> Units(std::u16string_view s, bool nul = true) {
  std::vector<uint8_t> out;
  AppendUtf16Le(out, s);
  if (nul) out.insert(out.end(), {0, 0});
  return out;
}

TEST(UninstallLogReader, ReadsEveryKindOfAGoldenLog) {
  // Written out byte by byte so the reader is pinned to the format, not to the builder.
  std::vector<uint8_t> golden = {
      '/', 0,  'o', 0, 0, 0,                                          // S1 "/o"
      'S', 0,  0,   0,                                                // S2 "S"
      0,   0,                                                         // S3 ""
      0,   6,  0,   0, 0, '/',  0, 'p', 0,    0,   0,                 // kind 0 "/p"
      2,   10, 0,   0, 0, 2,    0, 0,   0x80, 'K', 0, '\\', 0, 0, 0,  // kind 2 root 0x80000002 "K\"
      19,  4,  0,   0, 0, 0xE9, 0, 0,   0,                            // kind 19 "é"
      17,  3,  0,   0, 0, 1,    2, 3,                                 // unknown kind, not a text
  };
  UninstallLog log;
  ASSERT_EQ(log.Parse(golden), LogError::kNone) << log.Refusal().detail;
  EXPECT_EQ(log.Header(0), "/o");
  EXPECT_EQ(log.Header(1), "S");
  EXPECT_EQ(log.Header(2), "");
  const auto& e = log.Entries();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].kind, EntryFile);
  // The length is in bytes and includes the NUL: two characters and the NUL make 6.
  EXPECT_EQ(e[0].length, 6);
  EXPECT_EQ(e[0].text, "/p");
  EXPECT_EQ(e[1].kind, EntryRegKey);
  // The four bytes 2, 0, 0, 0x80 are read lowest first.
  EXPECT_EQ(e[1].regRoot, 0x80000002u);
  EXPECT_EQ(e[1].text, "K\\");
  // The UTF-16 unit 0x00E9 comes out as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(e[2].text, "\xC3\xA9");
  EXPECT_EQ(e[3].kind, 17);
  // A kind that is not a text keeps its raw bytes, so its odd length of 3 is no error.
  EXPECT_FALSE(e[3].hasText);
  EXPECT_EQ(e[3].data, (std::vector<uint8_t>{1, 2, 3}));

  // Every kind the worker knows, through the builder.
  LogBuilder b("/opt/nuvix", "share", "nuvix");
  // Kind 2 is absent because its data starts with a root; RegKey adds it afterwards, as the extra
  // entry in the count.
  const uint8_t kinds[] = {0, 3, 4, 7, 8, 9, 10, 19, 20, 22};
  for (uint8_t k : kinds) b.Text(k, "/opt/nuvix/item" + std::to_string(k));
  b.RegKey(0x80000001u, "Software\\Orvane");
  // The same object is parsed again: the new entries replace the four golden ones, giving 10 + 1 =
  // 11.
  ASSERT_EQ(log.Parse(b.Bytes()), LogError::kNone) << log.Refusal().detail;
  ASSERT_EQ(log.Entries().size(), std::size(kinds) + 1);
  for (size_t i = 0; i < std::size(kinds); ++i) {
    EXPECT_EQ(log.Entries()[i].kind, kinds[i]);
    EXPECT_EQ(log.Entries()[i].text, "/opt/nuvix/item" + std::to_string(kinds[i]));
  }
}

TEST(UninstallLogReader, CursorStaysAtTheEnds) {
  UninstallLog log;
  // Before anything is parsed there is no entry to stand on.
  EXPECT_EQ(log.MoveCursor(UninstallLog::kFirst), nullptr);
  ASSERT_EQ(log.Parse(LogBuilder("/a", "b", "c").Text(10, "/a/1").Text(10, "/a/2").Bytes()), LogError::kNone);
  // Parse leaves the cursor on the first entry, so there is nothing before it and the next move
  // gives the second.
  EXPECT_EQ(log.MoveCursor(UninstallLog::kPrevious), nullptr);
  EXPECT_EQ(log.MoveCursor(UninstallLog::kNext)->text, "/a/2");
  EXPECT_EQ(log.MoveCursor(UninstallLog::kNext), nullptr);
  // The failed move above did not carry the cursor past the end: it still stood on "/a/2", so one
  // step back gives "/a/1".
  EXPECT_EQ(log.MoveCursor(UninstallLog::kPrevious)->text, "/a/1");
  EXPECT_EQ(log.MoveCursor(UninstallLog::kLast)->text, "/a/2");
  EXPECT_EQ(log.MoveCursor(UninstallLog::kFirst)->text, "/a/1");
}

TEST(UninstallLogReader, RefusesTheWholeLogForEachBrokenLimit) {
  const std::u16string u259(259, u'x'), u260(260, u'x');
  // Only the first string varies; "b" and "c" follow as valid second and third strings, so a
  // refusal of the header can come only from s1.
  auto header = [](std::u16string_view s1) {
    std::vector<uint8_t> out = Units(s1);
    out.insert(out.end(), {'b', 0, 0, 0, 'c', 0, 0, 0});
    return out;
  };
  // The records must come from a builder made with three empty strings, as exactly 6 bytes are
  // cut; with longer header strings their remains would be read as records.
  auto withRecords = [](std::vector<uint8_t> head, const LogBuilder& records) {
    // records built with an empty header: drop its 6 header bytes
    head.insert(head.end(), records.Bytes().begin() + 6, records.Bytes().end());
    return head;
  };
  const std::vector<uint8_t> okHead = header(u"/a");
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    LogError error;
  };
  // The limit is 259 characters without the NUL. The slash counts, so 258 more characters just fit
  // and 259 more are one too many.
  std::vector<uint8_t> cmd259 = Units(u"/" + std::u16string(258, u'c'));
  std::vector<uint8_t> cmd260 = Units(u"/" + std::u16string(259, u'c'));
  // Four zero bytes stand for the root, followed by 260 characters and the NUL: 4 + 520 + 2 = 526
  // bytes. The data is well formed, which leaves the text's length as the reason for refusal.
  std::vector<uint8_t> key260(4, 0);
  std::vector<uint8_t> key260Text = Units(u260);
  key260.insert(key260.end(), key260Text.begin(), key260Text.end());
  // Each row breaks one rule and names the error expected for it. In the row with a NUL inside the
  // path, the sv suffix keeps the whole literal; a plain pointer would end at the first NUL and
  // give a valid text.
  const Case cases[] = {
      {"empty file", {}, LogError::kHeaderString},
      {"header cut before its NUL", {'/', 0, 'a', 0}, LogError::kHeaderString},
      {"third string missing", {'a', 0, 0, 0, 'b', 0, 0, 0}, LogError::kHeaderString},
      {"header string of 260 characters", header(u260), LogError::kHeaderString},
      {"record header cut",
       [&] {
         // A record header takes 5 bytes, one for the kind and four for the length; here the log
         // ends after 3.
         auto v = okHead;
         v.insert(v.end(), {10, 4, 0});
         return v;
       }(),
       LogError::kRecordHeader},
      {"negative length", withRecords(okHead, LogBuilder("", "", "").Record(10, -2, {0, 0})),
       LogError::kLength},
      {"length past the end", withRecords(okHead, LogBuilder("", "", "").Record(10, 6, {'a', 0, 0, 0})),
       LogError::kLength},
      {"huge length", withRecords(okHead, LogBuilder("", "", "").Record(10, 0x7FFFFFFF, {0, 0})),
       LogError::kLength},
      {"text without its NUL", withRecords(okHead, LogBuilder("", "", "").Raw(10, Units(u"/a/x", false))),
       LogError::kTextEnding},
      {"text of odd length", withRecords(okHead, LogBuilder("", "", "").Raw(19, {'a', 0, 0})),
       LogError::kTextEnding},
      {"empty text data", withRecords(okHead, LogBuilder("", "", "").Raw(0, {})), LogError::kTextEnding},
      {"NUL inside a path", withRecords(okHead, LogBuilder("", "", "").Raw(10, Units(u"/a/x\0/etc/y"sv))),
       LogError::kTextEnding},
      {"kind 2 without a root", withRecords(okHead, LogBuilder("", "", "").Raw(2, {0, 0})),
       LogError::kRegKeyData},
      {"kind 2 text not ended", withRecords(okHead, LogBuilder("", "", "").Raw(2, {1, 0, 0, 0, 'k', 0})),
       LogError::kRegKeyData},
      {"kind 2 key of 260 characters", withRecords(okHead, LogBuilder("", "", "").Raw(2, key260)),
       LogError::kFieldTooLong},
      {"command of 260 characters", withRecords(okHead, LogBuilder("", "", "").Raw(3, cmd260)),
       LogError::kFieldTooLong},
  };
  for (const Case& c : cases) {
    UninstallLog log;
    // A good log is parsed first so that there is something to clear: the checks below would fail
    // if a refusal left the earlier entries or header in place.
    ASSERT_EQ(log.Parse(LogBuilder("/x", "y", "z").Text(10, "/x/before").Bytes()), LogError::kNone);
    EXPECT_EQ(log.Parse(c.bytes), c.error) << c.what;
    EXPECT_TRUE(log.Entries().empty()) << c.what;
    EXPECT_EQ(log.Header(0), "") << c.what;
    EXPECT_FALSE(log.Refusal().detail.empty()) << c.what;
  }

  // The limits themselves still pass.
  UninstallLog log;
  // One log holds all three limits at once: a header string, a command and a key of 259 characters
  // each.
  std::vector<uint8_t> key259(4, 0);
  std::vector<uint8_t> key259Text = Units(u259);
  key259.insert(key259.end(), key259Text.begin(), key259Text.end());
  EXPECT_EQ(log.Parse(withRecords(header(u259), LogBuilder("", "", "").Raw(3, cmd259).Raw(2, key259))),
            LogError::kNone)
      << log.Refusal().detail;
  // A kind the worker skips need not hold a text.
  EXPECT_EQ(log.Parse(withRecords(okHead, LogBuilder("", "", "").Raw(5, {1, 2, 3}).Raw(6, {}))),
            LogError::kNone);
}

TEST(UninstallLogFile, ReadsOnlyAProtectedFileInAProtectedFolder) {
  nuvix::test::TempFolder tmp("rmlog");
  ASSERT_TRUE(tmp.Valid());
  const std::string dir = tmp.MakeSub("setup");
  const std::string path = dir + "/uninstall.log";
  const auto bytes = LogBuilder("/opt/nuvix", "a", "b").Text(10, "/opt/nuvix/x").Bytes();
  // Giving a file to another user needs root, so the owner row is skipped in an ordinary run.
  const bool root = ::geteuid() == 0;

  struct Case {
    const char* what;
    mode_t folderMode, fileMode;
    uid_t fileOwner;  // -1: unchanged
    bool link;
    LogError error;
  };
  // Each later row departs from the first in one respect, so a refusal can be traced to it. For
  // the owner, -1 is the value that chown takes as "leave unchanged".
  const Case cases[] = {
      {"protected", 0755, 0644, uid_t(-1), false, LogError::kNone},
      {"file writable by group", 0755, 0664, uid_t(-1), false, LogError::kNotProtected},
      {"file writable by others", 0755, 0646, uid_t(-1), false, LogError::kNotProtected},
      {"folder writable by others", 0757, 0644, uid_t(-1), false, LogError::kNotProtected},
      {"folder writable by group", 0775, 0644, uid_t(-1), false, LogError::kNotProtected},
      {"a link to a protected file", 0755, 0644, uid_t(-1), true, LogError::kNotProtected},
      {"owned by another user", 0755, 0644, uid_t(54321), false, LogError::kNotProtected},
  };
  for (const Case& c : cases) {
    if (c.fileOwner != uid_t(-1) && !root) continue;  // only root can give a file away
    ::unlink(path.c_str());
    // The old file or link was unlinked first; otherwise a write after the link row would go
    // through the link to its target.
    if (c.link) {
      // The target gets the default mode 0644 and valid bytes, so the link itself is what must be
      // refused.
      test::WriteBytes(tmp / "real.log", bytes);
      ASSERT_EQ(::symlink((tmp / "real.log").c_str(), path.c_str()), 0);
    } else {
      test::WriteBytes(path, bytes, c.fileMode);
    }
    if (c.fileOwner != uid_t(-1)) {
      ASSERT_EQ(::chown(path.c_str(), c.fileOwner, uid_t(-1)), 0);
    }
    ::chmod(dir.c_str(), c.folderMode);
    UninstallLog log;
    EXPECT_EQ(log.Load(path), c.error) << c.what << ": " << log.Refusal().detail;
    // The one logged entry must be there after a success, and nothing after a refusal.
    EXPECT_EQ(log.Entries().size(), c.error == LogError::kNone ? 1u : 0u) << c.what;
  }
  ::chmod(dir.c_str(), 0755);
  // The folder is back at 0755, so its mode cannot be the cause of the two results below.
  UninstallLog log;
  EXPECT_EQ(log.Load(dir + "/absent.log"), LogError::kMissing);
  EXPECT_NE(log.Load(dir), LogError::kNone);  // a folder is not a log
}

}  // namespace
}  // namespace nuvix::remover

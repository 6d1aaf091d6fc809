#include "service/base/service_log.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/utf16.h"
#include "service/base/log_echo.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

namespace fs = std::filesystem;

std::tm FixedTime() {  // 09:05:07 on 14 December 2026
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 14;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  return t;
}

std::string Bytes(std::u16string_view text) {
  std::vector<uint8_t> b;
  AppendUtf16Le(b, text);
  return std::string(b.begin(), b.end());
}

const std::string kMark("\xFF\xFE", 2);

std::atomic<uint64_t> gNowMs{0};
uint64_t TestClock() { return gNowMs.load(); }

// Standard error into a pipe (a capture file would be cut by a file-size limit too).
class PipeCapture {
 public:
  PipeCapture() {
    if (pipe(fds_) != 0) return;
    saved_ = dup(2);
    dup2(fds_[1], 2);
  }
  ~PipeCapture() { Take(); }
  std::string Take() {
    if (saved_ < 0) return "";
    FlushEcho(10000);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
    close(fds_[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds_[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(fds_[0]);
    return out;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ServiceLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Valid());
    path_ = dir_ + "/" + kServiceLogFileName;
    oldMask_ = umask(0);  // the log's mode does not depend on it
    LogSetTimeSource(&FixedTime);
  }
  void TearDown() override {
    LogClose();
    LogSetTimeSource(nullptr);
    LogSetClockSource(nullptr);
    LogSetEcho(false);
    umask(oldMask_);
  }
  bool Open(int32_t maxBytes = kServiceLogMaxBytes, int32_t chars = kServiceLogBufferChars) {
    LogSettings s;
    s.path = path_;
    s.maxBytes = maxBytes;
    s.bufferChars = chars;
    return LogOpen(s);
  }
  // The file as UTF-8 text, the mark left out.
  std::string Text() const {
    const std::string b = File();
    if (b.size() < 2) return "";
    return Utf16ToUtf8(
        ReadUtf16Le(std::span(reinterpret_cast<const uint8_t*>(b.data()) + 2, b.size() - 2), false));
  }
  std::string File() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void WriteFile(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }

  test::TempFolder tmp_{"log"};
  const std::string dir_ = tmp_.Path();
  std::string path_;
  mode_t oldMask_ = 0;
};

TEST_F(ServiceLogTest, GoldenBytesOfBothEndingsAndADeviceError) {
  ASSERT_TRUE(Open());
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  ::testing::internal::CaptureStderr();
  LogSetEcho(true);
  EXPECT_TRUE(LogPrint(true, "System Startup"));
  LogSetEcho(false);
  EXPECT_TRUE(FlushEcho(10000));  // the copy is written by a thread of its own
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "System Startup (20261214 9:5:7)\n");

  EXPECT_TRUE(LogPrint(false, "Read device info failed (%d:%s)", 5, "TIMEOUT"));
  // Outside text goes through %s and stays as it is.
  EXPECT_TRUE(LogPrint(true, "Device %s arrived", "\\\\?\\usb#%n%s"));
  {
    std::lock_guard lock(LogMutex());
    EXPECT_TRUE(LogAppend(false, u"Gr\u00FC\u00DFe \u20AC"));
  }
  EXPECT_EQ(File(), kMark + Bytes(u"System Startup (20261214 9:5:7)\r\n") +
                        Bytes(u"Read device info failed (5:TIMEOUT)\r\n") +
                        Bytes(u"Device \\\\?\\usb#%n%s arrived (20261214 9:5:7)\r\n") +
                        Bytes(u"Gr\u00FC\u00DFe \u20AC\r\n"));
}

TEST_F(ServiceLogTest, AppendsAcrossRestartsAndTruncatesOnRequest) {
  ASSERT_TRUE(Open());
  EXPECT_FALSE(Open()) << "already open";
  LogWrite(false, u"first");
  LogClose();
  LogClose();  // harmless when closed
  EXPECT_FALSE(LogPrint(true, "closed"));
  EXPECT_FALSE(LogWrite(true, u"closed"));

  ASSERT_TRUE(Open());
  LogWrite(false, u"second");
  LogClose();
  EXPECT_EQ(File(), kMark + Bytes(u"first\r\n") + Bytes(u"second\r\n")) << "one mark only";

  LogSettings fresh;
  fresh.path = path_;
  fresh.truncate = true;
  ASSERT_TRUE(LogOpen(fresh));
  LogWrite(false, u"third");
  EXPECT_EQ(File(), kMark + Bytes(u"third\r\n"));
}

TEST_F(ServiceLogTest, TrimAtTheCapKeepsMarkNewestWholeLinesAndTheEntry) {
  ASSERT_TRUE(Open());
  // Unstamped lines of varying length, so the cut falls inside a line.
  auto line = [](int i) {
    return u"entry " + Utf8ToUtf16(std::to_string(i)) + std::u16string(size_t(i % 37), u'.');
  };
  std::string before;
  int i = 0;
  for (;; ++i) {
    std::u16string next = line(i) + u"\r\n";
    if (before.size() + 2 * next.size() > size_t(kServiceLogMaxBytes) && i > 0) break;
    ASSERT_TRUE(LogWrite(false, line(i)));
    before = File();
  }
  ASSERT_GT(before.size(), size_t(kServiceLogMaxBytes) - 200) << "filled up to the cap";

  std::u16string entry = line(i);
  ASSERT_TRUE(LogWrite(false, entry));
  std::string after = File();
  ASSERT_EQ(after.substr(0, 2), kMark);
  std::u16string text =
      ReadUtf16Le(std::span(reinterpret_cast<const uint8_t*>(after.data()) + 2, after.size() - 2), false);
  // Every line is whole, they are the newest ones in order, and the last is the new entry.
  std::vector<std::u16string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(u"\r\n", at);
    ASSERT_NE(end, std::u16string::npos) << "ends in a whole line";
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_GE(lines.size(), 2u);
  for (size_t k = 0; k < lines.size(); ++k) {
    EXPECT_EQ(lines[k], line(i - int(lines.size()) + 1 + int(k)));
  }
  // The kept lines fill half the room that the entry and the mark leave, short of at
  // most one line (here the entry bytes include its ending).
  size_t entryBytes = 2 * (entry.size() + 2);
  size_t keep = (kServiceLogMaxBytes - entryBytes - 2) / 4 * 2;
  size_t keptBytes = after.size() - 2 - entryBytes;
  EXPECT_LE(keptBytes, keep);
  EXPECT_GT(keptBytes + 2 * (6 + 4 + 37 + 2), keep);
}

TEST_F(ServiceLogTest, SizeNeverPassesTheCap) {
  ASSERT_TRUE(Open());
  std::string text(900, 'a');  // one stamped entry ends 42 bytes after its text
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(LogPrint(true, "%d %s", i, text.c_str() + (i * 7) % 900));
    ASSERT_LE(fs::file_size(path_), uintmax_t(kServiceLogMaxBytes));
  }
}

TEST_F(ServiceLogTest, NewestPartWithoutLineBreakStillWritesTheEntry) {
  // A file near the cap whose newest half holds no line feed (one endless line).
  WriteFile(kMark + Bytes(u"old\r\n") + Bytes(std::u16string(25590, u'x')));
  ASSERT_TRUE(Open());
  EXPECT_TRUE(LogWrite(false, u"after the cut"));
  EXPECT_EQ(File(), kMark + Bytes(u"after the cut\r\n"));
}

TEST_F(ServiceLogTest, OversizedEntriesAreCutAndReplaceTheWholeFile) {
  ASSERT_TRUE(Open(500, 260));
  LogWrite(false, u"older");
  // 259 characters and the ending pass the 500-byte cap on their own: the file holds the
  // entry alone afterwards, without the older bytes behind it.
  std::string big(2000, 'z');
  EXPECT_TRUE(LogPrint(false, "%s", big.c_str()));
  EXPECT_EQ(File(), kMark + Bytes(std::u16string(259, u'z') + u"\r\n"));
}

TEST_F(ServiceLogTest, RefusesLinksAndRepairsAMissingMark) {
  std::string victim = dir_ + "/victim";
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, path_);
  EXPECT_FALSE(Open());
  EXPECT_EQ(fs::file_size(victim), 4u);
  fs::remove(path_);

  WriteFile("\xFF");  // a torn first write
  ASSERT_TRUE(Open());
  LogWrite(false, u"ok");
  EXPECT_EQ(File(), kMark + Bytes(u"ok\r\n"));
}

TEST_F(ServiceLogTest, RepeatsOfOneTextAndCauseAreHeldBackAndCounted) {
  LogSetClockSource(&TestClock);
  gNowMs = 5000;
  ASSERT_TRUE(Open());
  for (int i = 0; i < 25; ++i)
    EXPECT_TRUE(LogPrint(false, "The packet is out of date!")) << "held back counts as written";
  // Other texts of the same format and the same text of another cause are their own.
  for (int i = 0; i < 3; ++i) LogPrint(false, "client %s", i == 0 ? "a" : "b");
  LogWrite(false, u"The packet is out of date!");
  gNowMs = 5999;
  LogPrint(false, "The packet is out of date!");
  LogFlushRepeats();
  EXPECT_EQ(Count(Text(), "The packet is out of date!\r\n"), 11u);
  EXPECT_EQ(Count(Text(), "Left out"), 0u) << "the second has not passed";

  gNowMs = 6000;
  LogFlushRepeats();
  EXPECT_EQ(Count(Text(), "Left out 16 more of the line: The packet is out of date! (20261214 9:5:7)\r\n"),
            1u)
      << Text();
  // A new second takes ten more; closing the log says what was held back since.
  for (int i = 0; i < 12; ++i) LogPrint(false, "The packet is out of date!");
  LogClose();
  const std::string text = Text();
  EXPECT_EQ(Count(text, "The packet is out of date!\r\n"), 21u);
  EXPECT_EQ(Count(text, "Left out 2 more of the line: The packet is out of date!"), 1u) << text;
  EXPECT_EQ(Count(text, "client a\r\n"), 1u);
  EXPECT_EQ(Count(text, "client b\r\n"), 2u);
}

TEST_F(ServiceLogTest, ManyDifferentTextsMakeRoomWithoutLosingACount) {
  LogSetClockSource(&TestClock);
  gNowMs = 100;
  ASSERT_TRUE(Open());
  for (int i = 0; i < 15; ++i) LogPrint(false, "Sdk recv error:%d", 11);
  gNowMs = 200;
  // More texts than are watched at once: the one written longest ago makes room and says
  // at once what it held back.
  for (int i = 0; i < 64; ++i) LogPrint(false, "Device %d is Added!", i);
  EXPECT_EQ(Count(Text(), "Left out 5 more of the line: Sdk recv error:11"), 1u) << Text();
  EXPECT_EQ(Count(Text(), " is Added!\r\n"), 64u);
}

constexpr char kBidiEscaped[] =
    "SDK client(a\\u2028b\\u2029c\\u202Ed\\u202A\\u2066\\u2069\\u200F\\u061C\\uFEFF) connect to the server";

TEST_F(ServiceLogTest, ControlCharactersOfOutsideTextsCannotForgeEntries) {
  ASSERT_TRUE(Open());
  ::testing::internal::CaptureStderr();
  LogSetEcho(true);
  EXPECT_TRUE(LogPrint(true, "SDK client(%s) connect to the server", "evil\r\nSystem Startup\t\x7F"));
  EXPECT_TRUE(LogWrite(false, u"PID:AB\nC\u0085\u00e9"));
  // Line and paragraph separators, bidirectional controls and the byte-order mark.
  EXPECT_TRUE(LogPrint(false, "SDK client(%s) connect to the server",
                       "a\u2028b\u2029c\u202Ed\u202A\u2066\u2069\u200F\u061C\uFEFF"));
  {
    std::lock_guard lock(LogMutex());
    EXPECT_TRUE(LogAppend(false, u"fixed\r\ntext"));  // the code's own texts stay as they are
  }
  LogSetEcho(false);
  ASSERT_TRUE(FlushEcho(10000));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "SDK client(evil\\x0D\\x0ASystem Startup\\x09\\x7F) connect to the server (20261214 9:5:7)\n"
            "PID:AB\\x0AC\\x85\u00e9\n" +
                std::string(kBidiEscaped) +
                "\n"
                "fixed\r\ntext\n");
  EXPECT_EQ(Text(),
            "SDK client(evil\\x0D\\x0ASystem Startup\\x09\\x7F) connect to the server (20261214 9:5:7)\r\n"
            "PID:AB\\x0AC\\x85\u00e9\r\n" +
                std::string(kBidiEscaped) +
                "\r\n"
                "fixed\r\ntext\r\n");
}

TEST_F(ServiceLogTest, ForegroundCopyDoesNotDependOnTheFile) {
  // Without a log, every entry still reaches standard error; the file is not written.
  ::testing::internal::CaptureStderr();
  LogSetEcho(true);
  EXPECT_FALSE(LogPrint(true, "SDK listen thread startup!"));
  EXPECT_FALSE(LogWrite(false, u"no log"));
  ASSERT_TRUE(FlushEcho(10000));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "SDK listen thread startup! (20261214 9:5:7)\nno log\n");

  // A log whose writes fail: the entries still go to standard error, which says once why
  // the file misses them; the file says how many it missed when it takes entries again.
  ASSERT_TRUE(Open());
  ASSERT_TRUE(LogPrint(false, "before"));
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit was{};
  getrlimit(RLIMIT_FSIZE, &was);
  rlimit cap = was;
  cap.rlim_cur = rlim_t(fs::file_size(path_));
  ASSERT_TRUE(FlushEcho(10000));
  PipeCapture capture;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cap), 0);
  EXPECT_FALSE(LogPrint(false, "lost one"));
  EXPECT_FALSE(LogPrint(false, "lost two"));
  setrlimit(RLIMIT_FSIZE, &was);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_TRUE(LogPrint(false, "after"));
  LogSetEcho(false);
  const std::string err = capture.Take();
  EXPECT_EQ(err,
            "NuvixServiceV7: the log " + path_ +
                " cannot be written (File too large); its entries are lost until it can be written again\n"
                "lost one\nlost two\n"
                "2 log entries of this run were lost: the log could not be written (File too large) "
                "(20261214 9:5:7)\n"
                "after\n");
  EXPECT_EQ(Text(),
            "before\r\n2 log entries of this run were lost: the log could not be written (File too large) "
            "(20261214 9:5:7)\r\n"
            "after\r\n");
}

TEST_F(ServiceLogTest, ARunThatEndsWhileTheLogFailsLeavesItsCountToStandardError) {
  // The next run cannot know what an earlier one lost: each note counts its own run, and
  // the run that ends with entries missing says how many on standard error.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit was{};
  getrlimit(RLIMIT_FSIZE, &was);
  ASSERT_TRUE(Open());
  ASSERT_TRUE(LogPrint(false, "before"));
  rlimit cap = was;
  cap.rlim_cur = rlim_t(fs::file_size(path_));
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cap), 0);
  PipeCapture capture;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(LogPrint(false, "lost %d", i));
  LogClose();
  EXPECT_EQ(capture.Take(),
            "NuvixServiceV7: the log " + path_ +
                " cannot be written (File too large); its entries are lost until it can be written "
                "again\n"
                "NuvixServiceV7: 3 log entries of this run were lost: the log could not be written "
                "(File too large); the log cannot say so\n");

  // The next run loses one and then writes again: its note counts its own.
  ASSERT_TRUE(Open());
  EXPECT_FALSE(LogPrint(false, "lost again"));
  setrlimit(RLIMIT_FSIZE, &was);
  EXPECT_TRUE(LogPrint(false, "after"));
  // A run whose log takes entries again by its end writes the note as it closes.
  cap.rlim_cur = rlim_t(fs::file_size(path_));
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cap), 0);
  EXPECT_FALSE(LogPrint(false, "lost last"));
  setrlimit(RLIMIT_FSIZE, &was);
  sigaction(SIGXFSZ, &old, nullptr);
  LogClose();
  EXPECT_EQ(
      Text(),
      "before\r\n1 log entry of this run was lost: the log could not be written (File too large) (20261214 "
      "9:5:7)\r\nafter\r\n1 log entry of this run was lost: the log could not be written (File too large) "
      "(20261214 9:5:7)\r\n");
}

TEST_F(ServiceLogTest, EntriesCutShortNeverGlueTheNextOneToThem) {
  // A full disk takes part of an entry: the part goes, and the note of what was lost
  // starts its own line.
  ASSERT_TRUE(Open());
  ASSERT_TRUE(LogPrint(false, "before"));
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit was{};
  getrlimit(RLIMIT_FSIZE, &was);
  rlimit cap = was;
  cap.rlim_cur = rlim_t(fs::file_size(path_) + 6);  // room for three units of the next entry
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cap), 0);
  EXPECT_FALSE(LogPrint(true, "SDK client(c215) connect to the server"));
  setrlimit(RLIMIT_FSIZE, &was);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_TRUE(LogPrint(false, "after"));
  EXPECT_EQ(Text(),
            "before\r\n1 log entry of this run was lost: the log could not be written (File too large) "
            "(20261214 9:5:7)\r\n"
            "after\r\n");
  LogClose();

  // A file whose last entry was cut by a crash: the next entry begins on a new line.
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << kMark << Bytes(u"System Startup\r\ncut he");
  ASSERT_TRUE(Open());
  EXPECT_TRUE(LogPrint(false, "next"));
  EXPECT_TRUE(LogPrint(false, "and on"));
  EXPECT_EQ(Text(), "System Startup\r\ncut he\r\nnext\r\nand on\r\n");
}

}  // namespace
}  // namespace nuvix

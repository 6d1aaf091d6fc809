/*
 * Tries the file helpers on real files, links, folders and pipes in a temporary folder made anew
 * for each test. The strict open and read refuse links, folders, pipes and files above a cap. The
 * tool read follows links but still refuses folders, devices and oversized files, and the replace
 * either puts the new content in place whole or leaves the old. Results carry an errno value, 0
 * for success. The fixture's Put, Get and Names prepare and inspect the folder without going
 * through the helpers under test.
 */
#include "platform/safe_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace nuvix {
namespace {

namespace fs = std::filesystem;

class SafeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array, and dir_ can
    // be set only after the call.
    char tmpl[] = "/tmp/nuvix-safefile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const char* name) const { return dir_ + "/" + name; }
  void Put(const char* name, const std::string& text) const {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a helper opens it.
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string Get(const char* name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // The iterator gives hidden names too and in no fixed order. A leftover temporary file
    // therefore shows up whatever its name, and the sort makes the list comparable.
    for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST_F(SafeFileTest, OpensOnlyRegularFilesAndNeverFollowsALink) {
  Put("plain", "abc");
  ASSERT_EQ(symlink(Path("plain").c_str(), Path("link").c_str()), 0);
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);

  struct Case {
    const char* name;
    int flags;
    int error;
  } cases[] = {
      {"plain", O_RDONLY, 0},
      {"plain", O_RDWR, 0},
      {"link", O_RDONLY, ELOOP},
      {"link", O_RDWR | O_CREAT, ELOOP},  // a planted link is not written through either
      {"folder", O_RDONLY, EISDIR},
      {"fifo", O_RDONLY, EINVAL},  // opens without a writer, then is refused
      {"fifo", O_WRONLY, ENXIO},   // no reader: the open itself fails, never blocks
      {"absent", O_RDONLY, ENOENT},
  };
  for (const Case& c : cases) {
    OpenedFile f = OpenRegularFile(Path(c.name), c.flags);
    EXPECT_EQ(f.error, c.error) << c.name << " flags " << c.flags << ": " << std::strerror(f.error);
    // Descriptor and error must agree: the descriptor is valid exactly when the error is 0.
    EXPECT_EQ(f.fd.Valid(), c.error == 0) << c.name;
    if (f.fd.Valid()) {
      // Close-on-exec keeps the descriptor out of programs this process starts later.
      EXPECT_TRUE(fcntl(f.fd.Get(), F_GETFD) & FD_CLOEXEC) << c.name;
    }
  }

  OpenedFile created = OpenRegularFile(Path("new"), O_RDWR | O_CREAT | O_TRUNC);
  EXPECT_TRUE(created.fd.Valid()) << std::strerror(created.error);
  EXPECT_TRUE(fs::is_regular_file(Path("new")));
  EXPECT_EQ(Get("plain"), "abc") << "the link's target is untouched";
}

TEST_F(SafeFileTest, SizeCapRefusesLargerFiles) {
  Put("ten", "0123456789");
  // The cap is inclusive: ten bytes pass with a cap of 10 and fail with 9.
  EXPECT_EQ(OpenRegularFile(Path("ten"), O_RDONLY, 0, 10).error, 0);
  EXPECT_EQ(OpenRegularFile(Path("ten"), O_RDONLY, 0, 9).error, EFBIG);

  FileBytes whole = ReadRegularFile(Path("ten"), 10);
  EXPECT_EQ(whole.error, 0);
  EXPECT_EQ(whole.bytes, Bytes("0123456789"));
  FileBytes over = ReadRegularFile(Path("ten"), 9);
  EXPECT_EQ(over.error, EFBIG);
  // An oversized file yields no bytes at all, not its first nine.
  EXPECT_TRUE(over.bytes.empty());

  Put("empty", "");
  // A file of zero bytes fits a cap of 0. Empty bytes can thus mean success, so only the error
  // tells the two apart.
  FileBytes none = ReadRegularFile(Path("empty"), 0);
  EXPECT_EQ(none.error, 0);
  EXPECT_TRUE(none.bytes.empty());

  ASSERT_EQ(symlink(Path("ten").c_str(), Path("link").c_str()), 0);
  EXPECT_EQ(ReadRegularFile(Path("link"), 100).error, ELOOP);
}

TEST_F(SafeFileTest, ToolFilesFollowLinksAndMustBeRegularAndWithinTheCap) {
  Put("plain", "abc");
  ASSERT_EQ(symlink(Path("plain").c_str(), Path("link").c_str()), 0);
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  {
    // A huge file costs nothing to make (sparse) and must be refused before it is read.
    std::ofstream(Path("huge")).put('x');
    // Gives 3 * 2^30 = 3221225472 bytes. The cast comes before the shift because that value does
    // not fit a 32-bit int.
    ASSERT_EQ(truncate(Path("huge").c_str(), off_t(3) << 30), 0);
  }
  struct Case {
    std::string path;
    int error;
    const char* text;  // ToolFileError after the path
  } cases[] = {
      {Path("plain"), 0, ""},
      {Path("link"), 0, ""},  // a command follows links as any command does
      {Path("folder"), EISDIR, ": is a folder, not a file"},
      {"/dev/zero", EINVAL, ": not a regular file"},
      {Path("huge"), EFBIG, ": larger than 100 bytes, the most read here"},
      {Path("absent"), ENOENT, ": No such file or directory"},
  };
  for (const Case& c : cases) {
    FileBytes f = ReadToolFile(c.path, 100);
    EXPECT_EQ(f.error, c.error) << c.path << ": " << std::strerror(f.error);
    // A plain file and a link to it must give the same bytes; a refused path gives none.
    EXPECT_EQ(f.bytes, c.error == 0 ? Bytes("abc") : std::vector<uint8_t>{}) << c.path;
    if (c.error != 0) {
      // The cap is passed again because the EFBIG text quotes it, here as "larger than 100 bytes".
      EXPECT_EQ(ToolFileError(c.path, c.error, 100), c.path + c.text);
    }
  }
}

TEST_F(SafeFileTest, ReplaceWritesTheNewContentAndLeavesNoTemporaryFile) {
  Put("state", "old");
  ASSERT_EQ(ReplaceFile(Path("state"), Bytes("new content"), 0640), 0);
  EXPECT_EQ(Get("state"), "new content");
  // The mode argument decides the permissions of the result: 0640 is read and write for the owner
  // and read for the group.
  EXPECT_EQ(fs::status(Path("state")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(ReplaceFile(Path("fresh"), Bytes(""), 0644), 0) << "a missing target is created";
  // The list must match exactly, so a temporary file left by either replace would appear as an
  // extra name.
  EXPECT_EQ(Names(), (std::vector<std::string>{"fresh", "state"}));

  // A link at the target is replaced itself; the file it pointed at keeps its content.
  Put("elsewhere", "keep");
  ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("linked").c_str()), 0);
  ASSERT_EQ(ReplaceFile(Path("linked"), Bytes("mine")), 0);
  EXPECT_FALSE(fs::is_symlink(Path("linked")));
  EXPECT_EQ(Get("linked"), "mine");
  EXPECT_EQ(Get("elsewhere"), "keep");
}

TEST_F(SafeFileTest, FailedReplaceKeepsTheOldFileAndRemovesItsTemporary) {
  Put("state", "old");
  // The write fails part way: the file size limit is below the new content.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays as it was, which lets the process raise
  // the soft one again below.
  small.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // With SIGXFSZ ignored, writing past 4 bytes returns EFBIG instead of ending the process. The
  // result is kept and checked only after the limit is restored, since a failed ASSERT here would
  // return early and leave the limit on for later tests.
  int error = ReplaceFile(Path("state"), Bytes("far more than four bytes"));
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_EQ(error, EFBIG) << std::strerror(error);
  EXPECT_EQ(Get("state"), "old");
  EXPECT_EQ(Names(), (std::vector<std::string>{"state"}));

  // The rename fails: a folder stands at the target.
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  // Only failure is required here, not a particular errno; the folder must survive and no
  // temporary may stay beside it.
  EXPECT_NE(ReplaceFile(Path("folder"), Bytes("x")), 0);
  EXPECT_TRUE(fs::is_directory(Path("folder")));
  EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "state"}));

  // A missing parent folder is reported, not created.
  EXPECT_EQ(ReplaceFile(Path("missing/state"), Bytes("x")), ENOENT);
}

}  // namespace
}  // namespace nuvix

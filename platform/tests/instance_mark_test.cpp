/*
 * Checks a mark that lets one holder at a time own a name in a folder, backed by a file that
 * stores the holder's path for others to read. Acquire yields a mark whose status is held, held by
 * another or unavailable, with an errno value for the last. A mark is given up by Release, by the
 * end of its object or by the death of its process. Child processes act as rival holders in some
 * tests, so refusal is seen across processes as well as within one.
 */
#include "platform/instance_mark.h"
#include "tools/testsupport/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace nuvix {
namespace {

namespace fs = std::filesystem;

// Also the name of the file inside the folder, which is why tests can open or plant dir_/kMark
// directly.
constexpr char kMark[] = "KavelTechMutexV7";

class InstanceMarkTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a folder.
  void SetUp() override { ASSERT_TRUE(tmp_.Valid()); }

  // Runs a child process that tries the mark and exits 0 when it got it, 1 when another
  // holder refused it, 2 when the mark was unavailable.
  int TryInChild() {
    pid_t pid = fork();
    if (pid == 0) {
      InstanceMark m = InstanceMark::Acquire(kMark, dir_, "/child");
      // _exit ends the child at once; returning would carry on with the rest of the test run in a
      // second process.
      _exit(m.status() == MarkStatus::kHeld ? 0 : m.status() == MarkStatus::kHeldByOther ? 1 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // -1 stands for a child that did not exit by itself and matches none of the codes the tests
    // expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Must stay ahead of dir_, which is initialised from it; members are set up in the order of
  // their declaration.
  test::TempFolder tmp_{"mark"};
  const std::string dir_ = tmp_.Path();
};

TEST_F(InstanceMarkTest, SecondHolderIsRefusedUntilTheFirstLetsGo) {
  {
    InstanceMark first = InstanceMark::Acquire(kMark, dir_, "/usr/sbin/NuvixServiceV7");
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(first.status(), MarkStatus::kHeld);
    EXPECT_EQ(TryInChild(), 1) << "another process is refused";
    // A lock that belongs to the whole process, as a POSIX fcntl lock does, would let this second
    // open through.
    InstanceMark again = InstanceMark::Acquire(kMark, dir_, "/x");
    EXPECT_FALSE(again.isValid()) << "a second open in the same process is refused too";
    EXPECT_EQ(again.status(), MarkStatus::kHeldByOther);

    InstanceMark moved = std::move(first);
    // The source of a move must come out empty, or its destructor would give up the mark that
    // moved now holds.
    EXPECT_FALSE(first.isValid());
    EXPECT_TRUE(moved.isValid());
    EXPECT_EQ(TryInChild(), 1) << "the moved mark still holds";
  }
  EXPECT_EQ(TryInChild(), 0) << "free once the holder is gone";
}

TEST_F(InstanceMarkTest, HolderPathIsStoredIn512BytesAndReadableWhileHeld) {
  InstanceMark m = InstanceMark::Acquire(kMark, dir_, "/opt/nuvix/NuvixServiceV7");
  ASSERT_TRUE(m.isValid());
  std::ifstream in(dir_ + "/" + kMark, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), InstanceMark::kContentBytes);
  // The length is passed because the literal contains NUL bytes, and a plain conversion would stop
  // at the first.
  EXPECT_EQ(bytes.substr(0, 6), std::string("/\0o\0p\0", 6)) << "UTF-16LE";
  // The path has 25 characters of two bytes each, so the text fills bytes 0 to 49 and the padding
  // starts at 50.
  EXPECT_EQ(bytes.find_first_not_of('\0', 50), std::string::npos) << "NUL-padded";
  EXPECT_EQ(InstanceMark::ReadHolderPath(kMark, dir_), "/opt/nuvix/NuvixServiceV7");

  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/" + kMark).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0022, 0u) << "not writable by others";

  m.Release();
  EXPECT_EQ(InstanceMark::ReadHolderPath(kMark, dir_), std::nullopt)
      << "what a former holder left is not reported";

  std::string longPath = "/" + std::string(400, 'p');
  InstanceMark big = InstanceMark::Acquire(kMark, dir_, longPath);
  ASSERT_TRUE(big.isValid());
  // 512 bytes hold 256 UTF-16 units, one of them the terminator, so 255 of the 401 characters
  // remain.
  EXPECT_EQ(InstanceMark::ReadHolderPath(kMark, dir_), longPath.substr(0, 255))
      << "cut to 255 characters, keeping the terminator";
}

TEST_F(InstanceMarkTest, FreeAgainAfterTheHolderIsKilled) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    InstanceMark m = InstanceMark::Acquire(kMark, dir_, "/holder");
    char ok = m.isValid() ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    // The child keeps the mark until SIGKILL, which lets no destructor run, so freeing it cannot
    // depend on the holder's own code.
    pause();
    _exit(0);
  }
  // With the parent's write end closed, a child that dies early makes the read below return 0
  // instead of blocking.
  close(ready[1]);
  struct KillOnExit {  // never leave the paused child behind when an assertion fails
    pid_t pid;
    ~KillOnExit() {
      if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
  } guard{holder};
  char got = 0;
  ASSERT_EQ(read(ready[0], &got, 1), 1);
  close(ready[0]);
  ASSERT_EQ(got, 'y');

  EXPECT_FALSE(InstanceMark::Acquire(kMark, dir_, "/me").isValid());
  EXPECT_EQ(InstanceMark::ReadHolderPath(kMark, dir_), "/holder");

  kill(holder, SIGKILL);
  int status = 0;
  waitpid(holder, &status, 0);
  // The child has been reaped and its pid may be used again; clearing it keeps the guard from
  // signalling a stranger.
  guard.pid = 0;
  ASSERT_TRUE(WIFSIGNALED(status));

  InstanceMark after = InstanceMark::Acquire(kMark, dir_, "/me");
  EXPECT_TRUE(after.isValid()) << "a killed holder leaves no stale mark";
  EXPECT_EQ(InstanceMark::ReadHolderPath(kMark, dir_), "/me");
}

TEST_F(InstanceMarkTest, RefusesPlantedLinksAndBadNames) {
  std::string victim = dir_ + "/victim";
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, dir_ + "/" + kMark);
  InstanceMark m = InstanceMark::Acquire(kMark, dir_, "/x");
  EXPECT_FALSE(m.isValid());
  EXPECT_EQ(m.status(), MarkStatus::kUnavailable);
  std::ifstream in(victim);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "keep") << "the link's target is untouched";

  EXPECT_EQ(m.error(), ELOOP);
  // A name must be a single plain component: an empty one, one with a slash or one with a leading
  // dot gives EINVAL, so it cannot lead out of the folder.
  for (const char* bad : {"", "../KavelTechMutexV7", "a/b", ".hidden"}) {
    EXPECT_EQ(InstanceMark::Acquire(bad, dir_, "/x").status(), MarkStatus::kUnavailable) << bad;
    EXPECT_EQ(InstanceMark::Acquire(bad, dir_, "/x").error(), EINVAL) << bad;
  }
}

TEST_F(InstanceMarkTest, AnUnavailableMarkSaysWhy) {
  // The folder's own failure, not the ENOENT of a file in a folder that is not there.
  std::ofstream(dir_ + "/file") << "x";
  EXPECT_EQ(InstanceMark::Acquire(kMark, dir_ + "/file/run", "/x").error(), ENOTDIR);
  EXPECT_EQ(InstanceMark::Acquire(kMark, dir_ + "/missing/run", "/x").error(), ENOENT);
  InstanceMark held = InstanceMark::Acquire(kMark, dir_, "/x");
  EXPECT_EQ(held.error(), 0);
  EXPECT_EQ(InstanceMark::Acquire(kMark, dir_, "/y").error(), 0) << "held by another is no error";
}

// Pins the order of the sources: NUVIX_RUNTIME_DIR first, then the first entry of the
// colon-separated RUNTIME_DIRECTORY, and last /run/nuvix for root or XDG_RUNTIME_DIR for other
// users.
TEST(InstanceMarkDirectory, RuntimeFolderFromTheEnvironment) {
  setenv("NUVIX_RUNTIME_DIR", "/tmp/a", 1);
  setenv("RUNTIME_DIRECTORY", "/run/b:/run/c", 1);
  EXPECT_EQ(InstanceMark::DefaultDirectory(), "/tmp/a");
  unsetenv("NUVIX_RUNTIME_DIR");
  EXPECT_EQ(InstanceMark::DefaultDirectory(), "/run/b");
  unsetenv("RUNTIME_DIRECTORY");
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(InstanceMark::DefaultDirectory(), geteuid() == 0 ? "/run/nuvix" : "/run/user/1000");
  EXPECT_FALSE(InstanceMark::OwnExecutablePath().empty());
}

}  // namespace
}  // namespace nuvix

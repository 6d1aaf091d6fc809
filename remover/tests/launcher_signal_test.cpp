// The built OrvaneRemover sent SIGTERM, SIGHUP or SIGINT while its worker removes: the
// removal goes on to its end, the launcher waits for the worker, removes its copy and ends
// with the worker's status.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "remover/tests/remover_test_support.h"
#include "tools/testsupport/temp_folder.h"
#include "tools/testsupport/wait_until.h"

namespace nuvix::remover {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LauncherSignals, ASignalDuringTheRemovalWaitsForTheWorkerAndItsStatus) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    nuvix::test::TempFolder tmp{"rmsig"};
    const std::string root = tmp.MakeSub("root"), temp = tmp.MakeSub("tmpdir");
    const std::string launcher = root + "/opt/nuvix/lib/nuvix/OrvaneRemover";
    fs::create_directories(fs::path(launcher).parent_path());
    fs::copy_file(NUVIX_BINARY_DIR "/remover/OrvaneRemover", launcher);
    test::WriteText(root + "/opt/nuvix/bin/tool", "x");
    test::WriteBytes(
        root + "/opt/nuvix/lib/nuvix/uninstall.log",
        test::LogBuilder("/opt/nuvix", "lib", "nuvix").Text(EntryPlainFile, "/opt/nuvix/bin/tool").Bytes());
    const std::string out = tmp / "out.txt";

    pid_t pid = ::fork();
    if (pid == 0) {
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::setenv("TMPDIR", temp.c_str(), 1);
      // The worker's closing pause (1 s) is the time the signal comes in.
      ::setenv("NUVIX_TIME_SCALE_PERCENT", "100", 1);
      ::execl(launcher.c_str(), launcher.c_str(), "--yes", "--root", root.c_str(), nullptr);
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    // The worker has removed the file and is in its closing pause.
    nuvix::test::WaitUntil(
        [&] { return ReadAll(out).find("removed /opt/nuvix/bin/tool\n") != std::string::npos; }, 60s);
    ASSERT_FALSE(fs::is_empty(temp)) << "the worker's copy while it runs";
    ASSERT_EQ(::kill(pid, sig), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadAll(out);
    EXPECT_TRUE(fs::is_empty(temp)) << "the copy and its folder are gone";
    const std::string said = ReadAll(out);
    EXPECT_NE(said.find("The removal cannot be interrupted"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(root + "/opt/nuvix/bin/tool"));
  }
}

}  // namespace
}  // namespace nuvix::remover

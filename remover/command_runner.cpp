/*
 * Runs a program as a child process and, separately, splits logged command lines and checks
 * whether a program file may be run as root. Run forks, then polls a pidfd for the child's end and
 * a pipe for its output until the child ends or the limit passes, and reaps the child either way.
 * It neither splits a line nor calls TrustedProgramFault, so a caller that needs those steps does
 * them first.
 */
#include "remover/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "remover/pidfd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/unique_fd.h"
#include "remover/path_parts.h"

namespace nuvix::remover {

namespace {

constexpr size_t kMaxOutput = 4096;

std::string ModeFault(const struct stat& st) {
  if (st.st_uid != 0) return "not owned by root";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "writable by group or others";
  return {};
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::string cur;
  // have tells an empty quoted argument from no argument: x "" "b c"d gives x, an empty string and
  // b cd.
  bool inQuote = false, have = false;
  for (char c : line) {
    if (c == '"') {
      inQuote = !inQuote;
      have = true;
    } else if ((c == ' ' || c == '\t') && !inQuote) {
      if (have) args.push_back(std::move(cur));
      cur.clear();
      have = false;
    } else {
      cur.push_back(c);
      have = true;
    }
  }
  if (inQuote) return {};
  if (have) args.push_back(std::move(cur));
  return args;
}

std::string TrustedProgramFault(const std::string& path) {
  if (!IsNormalAbsolutePath(path)) return "not an absolute normalised path";
  UniqueFd dir(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) return std::strerror(errno);
  struct stat st {};
  size_t pos = 1;
  std::string at = "/";
  // Each folder is checked on the descriptor through which the next name is opened, so the check
  // and the lookup concern the same folder. For /usr/sbin/x that is /, /usr and /usr/sbin; x
  // itself is checked after the loop.
  while (true) {
    if (::fstat(dir.Get(), &st) != 0) return std::strerror(errno);
    if (std::string f = ModeFault(st); !f.empty()) return "folder " + at + " is " + f;
    size_t end = path.find('/', pos);
    if (end == std::string::npos) break;
    std::string name = path.substr(pos, end - pos);
    UniqueFd next(::openat(dir.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Valid()) {
      // Saved first, as building the string below may change errno.
      int err = errno;
      at = path.substr(0, end);
      if (err == ELOOP || err == ENOTDIR) return at + " is a link or not a folder";
      return at + ": " + std::strerror(err);
    }
    dir = std::move(next);
    at = path.substr(0, end);
    pos = end + 1;
  }
  std::string name = path.substr(pos);
  if (::fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (!(st.st_mode & S_IXUSR)) return "not executable";
  if (std::string f = ModeFault(st); !f.empty()) return f;
  return {};
}

CommandResult SpawnCommandRunner::Run(const std::vector<std::string>& argv, uint32_t timeoutMs,
                                      bool captureOutput) {
  CommandResult result;
  // execve searches no PATH, and a relative path would be taken from the folder the child changes
  // to.
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
    result.error = EINVAL;
    return result;
  }
  // Everything the child needs is made before the fork.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char lang[] = "LANG=C";
  char* env[] = {path, lang, nullptr};
  std::string folder(ParentPart(argv[0]));

  int pipeFds[2] = {-1, -1};
  if (captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
    result.error = errno;
    return result;
  }
  UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  // A child of the command may keep the pipe open after the command ended: never block on it.
  if (readEnd.Valid()) ::fcntl(readEnd.Get(), F_SETFL, O_NONBLOCK);
  UniqueFd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));

  // The child must allocate nothing before exec: in a process with threads, another one may have
  // held the allocator's lock at the fork, and in the child nobody would release it.
  pid_t pid = ::fork();
  if (pid < 0) {
    result.error = errno;
    return result;
  }
  if (pid == 0) {
    if (devNull.Valid()) ::dup2(devNull.Get(), 0);
    ::dup2(captureOutput ? writeEnd.Get() : 2, 1);
    if (::chdir(folder.c_str()) != 0) {
      // Runs from "/" when its own folder cannot be entered.
      if (::chdir("/") != 0) _exit(126);
    }
    ::execve(args[0], args.data(), env);
    // _exit skips the exit handlers and buffers copied from the parent. The caller sees a failed
    // exec as status 127 with error still 0.
    _exit(127);
  }
  // The pipe reports its end only when all write ends are closed, this one included.
  writeEnd.Reset();

  UniqueFd pidfd(PidfdOpen(pid));
  if (!pidfd.Valid()) timeoutMs = 0;  // only waitpid is left: no limit can be kept
  auto start = std::chrono::steady_clock::now();
  bool ended = !pidfd.Valid();
  while (!ended) {
    int waitMs = -1;
    if (timeoutMs != 0) {
      // Measured from the start each round, so output and signals do not extend the limit: with
      // 5000 ms allowed and 1200 used, the next poll waits 3800.
      auto used =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (used.count() >= timeoutMs) break;
      waitMs = int(timeoutMs - used.count());
    }
    struct pollfd p[2] = {{pidfd.Get(), POLLIN, 0}, {readEnd.Get(), POLLIN, 0}};
    int r = ::poll(p, readEnd.Valid() ? 2 : 1, waitMs);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) break;  // time limit
    if (readEnd.Valid() && (p[1].revents & (POLLIN | POLLHUP))) {
      char buf[512];
      ssize_t n = ::read(readEnd.Get(), buf, sizeof buf);
      if (n > 0) {
        // Output over the cap is read and dropped, so the command does not block on a full pipe:
        // with 4000 bytes kept and 512 read, 96 are added.
        size_t keep = std::min(size_t(n), kMaxOutput - std::min(kMaxOutput, result.output.size()));
        result.output.append(buf, keep);
      } else if (n == 0 || errno != EAGAIN) {
        // A closed pipe stays ready, so polling it further would spin.
        readEnd.Reset();
      }
    }
    if (p[0].revents & POLLIN) ended = true;
  }
  if (!ended) {
    result.timedOut = true;
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (readEnd.Valid()) {
    // What is left in the pipe after the end.
    char buf[512];
    ssize_t n;
    while ((n = ::read(readEnd.Get(), buf, sizeof buf)) > 0) {
      size_t keep = std::min(size_t(n), kMaxOutput - std::min(kMaxOutput, result.output.size()));
      result.output.append(buf, keep);
    }
  }
  // A command ended by SIGKILL gives 128 + 9 = 137.
  if (WIFEXITED(status))
    result.exitStatus = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exitStatus = 128 + WTERMSIG(status);
  return result;
}

}  // namespace nuvix::remover

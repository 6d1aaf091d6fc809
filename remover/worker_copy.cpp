/*
 * Puts a program's bytes into a new private folder, runs them as a child process and cleans up.
 * Create opens the folder, writes the file through that descriptor and keeps a read-only
 * descriptor, which Run hands to fexecve; Remove undoes this and also serves as Create's failure
 * path. HeldSignals keeps ending signals pending meanwhile, so that the cleanup gets its turn.
 */
#include "remover/worker_copy.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

extern char** environ;

namespace nuvix::remover {

std::string TemporaryFolder() {
  const char* t = std::getenv("TMPDIR");
  if (t != nullptr && t[0] == '/') return t;
  return "/tmp";
}

int WorkerCopy::Create(const std::string& folder, const std::string& name, std::span<const uint8_t> bytes) {
  Remove();
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return EINVAL;
  std::string templ = folder + "/" + name + ".XXXXXX";
  // mkdtemp fills in the X's in place; folder_ is set only after success, so Remove never sees a
  // folder that was not made.
  if (::mkdtemp(templ.data()) == nullptr) return errno;
  folder_ = templ;
  name_ = name;
  path_ = folder_ + "/" + name_;
  // The errno is passed in as a value before Remove runs, whose own calls may change it.
  auto fail = [this](int err) {
    Remove();
    return err;
  };
  dir_.Reset(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir_.Valid()) return fail(errno);
  struct stat st {};
  if (::fstat(dir_.Get(), &st) != 0) return fail(errno);
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  // mkdtemp made it 0700 for us; anything else means it is not the folder just made.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return fail(EPERM);

  UniqueFd out(
      ::openat(dir_.Get(), name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!out.Valid()) return fail(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(out.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : EIO);
    done += size_t(n);
  }
  // The umask may have taken bits from the mode given to openat: 0177 would turn 0700 into 0600.
  if (::fchmod(out.Get(), 0700) != 0) return fail(errno);
  // Closed by hand to catch a late write error, and before Run because Linux refuses to execute a
  // file still open for writing.
  if (::close(out.Release()) != 0) return fail(errno);
  // Executed through this descriptor: the name is never looked up again.
  exec_.Reset(::openat(dir_.Get(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!exec_.Valid()) return fail(errno);
  return 0;
}

HeldSignals::HeldSignals() {
  sigemptyset(&held_);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&held_, sig);
  ::pthread_sigmask(SIG_BLOCK, &held_, &previous_);
}

HeldSignals::~HeldSignals() {
  // Must come before the mask is restored, or a pending signal would be delivered at once.
  Drop();
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int HeldSignals::Drop() {
  // A zero timeout makes sigtimedwait a poll that fails with EAGAIN when nothing is pending.
  const timespec now{};
  for (;;) {
    const int sig = ::sigtimedwait(&held_, nullptr, &now);
    if (sig > 0)
      lastDropped_ = sig;
    else if (errno != EINTR)
      break;
  }
  return lastDropped_;
}

int WorkerCopy::Run(const std::vector<std::string>& argv, int* status, const sigset_t* workerMask) const {
  if (!exec_.Valid() || argv.empty()) return EINVAL;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int report[2];
  // A successful exec closes the write end, so the parent reads 0 bytes; a failed one sends its
  // errno first.
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  UniqueFd reportRead(report[0]), reportWrite(report[1]);

  pid_t pid = ::fork();
  if (pid == 0) {
    // A signal mask survives exec, so without this the worker would inherit the held signals as
    // blocked.
    if (workerMask != nullptr) ::pthread_sigmask(SIG_SETMASK, workerMask, nullptr);
    ::fexecve(exec_.Get(), args.data(), environ);
    int err = errno;
    ssize_t ignored = ::write(reportWrite.Get(), &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  if (pid < 0) return errno;
  // The parent's own write end would otherwise keep the read below from ever seeing the end.
  reportWrite.Reset();
  int childErr = 0;
  ssize_t n;
  do {
    n = ::read(reportRead.Get(), &childErr, sizeof childErr);
  } while (n < 0 && errno == EINTR);
  // The child is reaped even when exec failed, so no zombie stays. An end by signal 15 gives 128 +
  // 15 = 143.
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (n == ssize_t(sizeof childErr)) return childErr;
  *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return 0;
}

void WorkerCopy::Remove() {
  exec_.Reset();
  if (dir_.Valid()) {
    ::unlinkat(dir_.Get(), name_.c_str(), 0);
    // The folder goes by its path only while that path is still the folder made here.
    struct stat st {};
    // Device and inode must match those Create recorded; rmdir also leaves a folder that is not
    // empty.
    if (::lstat(folder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_) {
      ::rmdir(folder_.c_str());
    }
    dir_.Reset();
  } else if (!folder_.empty()) {
    ::rmdir(folder_.c_str());  // made by mkdtemp, never opened: still empty
  }
  folder_.clear();
  name_.clear();
  path_.clear();
}

}  // namespace nuvix::remover

/*
 * Starts the service with fork and execve in a process group of its own and ends it together with
 * that group. Start prepares environment, arguments and paths, forks and records the child in
 * pid_, on which Signal, Wait, Stop and Kill then act. Reap and Kill collect the ended child: both
 * set pid_ to -1 and keep the result in lastStatus_, which later Wait calls return. Standard error
 * sent to a named file can still be read after the child has ended.
 */
#include "tools/testsupport/service_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "platform/unique_fd.h"
#include "tools/testsupport/wait_until.h"

extern char** environ;

namespace nuvix::test {

namespace {

// Variables of the caller that must not reach the service: its own settings and the
// notify and runtime folders systemd gives a unit.
bool Dropped(std::string_view entry) {
  // "NUVIX_" has no "=", so it covers every name that begins with it; the other two end in "=" and
  // match just that one variable.
  return entry.starts_with("NUVIX_") || entry.starts_with("NOTIFY_SOCKET=") ||
         entry.starts_with("RUNTIME_DIRECTORY=");
}

// Opens path for writing over fd in the child; only async-signal-safe calls.
bool Redirect(const char* path, int fd) {
  const int f = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (f < 0) return false;
  // When fd was closed, open may return fd itself; closing f would then undo the redirection.
  if (f != fd) {
    if (::dup2(f, fd) < 0) return false;
    ::close(f);
  }
  return true;
}

}  // namespace

std::string ServiceBinaryPath() { return std::string(NUVIX_BINARY_DIR) + "/service/NuvixServiceV7"; }

// Binds with port 0, so the kernel picks a free port, and reads the choice back with getsockname.
// The socket closes on return, so the port is not reserved and the caller should use it soon.
uint16_t FreeUdpPort() {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&a), &n) != 0)
    return 0;
  return ntohs(a.sin_port);
}

ServiceOptions ServiceInFolder(const std::string& root, uint16_t sdkPort) {
  std::error_code ec;
  for (const char* sub : {"/docs", "/run", "/sim"}) std::filesystem::create_directories(root + sub, ec);
  ServiceOptions o;
  o.docs = root + "/docs";
  o.runDir = root + "/run";
  o.simDir = root + "/sim";
  o.args = {"--foreground"};
  o.sdkPort = sdkPort;
  o.stderrPath = root + "/service.log";
  return o;
}

std::vector<std::string> ServiceEnvironment(const ServiceOptions& o) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!Dropped(*e)) env.emplace_back(*e);
  }
  env.push_back("NUVIX_COMMON_DOCUMENTS=" + o.docs);
  env.push_back("NUVIX_RUNTIME_DIR=" + o.runDir);
  for (const auto& x : o.env) {
    const size_t eq = x.find('=');
    // The "=" kept in the prefix makes the match exact: "A=1" replaces "A=0" but leaves "AB=0"
    // alone.
    const std::string name = eq == std::string::npos ? x + "=" : x.substr(0, eq + 1);
    std::erase_if(env, [&](const std::string& v) { return v.starts_with(name); });
    if (eq != std::string::npos) env.push_back(x);
  }
  return env;
}

ServiceProcess::~ServiceProcess() { Stop(); }

bool ServiceProcess::Start(const ServiceOptions& o) {
  // A second Start is refused while a child is held, since overwriting pid_ would lose the only
  // handle for reaping it.
  if (pid_ > 0 || o.docs.empty() || o.runDir.empty()) return false;
  // The folders are the caller's: a test may give one that is missing on purpose.
  if (o.sdkPort != 0) {
    std::error_code ec;
    std::filesystem::create_directories(o.docs + "/NuvixV7", ec);
    // The temporary stream closes at the end of this statement, so the file is written before the
    // service starts. An existing one is replaced.
    std::ofstream(o.docs + "/NuvixV7/ServiceConfig.ini") << "<SDK Port=\"" << o.sdkPort << "\" />\n";
  }
  // Everything the child needs is made before fork: after it only async-signal-safe calls.
  std::vector<std::string> env = ServiceEnvironment(o);
  // A wrapper comes first and so becomes argv[0], the program that execve runs, with the service's
  // path as its argument. execve does not search PATH, so the wrapper needs a full or relative
  // path.
  std::vector<std::string> args = o.wrapper;
  args.push_back(ServiceBinaryPath());
  if (!o.simDir.empty()) args.push_back("--backend=sim:" + o.simDir);
  args.insert(args.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv, envp;
  // These pointers lead into the strings of args and env, so neither vector may change before
  // execve.
  for (auto& x : args) argv.push_back(x.data());
  argv.push_back(nullptr);
  for (auto& x : env) envp.push_back(x.data());
  envp.push_back(nullptr);
  const std::string out = o.stdoutPath.empty() ? "/dev/null" : o.stdoutPath;
  const std::string err = o.stderrFd >= 0 ? "" : o.stderrPath.empty() ? "/dev/null" : o.stderrPath;
  const int errFd = o.stderrFd;
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::setpgid(0, 0);
    // Dies with the thread that started it; a parent already gone is caught by the check.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    if (!Redirect(out.c_str(), 1)) ::_exit(127);
    if (errFd >= 0) {
      if (errFd != 2 && ::dup2(errFd, 2) < 0) ::_exit(127);
    } else if (!Redirect(err.c_str(), 2)) {
      ::_exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also here, so the group exists before Start returns
  pid_ = pid;
  lastStatus_ = -1;
  stderrPath_ = o.stderrFd >= 0 ? "" : o.stderrPath;
  return true;
}

void ServiceProcess::Signal(int sig) const {
  if (pid_ > 0) ::kill(pid_, sig);
}

bool ServiceProcess::Reap(int* status) {
  siginfo_t info{};
  // WNOWAIT only looks: the ended child stays unreaped, so its id cannot be reused before the
  // group is killed below. While it still runs, si_pid stays 0 and Reap returns false.
  if (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid_)
    return false;
  // The ended leader still holds its group id: whatever it started goes with it.
  ::kill(-pid_, SIGKILL);
  int st = 0;
  ::waitpid(pid_, &st, 0);
  pid_ = -1;
  // An exit with 3 gives 3 and a death by SIGKILL (9) gives 137, so an ended child never yields
  // the -1 that means "still running".
  lastStatus_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  *status = lastStatus_;
  return true;
}

int ServiceProcess::Wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return lastStatus_;
  int status = -1;
  // After a timeout pid_ is kept, so the caller can wait again or stop the child.
  return WaitUntil([&] { return Reap(&status); }, limit, std::chrono::milliseconds(1)) ? status : -1;
}

int ServiceProcess::Stop(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  const int status = Wait(limit);
  // -1 here means the limit passed. Stop then returns -1 too, and the status that Kill collects is
  // left for a later Wait.
  if (status != -1) return status;
  Kill();
  return -1;
}

void ServiceProcess::Kill() {
  // With pid_ at -1 the calls below would signal process 1 and then every process the test may
  // signal.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int st = 0;
  ::waitpid(pid_, &st, 0);
  pid_ = -1;
  lastStatus_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::string ServiceProcess::Stderr() const {
  if (stderrPath_.empty()) return {};
  std::ifstream in(stderrPath_, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool ServiceProcess::WaitForStderr(const std::string& text, std::chrono::milliseconds limit) const {
  // Each try rereads the whole file, so text written before the call counts too.
  return WaitUntil([&] { return Stderr().find(text) != std::string::npos; }, limit,
                   std::chrono::milliseconds(10));
}

}  // namespace nuvix::test

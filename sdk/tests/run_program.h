#pragma once
// Runs a program (no shell) and collects what it prints.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace touchlink_test {

// Returns the exit status (-1 when it did not start or did not exit); stdout goes to *out,
// stderr to *err (or to *out when err is null).
inline int RunProgram(const std::vector<std::string>& argv, std::string* out, std::string* err = nullptr) {
  int o[2], e[2];
  if (pipe(o) != 0) return -1;
  if (pipe(e) != 0) {
    close(o[0]);
    close(o[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, o[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err != nullptr ? e[1] : o[1], 2);
  posix_spawn_file_actions_addclose(&actions, o[0]);
  posix_spawn_file_actions_addclose(&actions, e[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(o[1]);
  close(e[1]);
  if (rc != 0) {
    close(o[0]);
    close(e[0]);
    return -1;
  }
  // stderr is read after stdout closes; the programs run here write little to it.
  auto drain = [](int fd, std::string* into) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
      if (into != nullptr) into->append(buf, size_t(n));
    close(fd);
  };
  drain(o[0], out);
  drain(e[0], err);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace touchlink_test

#pragma once
// Process file descriptors by their system calls (glibc 2.36's <sys/pidfd.h> lacks C
// linkage for C++).
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace nuvix::remover {

inline int PidfdOpen(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0u)); }
inline int PidfdSendSignal(int pidfd, int sig) {
  return int(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0u));
}

}  // namespace nuvix::remover

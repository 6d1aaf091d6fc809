#pragma once
// The launcher's copy of the worker program: a file made with O_CREAT|O_EXCL|O_NOFOLLOW in
// a fresh private folder (mkdtemp, 0700) under the temporary folder, so nobody else can
// plant, swap or redirect it. It is started through the descriptor the launcher opened, and
// the file and folder go again when the owner does.
#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace nuvix::remover {

// $TMPDIR when it is an absolute path, else /tmp.
std::string TemporaryFolder();

// Holds SIGTERM, SIGHUP, SIGINT and SIGQUIT for its life (blocked in the calling thread, the
// launcher's only one, so they wait instead of ending the process); at its end those that
// came are taken and dropped, and the mask is what it was before.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  // The mask before the hold (for the worker to start with).
  const sigset_t& Previous() const { return previous_; }
  // The signals of the set that came so far, taken and dropped; 0 when none.
  int Drop();

 private:
  sigset_t held_{}, previous_{};
  int lastDropped_ = 0;
};

class WorkerCopy {
 public:
  WorkerCopy() = default;
  ~WorkerCopy() { Remove(); }
  WorkerCopy(const WorkerCopy&) = delete;
  WorkerCopy& operator=(const WorkerCopy&) = delete;

  // Writes bytes as folder/<name>.XXXXXX/<name> (mode 0700). 0 or the errno; on failure
  // nothing is left behind.
  int Create(const std::string& folder, const std::string& name, std::span<const uint8_t> bytes);
  bool Valid() const { return exec_.Valid(); }
  const std::string& Folder() const { return folder_; }
  const std::string& Path() const { return path_; }

  // Runs the copy with argv (argv[0] is the program's name) and waits for it: 0 and its
  // exit status (128 + signal when one ended it) in *status, or the errno when it could not
  // be started. The worker starts with workerMask as its signal mask when one is given.
  int Run(const std::vector<std::string>& argv, int* status, const sigset_t* workerMask = nullptr) const;

  // Removes the file and the folder (only the one this object made).
  void Remove();

 private:
  UniqueFd dir_;   // the private folder
  UniqueFd exec_;  // the copy, read-only
  std::string folder_, name_, path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

}  // namespace nuvix::remover

#pragma once
// Temporary files the service's writes leave behind when the process is killed between
// writing and renaming: "NAME.PID-N.tmp" beside ServiceConfig.ini, ServiceConfig.ini.bad
// and the KD recordings ("SERIAL.kd") of its data folder.
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace nuvix {

// True when name is the temporary file of one of those writes; *pid (when given) is the
// process that wrote it.
bool IsServiceTemporaryName(std::string_view name, pid_t* pid = nullptr);

// Removes from the data folder (never through a link) the temporary files of processes
// that no longer run. Returns the names removed.
std::vector<std::string> RemoveStaleTemporaryFiles(const std::string& dataFolder);

}  // namespace nuvix

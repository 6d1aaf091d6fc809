/*
 * Works out names and folders for the saved copy of a report and makes that copy, turning
 * filesystem errors into false or a fallback.
 */
#include "panel/core/report_file.h"

#include <filesystem>
#include <system_error>

namespace nuvix {

std::u16string ReportFileName(const std::u16string& path) {
  const size_t cut = path.find_last_of(u"\\/");
  if (cut == std::u16string::npos) return {};
  return path.substr(cut + 1);
}

std::string WithReportExtension(const std::string& name) {
  // Guards the subtraction below, which would wrap for a shorter name. The bare name ".kd" counts
  // as already extended.
  if (name.size() >= 3) {
    const std::string tail = name.substr(name.size() - 3);
    if (tail == ".kd" || tail == ".KD") return name;
  }
  return name + ".kd";
}

bool CopyReportFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  // A folder or a missing source fails here, before the target is touched.
  if (!std::filesystem::is_regular_file(from, ec)) return false;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

bool ReportFileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::string ReportSaveFolder(const std::string& desktop, const std::string& home) {
  std::error_code ec;
  return !desktop.empty() && std::filesystem::is_directory(desktop, ec) ? desktop : home;
}

}  // namespace nuvix

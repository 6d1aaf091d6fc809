#pragma once
// The diagnosis report the service writes and the copy the user saves of it.
#include <string>
#include <vector>

namespace nuvix {

// The file name of a path: what follows its last backslash or slash; empty when it has
// neither.
std::u16string ReportFileName(const std::u16string& path);

// The name the copy is saved under: ".kd" appended unless the name already ends with
// ".kd" or ".KD" (a name of another case, such as ".Kd", gets it appended too).
std::string WithReportExtension(const std::string& name);

// Copies the report over whatever lies at to: true when it worked.
bool CopyReportFile(const std::string& from, const std::string& to);
bool ReportFileExists(const std::string& path);

// Shows a saved file in the desktop's file manager.
class FileLocationShower {
 public:
  virtual ~FileLocationShower() = default;
  virtual void ShowItem(const std::string& path) = 0;
};

// Keeps what it was asked to show (tests).
class RecordingFileLocation final : public FileLocationShower {
 public:
  void ShowItem(const std::string& path) override { shown.push_back(path); }
  std::vector<std::string> shown;
};

}  // namespace nuvix

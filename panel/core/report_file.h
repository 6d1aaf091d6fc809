#pragma once
// The diagnosis report the service writes and the copy the user saves of it.
#include <cstdint>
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

// The folder "Save As" proposes: the desktop folder when it is a folder, else home.
std::string ReportSaveFolder(const std::string& desktop, const std::string& home);

// The status text of "Open File Location" when no file manager can show the copy.
inline constexpr uint32_t kNoFileManagerText = 429;

// Shows a saved file in the desktop's file manager.
class FileLocationShower {
 public:
  virtual ~FileLocationShower() = default;
  // False when nothing on this desktop could show it (no file manager).
  virtual bool ShowItem(const std::string& path) = 0;
};

// Keeps what it was asked to show (tests).
class RecordingFileLocation final : public FileLocationShower {
 public:
  bool ShowItem(const std::string& path) override {
    shown.push_back(path);
    return answer;
  }
  std::vector<std::string> shown;
  bool answer = true;
};

}  // namespace nuvix

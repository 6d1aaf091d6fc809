#pragma once
// A fresh folder under /tmp for one test, removed with everything in it when the owner
// goes, also when the test stops at a failed assertion.
#include <string>
#include <string_view>

namespace nuvix::test {

class TempFolder {
 public:
  // Makes /tmp/nuvix-TAG-XXXXXX; Valid() tells whether that worked.
  explicit TempFolder(std::string_view tag = "test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  TempFolder(TempFolder&& other) noexcept;
  TempFolder& operator=(TempFolder&& other) noexcept;

  bool Valid() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  // The path of an entry inside the folder.
  std::string operator/(std::string_view name) const;
  // Makes a subfolder (and its parents) and returns its path.
  std::string MakeSub(std::string_view name) const;

 private:
  void Remove();
  std::string path_;
};

}  // namespace nuvix::test

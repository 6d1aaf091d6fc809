#pragma once
// Shows a file in the desktop's file manager: the freedesktop FileManager1 service's
// ShowItems over the session bus, or, where no file manager answers it, the file's folder
// opened as a URL.
#include "panel/core/report_file.h"

namespace nuvix {

class QtFileLocation final : public FileLocationShower {
 public:
  bool ShowItem(const std::string& path) override;
};

}  // namespace nuvix

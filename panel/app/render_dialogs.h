#pragma once
// The dialogs the screenshot mode can draw, each with demo contents.
#include <QImage>

#include <string_view>
#include <vector>

namespace nuvix {

struct DialogRenderer {
  std::string_view name;
  // Builds the dialog (not shown), lays it out and returns its picture.
  QImage (*render)();
};

const std::vector<DialogRenderer>& DialogRenderers();
// nullptr for an unknown name.
const DialogRenderer* FindDialogRenderer(std::string_view name);

}  // namespace nuvix

#include "panel/app/render_dialogs.h"

#include "panel/app/render_settings_dialogs.h"

namespace nuvix {

const std::vector<DialogRenderer>& DialogRenderers() {
  // One row per dialog; the functions live beside the dialogs' demo contents.
  static const std::vector<DialogRenderer> kRenderers = {
      {"protocol", RenderProtocolDialog},
      {"touchrects", RenderTouchRectsDialog},
  };
  return kRenderers;
}

const DialogRenderer* FindDialogRenderer(std::string_view name) {
  for (const DialogRenderer& r : DialogRenderers())
    if (r.name == name) return &r;
  return nullptr;
}

}  // namespace nuvix

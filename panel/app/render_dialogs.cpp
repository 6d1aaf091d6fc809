/*
 * Maps dialog names to the functions that draw them, through one constant table that is built on
 * first use and searched from the top. A pointer from the lookup stays valid until the program
 * exits, because the table is never rebuilt.
 */
#include "panel/app/render_dialogs.h"

#include "panel/app/render_calibration_dialogs.h"
#include "panel/app/render_files_dialogs.h"
#include "panel/app/render_settings_dialogs.h"
#include "panel/app/render_shortcut_dialogs.h"

namespace nuvix {

const std::vector<DialogRenderer>& DialogRenderers() {
  // One row per dialog; the functions live beside the dialogs' demo contents.
  static const std::vector<DialogRenderer> kRenderers = {
      {"calibration-target", RenderCalibrationTarget},
      {"calibration-status", RenderCalibrationStatus},
      {"videowall", RenderVideoWallDialog},
      {"progress", RenderProgressDialog},
      {"configuration", RenderConfigurationDialog},
      {"shortcut", RenderShortcutDialog},
      {"shortcut-calibration", RenderShortcutCalibrationDialog},
      {"message", RenderMessageDialog},
      {"protocol", RenderProtocolDialog},
      {"touchrects", RenderTouchRectsDialog},
  };
  return kRenderers;
}

const DialogRenderer* FindDialogRenderer(std::string_view name) {
  // The match is exact, case included.
  for (const DialogRenderer& r : DialogRenderers())
    if (r.name == name) return &r;
  return nullptr;
}

}  // namespace nuvix

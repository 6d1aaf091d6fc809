/*
 * Builds the progress dialog and the configuration editor with fixed contents and takes a picture
 * of each through a shared helper.
 */
#include "panel/app/render_files_dialogs.h"

#include <QPixmap>

#include <string>

#include "common/hardware_dev_config.h"
#include "panel/app/text_report.h"
#include "panel/core/firmware_update.h"
#include "panel/core/kcf_file.h"
#include "panel/ui/dlg_configuration.h"
#include "panel/ui/dlg_progress.h"

namespace nuvix {

namespace {

// Lays the dialog out off screen and takes its picture.
QImage Picture(QDialog& dialog) {
  // Has to be set before show(), so that the dialog is laid out as a shown one without a window
  // appearing.
  dialog.setAttribute(Qt::WA_DontShowOnScreen);
  dialog.adjustSize();
  dialog.show();
  const QImage image = dialog.grab().toImage();
  // Reads the widgets' sizes, so it must follow the layout.
  ReportWidgetTexts(dialog);
  dialog.hide();
  return image;
}

}  // namespace

QImage RenderProgressDialog() {
  CDlgProgress dialog;
  dialog.progress().SetText(ProgressText(kTextKspUpdating));
  dialog.progress().SetPercent(42, false);
  dialog.Poll();
  return Picture(dialog);
}

QImage RenderConfigurationDialog() {
  HardwareDevConfig record = MakeDefaultHardwareDevConfig();
  record.SetEditorName(u"OrvaneDozerI7");
  record.Date = 20261216;
  record.Time = 93000;
  std::string text;
  KcfToText(&record, text);
  CDlgConfiguration dialog(std::move(text));
  return Picture(dialog);
}

}  // namespace nuvix

#pragma once
// The screenshot modes' account of the texts they drew: with NUVIX_PANEL_TEXT_REPORT set,
// each text goes to stderr as one line
//   OrvaneDozerI7: text DX DY DW DH in BX BY BW BH size S: TEXT
// (the rectangle its lines cover, then its box and the font's pixel size), so a test can
// see that none leaves its box or is drawn too small to read.
class QWidget;

namespace nuvix {

// Installs the report when the environment asks for it; true when it did.
bool InstallTextReportFromEnvironment();

// Reports the texts of a dialog's labels and buttons: the room each needs against the room
// its widget has (nothing when no report is installed).
void ReportWidgetTexts(const QWidget& top);

}  // namespace nuvix

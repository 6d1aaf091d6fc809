#pragma once
// Every rectangle of the main window, computed from its client size W x H. The title-bar
// switches and the tabs are fixed; most of the rest follows the right and bottom edges.
#include <array>

#include "panel/ui/ui_rect.h"

namespace nuvix {

inline constexpr int kPanelClientWidth = 690;
inline constexpr int kPanelClientHeight = 470;
inline constexpr int kPageCount = 5;
inline constexpr int kDiagnosisSubPages = 4;

enum PanelPage : int {
  kPageGeneral = 0,
  kPageCalibration = 1,
  kPageAdvanced = 2,
  kPageDiagnosis = 3,
  kPageAbout = 4
};

// The seven title-bar switches, left to right.
enum TitleSwitch : int {
  kSwitchMaxPoints = 0,
  kSwitchDevice,
  kSwitchHid,
  kSwitchMouse,
  kSwitchTuio,
  kSwitchFlash,
  kSwitchPalm,
  kTitleSwitchCount
};

// The nine fine-tuning arrows of the Advanced page.
enum FineTuneArrow : int {
  kArrowLeftOut = 0,
  kArrowLeftIn,
  kArrowRightOut,
  kArrowRightIn,
  kArrowTopOut,
  kArrowTopIn,
  kArrowBottomOut,
  kArrowBottomIn,
  kArrowReset,
  kFineTuneArrowCount
};

struct MainLayout {
  int W = 0;
  int H = 0;
  // Frame.
  UiRect client, titleBar, bottomBar, tabColumn, pageArea, pageInnerArea, statusIcon, statusText;
  UiRect diagHeaderFrame, diagBodyFrame;
  // Frame widgets.
  int dropListX = 10, dropListY = 15;
  std::array<UiRect, kTitleSwitchCount> switches;
  std::array<UiRect, kPageCount> tabs;
  UiRect ok, cancel, apply;
  // Calibration page.
  UiRect identify, refresh, calibrate, shortcutIcons;
  // Advanced page.
  UiRect tuioAddress, tuioPort, flashPort, modifyProtocols, chooseTouchRect;
  std::array<UiRect, kFineTuneArrowCount> arrows;
  UiRect protocolsIcon, fineTuneIcon, fineTuneFrame;
  int separatorX0 = 120, separatorX1 = 650, separatorY = 180;
  // Diagnosis page.
  std::array<UiRect, kDiagnosisSubPages> subTabs;
  UiRect subTitleIcon, subTitleText;
  // Sub-page 0: firmware and configuration files.
  UiRect ktsPath, kspPath, configPath;
  UiRect ktsBrowse, ktsClear, kspBrowse, kspClear, firmwareUpdate, configBrowse, configClear;
  UiRect configExport, configModify, configUpdate;
  UiRect ktsLabel, kspLabel, configLabel;
  // Sub-page 1: exclusion wizard.
  UiRect exclusionStart, exclusionClear, exclusionInstruction, exclusionCanvas;
  // Sub-page 2: device diagnosis.
  UiRect openDeviceManager, openServices, recordStart, recordSaveAs, recordOpenLocation;
  UiRect diagText0, diagText1, diagText2;
  int recordLineX0 = 323, recordLineX1 = 0, recordLineY = 360;
  // Sub-page 3: device status.
  UiRect statusBox, statusLabel, copyToClipboard, restartDevice, factoryReset;
  // About page.
  UiRect logo, aboutText;
};

MainLayout LayoutMainWindow(int W, int H);

}  // namespace nuvix

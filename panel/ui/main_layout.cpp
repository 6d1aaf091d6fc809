/*
 * Computes the window's rectangles in one pass from the client size, as x, y, width and height in
 * client pixels. It keeps no state, so the same size gives the same layout. Nothing is clamped: W
 * has to exceed 395 and H 256 for all widths and heights to stay positive. The painting code
 * repeats some of these positions as plain numbers, so moving a tab here means changing the tab
 * indicator too.
 */
#include "panel/ui/main_layout.h"

#include <cstddef>

namespace nuvix {

MainLayout LayoutMainWindow(int W, int H) {
  MainLayout l;
  l.W = W;
  l.H = H;
  l.client = {0, 0, W, H};
  l.titleBar = {0, 0, W, 60};
  l.bottomBar = {0, H - 40, W, 40};
  l.tabColumn = {0, 60, 80, H - 100};
  l.pageArea = {80, 60, W - 80, H - 100};
  l.pageInnerArea = {88, 68, W - 100, H - 116};
  l.statusIcon = {27, H - 32, 24, 24};
  l.statusText = {56, H - 30, W - 326, 20};
  l.diagHeaderFrame = {308, 68, W - 320, 40};
  l.diagBodyFrame = {308, 108, W - 320, H - 156};

  for (int i = 0; i < kTitleSwitchCount; ++i) l.switches[static_cast<size_t>(i)] = {290 + 55 * i, 10, 50, 50};
  // The 70-pixel step has to match the indicator's 62 + 70 * i in main_window.cpp, which frames
  // each tab from 2 pixels above its top.
  for (int i = 0; i < kPageCount; ++i) l.tabs[static_cast<size_t>(i)] = {9, 64 + 70 * i, 70, 60};
  l.ok = {W - 270, H - 33, 80, 26};
  l.cancel = {W - 180, H - 33, 80, 26};
  l.apply = {W - 90, H - 33, 80, 26};

  l.identify = {W - 242, H - 132, 70, 27};
  l.refresh = {W - 167, H - 132, 70, 27};
  l.calibrate = {W - 92, H - 132, 70, 27};
  l.shortcutIcons = {W - 242, H - 100, 220, 27};

  l.tuioAddress = {398, 86, 100, 28};
  l.tuioPort = {504, 86, 50, 28};
  l.flashPort = {398, 124, 156, 28};
  l.modifyProtocols = {560, 86, 80, 66};
  l.chooseTouchRect = {160, 299, 160, 32};
  const int x0 = 400, x1 = 650, y0 = 230, y1 = 400;
  const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  // An Out arrow lies outside its edge of the frame and an In arrow inside it. For the left edge
  // at 400, Out covers 379 to 399 and In starts at 402.
  l.arrows[kArrowLeftOut] = {x0 - 21, cy - 10, 20, 20};
  l.arrows[kArrowLeftIn] = {x0 + 2, cy - 10, 20, 20};
  l.arrows[kArrowRightOut] = {x1 + 2, cy - 10, 20, 20};
  l.arrows[kArrowRightIn] = {x1 - 21, cy - 10, 20, 20};
  l.arrows[kArrowTopOut] = {cx - 10, y0 - 21, 20, 20};
  l.arrows[kArrowTopIn] = {cx - 10, y0 + 2, 20, 20};
  l.arrows[kArrowBottomOut] = {cx - 10, y1 + 2, 20, 20};
  l.arrows[kArrowBottomIn] = {cx - 10, y1 - 21, 20, 20};
  l.arrows[kArrowReset] = {cx - 20, cy - 20, 40, 40};
  l.protocolsIcon = {120, 80, 40, 40};
  l.fineTuneIcon = {120, 200, 40, 40};
  l.fineTuneFrame = {x0, y0, x1 - x0, y1 - y0};

  for (int k = 0; k < kDiagnosisSubPages; ++k) l.subTabs[static_cast<size_t>(k)] = {88, 68 + 60 * k, 210, 50};
  l.subTitleIcon = {309, 69, 38, 38};
  l.subTitleText = {352, 69, W - 364, 38};

  l.ktsPath = {323, 147, W - 395, 28};
  l.kspPath = {323, 200, W - 395, 28};
  l.configPath = {323, 309, W - 395, 28};
  // At W = 690 the path box ends at 618, Browse runs from 620 to 645 and Clear starts at 647, so
  // the three stay 2 pixels apart.
  l.ktsBrowse = {W - 70, 149, 25, 24};
  l.ktsClear = {W - 43, 149, 25, 24};
  l.kspBrowse = {W - 70, 202, 25, 24};
  l.kspClear = {W - 43, 202, 25, 24};
  l.firmwareUpdate = {W - 152, 231, 80, 24};
  l.configBrowse = {W - 70, 311, 25, 24};
  l.configClear = {W - 43, 311, 25, 24};
  l.configExport = {W - 318, 340, 80, 24};
  l.configModify = {W - 235, 340, 80, 24};
  l.configUpdate = {W - 152, 340, 80, 24};
  l.ktsLabel = {323, 123, 100, 24};
  l.kspLabel = {323, 180, 100, 20};
  l.configLabel = {323, 285, 100, 24};

  // Centres the pair, 180 pixels wide with its gap, in the body frame. At W = 690 it runs from 403
  // to 583, 95 pixels from either side of the frame.
  l.exclusionStart = {(W - 500) / 2 + 308, H - 88, 80, 24};
  l.exclusionClear = {(W - 500) / 2 + 408, H - 88, 80, 24};
  l.exclusionInstruction = {313, 113, W - 330, 45};
  l.exclusionCanvas = {313, 163, W - 330, H - 256};

  l.openDeviceManager = {323, 147, 140, 24};
  l.openServices = {468, 147, 140, 24};
  l.recordStart = {W - 322, 370, 70, 24};
  l.recordSaveAs = {W - 247, 370, 110, 24};
  l.recordOpenLocation = {W - 132, 370, 110, 24};
  l.diagText0 = {323, 118, W - 340, 24};
  l.diagText1 = {323, 221, W - 340, 24};
  l.diagText2 = {323, 250, W - 340, 100};
  l.recordLineX1 = W - 22;

  l.statusBox = {318, 137, W - 340, H - 224};
  l.statusLabel = {318, 113, W - 340, 24};
  // Three equal buttons with 5-pixel gaps share the status box's width. At W = 690 each is 113
  // wide and the last ends at 667, one pixel short of the box because the division rounds down.
  const int b = (W - 350) / 3;
  l.copyToClipboard = {318, H - 82, b, 24};
  l.restartDevice = {318 + (b + 5), H - 82, b, 24};
  l.factoryReset = {318 + 2 * (b + 5), H - 82, b, 24};

  l.logo = {104, 78, 250, 35};
  l.aboutText = {104, 123, W - 130, H - 234};
  return l;
}

}  // namespace nuvix

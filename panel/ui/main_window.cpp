/*
 * Runs the panel window: it builds the widgets, paints them into off-screen images and routes
 * mouse, timer and widget messages to the pages. BuildUi comes before any page can be shown.
 * Painting starts from a base image copied into compose; pages and widgets draw on that, and
 * copies saved on the way let the dots, the drop list and the tab indicator be erased without a
 * full repaint. The button and box lists hold plain pointers to widgets owned by widgets_ and the
 * pages, so lists and owners have to be cleared together.
 */
#include "panel/ui/main_window.h"

#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

#include "panel/ui/calibration_window.h"
#include "panel/ui/dlg_shortcut_cali.h"
#include "panel/ui/dlg_touchrect_list.h"
#include "panel/ui/screen_mark.h"

#include <algorithm>

namespace nuvix {

namespace {

// Caption ids of the widgets.
constexpr uint32_t kTextOk = 140, kTextCancel = 141, kTextApply = 142;
// Indexed by PanelPage, like the image rows below, so a new page needs an entry at the same place
// in both tables.
constexpr std::array<uint32_t, kPageCount> kTabText = {144, 148, 143, 145, 146};
// Tab images: normal, hover, pressed, disabled.
constexpr std::array<std::array<int, 4>, kPageCount> kTabImages = {{
    {177, 176, 176, 175},
    {160, 159, 159, 158},
    {155, 229, 229, 228},
    {165, 164, 164, 163},
    {227, 226, 226, 225},
}};
// Switch images: on normal, hover, pressed; off normal, hover, pressed; disabled.
constexpr std::array<std::array<int, 7>, kTitleSwitchCount> kSwitchImages = {{
    {434, 436, 435, 431, 433, 432, 431},
    {258, 257, 441, 256, 439, 438, 256},
    {181, 183, 182, 178, 180, 179, 178},
    {237, 269, 238, 233, 236, 235, 233},
    {262, 264, 263, 259, 261, 260, 259},
    {172, 174, 173, 169, 171, 170, 169},
    {252, 254, 253, 249, 251, 250, 249},
}};
constexpr std::array<int, 3> kStatusIconIds = {230, 286, 166};

// Maximum font sizes of the button groups.
constexpr int kTabFontMax = 13;
constexpr int kBottomFontMax = 16;

// Opens a smoothed painter for the length of a scope. Callers close that scope before they paint
// on the same image again, because Qt allows one active painter per image.
struct Painter {
  explicit Painter(QImage& image) : p(&image) { SetSmoothing(p, Smoothing::HighQuality); }
  QPainter p;
};

}  // namespace

// The Qt timers and display source go in through the same setters a caller uses to replace them,
// so their callbacks are connected in one place. The hooks capture this and are valid only while
// the window lives.
PanelMainWindow::PanelMainWindow(std::unique_ptr<TextMeasurer> measurer) : measurer_(std::move(measurer)) {
  if (!measurer_) measurer_ = std::make_unique<QtTextMeasurer>();
  SetTimers(std::make_unique<QtPanelTimers>());
  SetDisplaySource(std::make_unique<QtDisplaySource>());
  hooks_.finishRecord = [this](uint32_t) { diagnosis_.FinishDiagnosisRecord(); };
  hooks_.stopExclusion = [this] { diagnosis_.StopExclusionWizard(); };
}

// The timers must not be null: the handler is set at once, and PaintPage queries them without a
// test.
void PanelMainWindow::SetTimers(std::unique_ptr<PanelTimers> timers) {
  timers_ = std::move(timers);
  timers_->SetHandler([this](int id) { OnTimer(id); });
}

// A null source is accepted. Before BuildUi has run there is nothing to refresh, as BuildUi
// enumerates the displays itself.
void PanelMainWindow::SetDisplaySource(std::unique_ptr<IDisplaySource> source) {
  displaySource_ = std::move(source);
  if (displaySource_) displaySource_->Watch([this] { OnDisplayChange(); });
  if (built_) calibration_.RefreshDisplays();
}

void PanelMainWindow::SetSdkClient(SdkClient* client) {
  client_ = client;
  deviceModel_.SetClient(client);
}

PanelMainWindow::~PanelMainWindow() {
  StopSdkEvents();
  // The source's callback captures this, so it is taken away before the widgets go.
  if (displaySource_) displaySource_->Watch(nullptr);
  mouse_.ReleaseHeldButton();
  DestroyWidgets();
}

void WindowWidgets::Reset() {
  deviceList.reset();
  for (auto& s : switches) s.reset();
  for (auto& t : tabs) t.reset();
  for (auto* b : {&ok, &cancel, &apply}) b->reset();
}

// Empties the lists of plain pointers first and the owners after them, so no list is left holding
// a destroyed widget. With built_ false, ShowPage and SlideToPage do nothing until the next
// BuildUi. It also runs at the start of the first build, when all of this is still empty.
void PanelMainWindow::DestroyWidgets() {
  buttons_.clear();
  boxes_.clear();
  for (auto& v : pageButtons_) v.clear();
  for (auto& v : pageBoxes_) v.clear();
  for (auto& v : subPageButtons_) v.clear();
  for (auto& v : subPageBoxes_) v.clear();
  diagnosisButtons_.clear();
  built_ = false;
  widgets_.Reset();
  calibration_.DestroyWidgets();
  diagnosis_.DestroyWidgets();
  advanced_.DestroyWidgets();
}

// Can be called again for a new size; the window then starts over on the General page. The order
// matters: the layout sizes the surfaces, the background selects the base that repaints need, and
// the widgets must exist before their visibility is set.
void PanelMainWindow::BuildUi(int W, int H) {
  DestroyWidgets();
  layout_ = LayoutMainWindow(W, H);
  CreateSurfaces();
  DrawBackground();
  CreateWidgets();
  CreateTextBoxes();
  LoadStatusIcons();
  CreateDropList();
  built_ = true;
  ComputePreviewGeometry();
  EnumerateDisplays();
  calibration_.ComputeDisplayMapGeometry();

  // Only the General page's widgets (none yet) are shown at first.
  for (int page = 0; page < kPageCount; ++page) SetPageWidgetsVisible(page, false);
  for (int sub = 0; sub < kDiagnosisSubPages; ++sub) SetSubPageWidgetsVisible(sub, false);
  SetPageWidgetsVisible(kPageGeneral, true);
  currentPage_ = targetPage_ = kPageGeneral;
  indicatorY_ = 62;
  PaintPage(kPageGeneral);
}

void PanelMainWindow::CreateSurfaces() {
  const QSize size(layout_.W, layout_.H);
  for (QImage* s :
       {&surfaces_.baseOffline, &surfaces_.baseOnline, &surfaces_.compose, &surfaces_.previewBackground,
        &surfaces_.indicatorBackground, &surfaces_.pageSnapshot, &surfaces_.diagnosisBase}) {
    *s = QImage(size, QImage::Format_ARGB32_Premultiplied);
    // Qt leaves the pixels of a new image uninitialised, so each surface is cleared before
    // anything is blended onto it.
    s->fill(Qt::transparent);
  }
  // While this is null the repaint methods return early; DrawBackground sets it again through
  // SelectBaseSurface.
  surfaces_.baseInUse = nullptr;
}

void PanelMainWindow::DrawBackground() {
  const MainLayout& l = layout_;
  // The two bases differ only in the colour of the bottom bar. With both drawn in advance, a
  // change of connection state costs a copy instead of a redraw.
  for (QImage* base : {&surfaces_.baseOnline, &surfaces_.baseOffline}) {
    QPainter p(base);
    QLinearGradient gradient(0, 0, 0, l.titleBar.Bottom());
    gradient.setColorAt(0, Argb(kTitleTopColour));
    gradient.setColorAt(1, Argb(kTitleBottomColour));
    p.fillRect(QRect(l.titleBar.x, l.titleBar.y, l.titleBar.w, l.titleBar.h), gradient);
    FillRect(p, l.bottomBar, base == &surfaces_.baseOnline ? kBottomBarOnline : kBottomBarOffline);
    FillRect(p, l.tabColumn, kTabColumnColour);
    FillRect(p, l.pageArea, kPageAreaColour);
    StrokeLine(p, 0, l.H - 1, l.W - 1, l.H - 1, 0xFF000000);
    StrokeLine(p, 0, 0, l.W - 1, 0, 0xFF000000);
    StrokeLine(p, 0, 0, 0, l.H - 1, 0xFF000000);
    StrokeLine(p, l.W - 1, 0, l.W - 1, l.H - 1, 0xFF000000);
  }
  {
    // Only the page area is filled here and the rest stays transparent, so this image can serve as
    // background just for rectangles inside that area.
    QPainter p(&surfaces_.diagnosisBase);
    FillRect(p, l.pageArea, kPageAreaColour);
    UiRect frames;
    // The outer outline goes round header and body together, and the header's own outline then
    // adds the line between them. At H = 470 the union is 40 + 314 = 354 high.
    UnionRect(&frames, l.diagHeaderFrame, l.diagBodyFrame);
    StrokeRect(p, frames, kFrameOutlineColour);
    StrokeRect(p, l.diagHeaderFrame, kFrameOutlineColour);
  }
  SelectBaseSurface(false);
}

// Afterwards compose holds the bare base without page or widgets, so the page has to be painted
// again. Compose and the indicator background are copies, which keeps the base itself unpainted.
void PanelMainWindow::SelectBaseSurface(bool online) {
  QImage* base = online ? &surfaces_.baseOnline : &surfaces_.baseOffline;
  surfaces_.compose = base->copy();
  surfaces_.indicatorBackground = base->copy();
  surfaces_.baseInUse = base;
}

// Returns what lies under a button. Membership in diagnosisButtons_ decides, because the diagnosis
// page has frame outlines that the plain base lacks. baseInUse must be set, which RepaintButton
// checks first.
const QImage& PanelMainWindow::ButtonBackground(const CPngButton& button) const {
  if (diagnosisButtons_.count(&button)) return surfaces_.diagnosisBase;
  return *surfaces_.baseInUse;
}

void PanelMainWindow::PresentLayeredWindow() {
  ++presents_;
  // QWidget::update() only schedules a paint, so several presents within one event end in a single
  // repaint of the view.
  if (view_) view_->update();
}

void PanelMainWindow::RepaintButton(const CPngButton& button) {
  if (!surfaces_.baseInUse) return;
  if (button.visible) CopyImageRect(surfaces_.compose, ButtonBackground(button), button.rect);
  {
    Painter painter(surfaces_.compose);
    PanelGraphics g{&painter.p, measurer_.get()};
    button.Draw(g);
  }
  PresentLayeredWindow();
  // DrawTabIndicatorAt erases with this image. Without the copy, the next move of the indicator
  // would bring back a tab's earlier look.
  CopyImageRect(surfaces_.indicatorBackground, surfaces_.compose, button.rect);
}

// The touch dots are drawn into the same image and may cover an open list, so the dot tick calls
// this to put the list back on top.
void PanelMainWindow::RepaintOpenDeviceList() {
  CPngDropList* list = widgets_.deviceList.get();
  if (list && list->state() == kDropListOpen) RepaintDropList(*list);
}

void PanelMainWindow::RepaintDropList(const CPngDropList& list) {
  if (!surfaces_.baseInUse) return;
  // The area the list covered last time is restored before it is drawn again, so a list that has
  // shrunk leaves nothing behind. The title bar part comes from the bare base, because the
  // snapshot taken on opening already shows the closed list there. The page and tab column parts
  // come from that snapshot.
  const UiRect old = list.previousOuterRect();
  UiRect part;
  if (IntersectRect(&part, old, layout_.titleBar))
    CopyImageRect(surfaces_.compose, *surfaces_.baseInUse, part);
  if (IntersectRect(&part, old, layout_.pageArea))
    CopyImageRect(surfaces_.compose, surfaces_.pageSnapshot, part);
  if (IntersectRect(&part, old, layout_.tabColumn))
    CopyImageRect(surfaces_.compose, surfaces_.pageSnapshot, part);
  {
    Painter painter(surfaces_.compose);
    PanelGraphics g{&painter.p, measurer_.get()};
    list.Draw(g);
  }
  PresentLayeredWindow();
}

void PanelMainWindow::RepaintTextBox(CPngTextBox& box) {
  if (!box.visible || !surfaces_.baseInUse) return;
  CopyImageRect(surfaces_.compose, surfaces_.diagnosisBase, box.rect());
  {
    Painter painter(surfaces_.compose);
    PanelGraphics g{&painter.p, measurer_.get()};
    box.Draw(g);
  }
  PresentLayeredWindow();
}

// Repaints a page from the background up: page content, then its widgets, then whatever lies over
// the widgets. The copies taken between these steps depend on their place in the order, as each
// has to hold some layers and lack others. An index out of range, or a call before the surfaces
// exist, does nothing.
void PanelMainWindow::PaintPage(int page) {
  if (!surfaces_.baseInUse || page < 0 || page >= kPageCount) return;
  const QImage& background = page == kPageDiagnosis ? surfaces_.diagnosisBase : *surfaces_.baseInUse;
  CopyImageRect(surfaces_.compose, background, layout_.pageArea);
  if (page == kPageDiagnosis && currentSubPage_ == 3) {
    // The status box and its buttons change state here; they draw themselves.
    diagnosis_.PaintDeviceStatus();
  }
  {
    Painter painter(surfaces_.compose);
    switch (page) {
      case kPageGeneral:
        general_.Paint(painter.p);
        break;
      case kPageCalibration:
        calibration_.Paint(painter.p);
        break;
      case kPageAdvanced:
        advanced_.Paint(painter.p);
        break;
      case kPageDiagnosis:
        diagnosis_.Paint(painter.p);
        break;
      default:
        about_.Paint(painter.p);
        break;
    }
  }
  // Taken while compose shows the grid but no dots yet; each dot tick erases with this copy.
  if (page == kPageGeneral)
    CopyImageRect(surfaces_.previewBackground, surfaces_.compose, previewGeometry_.preview);
  for (CPngButton* b : pageButtons_[static_cast<size_t>(page)])
    if (b->visible) RepaintButton(*b);
  // RepaintTextBox tests visibility itself, so the loops over boxes need no check like the one for
  // buttons.
  for (CPngTextBox* box : pageBoxes_[static_cast<size_t>(page)]) RepaintTextBox(*box);
  if (page == kPageDiagnosis) {
    for (CPngButton* b : subPageButtons_[static_cast<size_t>(currentSubPage_)])
      if (b->visible) RepaintButton(*b);
    for (CPngTextBox* box : subPageBoxes_[static_cast<size_t>(currentSubPage_)]) RepaintTextBox(*box);
    diagnosis_.PaintOverWidgets();
  }
  if (page == kPageAdvanced) advanced_.PaintOverWidgets();
  // Has to come before the indicator is drawn, or erasing with this image would put the old
  // indicator back.
  CopyImageRect(surfaces_.indicatorBackground, surfaces_.compose, layout_.pageArea);
  // During a slide the ticks own the indicator. Drawing it here would set indicatorY_ to the
  // page's final position and make it jump.
  if (!timers_->IsRunning(kTimerTabSlide)) DrawTabIndicator(page);
  // Taken after the indicator, so that closing a drop list over the page brings the indicator's
  // lines back too.
  CopyImageRect(surfaces_.pageSnapshot, surfaces_.compose, layout_.pageArea);
  PresentLayeredWindow();
}

void PanelMainWindow::DrawTabIndicator(int tabIndex) {
  // Tab 2 gives 62 + 140 = 202, two pixels above the tab's own top at 204.
  indicatorY_ = 62 + 70 * tabIndex;
  DrawTabIndicatorAt(indicatorY_);
}

void PanelMainWindow::DrawTabIndicatorAt(int y0) {
  const MainLayout& l = layout_;
  // The strip reaches 3 pixels beyond the column because the vertical line at x = 80 already lies
  // in the page area.
  CopyImageRect(surfaces_.compose, surfaces_.indicatorBackground,
                UiRect{l.tabColumn.x, l.tabColumn.y, l.tabColumn.w + 3, l.tabColumn.h});
  {
    Painter painter(surfaces_.compose);
    QPainter& p = painter.p;
    p.setPen(QPen(Argb(kIndicatorColour), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    // The half pixel puts a 1-pixel line on pixel centres, so smoothing does not spread it over
    // two rows or columns.
    auto pt = [](int x, int y) { return QPointF(x + 0.5, y + 0.5); };
    const QPointF page[] = {pt(80, 62), pt(l.W - 4, 62), pt(l.W - 4, l.H - 42), pt(80, l.H - 42)};
    p.drawPolyline(page, 4);
    // The page's left edge is drawn in two pieces, above and below the tab. The gap from y0 to y0
    // + 70 joins tab and page into one outline.
    p.drawLine(pt(80, 62), pt(80, y0));
    const QPointF tab[] = {pt(80, y0), pt(7, y0), pt(7, y0 + 70), pt(80, y0 + 70)};
    p.drawPolyline(tab, 4);
    p.drawLine(pt(80, y0 + 70), pt(80, l.H - 42));
  }
  PresentLayeredWindow();
}

// Registers a button without taking ownership. A page of -1 marks a frame widget: it enters no
// page list, so changing pages never hides it. The mouse handlers visit the buttons in the order
// they were kept.
void PanelMainWindow::KeepButton(CPngButton* b, int page, int subPage) {
  buttons_.push_back(b);
  // A sub-page's widgets belong to the sub-page alone; the page shows the current one.
  if (subPage >= 0)
    subPageButtons_[static_cast<size_t>(subPage)].push_back(b);
  else if (page >= 0)
    pageButtons_[static_cast<size_t>(page)].push_back(b);
  // Tests page and not subPage, so a sub-page's button gets the diagnosis background only if its
  // page is passed as well.
  if (page == kPageDiagnosis) diagnosisButtons_.insert(b);
}

// Boxes start hidden until their page is shown. There is no list for frame boxes, so page or
// subPage must be 0 or more.
void PanelMainWindow::KeepTextBox(CPngTextBox* box, int page, int subPage) {
  box->visible = false;
  boxes_.push_back(box);
  if (subPage >= 0)
    subPageBoxes_[static_cast<size_t>(subPage)].push_back(box);
  else
    pageBoxes_[static_cast<size_t>(page)].push_back(box);
}

void PanelMainWindow::CreateWidgets() {
  const MainLayout& l = layout_;
  WindowWidgets& w = widgets_;
  auto keep = [this](CPngButton* b, int page, int subPage = -1) { KeepButton(b, page, subPage); };
  auto text = [this](const UiRect& r, uint32_t id, int maxSize) {
    return std::make_unique<CPngButton>(this, r, id, maxSize);
  };

  // Tabs.
  std::vector<CPngButton*> tabs;
  for (size_t i = 0; i < kPageCount; ++i) {
    const auto& im = kTabImages[i];
    w.tabs[i] = std::make_unique<CPngButton>(this, l.tabs[i], im[0], im[1], im[2], im[3], kTabText[i],
                                             kTabFontMax, kImageTopTextBottom, false, false);
    keep(w.tabs[i].get(), -1);
    tabs.push_back(w.tabs[i].get());
  }
  ApplyGroupFontSize(tabs, kTabFontMax);
  for (int i : {kPageGeneral, kPageDiagnosis, kPageAbout}) w.tabs[static_cast<size_t>(i)]->Enable();
  for (int i : {kPageCalibration, kPageAdvanced}) w.tabs[static_cast<size_t>(i)]->Disable();

  // Bottom bar: black text on the light bar.
  w.ok = text(l.ok, kTextOk, kBottomFontMax);
  w.cancel = text(l.cancel, kTextCancel, kBottomFontMax);
  w.apply = text(l.apply, kTextApply, kBottomFontMax);
  std::vector<CPngButton*> bottom = {w.ok.get(), w.cancel.get(), w.apply.get()};
  for (CPngButton* b : bottom) {
    keep(b, -1);
    b->textColourEnabled = b->textColour = 0xFE000000;
    b->borderNormal = b->borderDisabled = 0xFEFFFFFF;
    b->borderHover = 0xFEC8C8C8;
    b->borderPressed = 0xFE969696;
  }
  ApplyGroupFontSize(bottom, kBottomFontMax);
  w.ok->Enable();
  w.cancel->Enable();
  w.apply->Disable();

  // Title-bar switches: off and disabled until a device is chosen.
  for (size_t i = 0; i < kTitleSwitchCount; ++i) {
    const auto& im = kSwitchImages[i];
    // The table lists the on images and then the off ones, while the constructor takes them in
    // pairs by state. Row 0 is therefore passed as 434, 431, 436, 433, 435, 432, 431.
    w.switches[i] = std::make_unique<CPngSwitchButton>(this, l.switches[i], im[0], im[3], im[1], im[4], im[2],
                                                       im[5], im[6]);
    keep(w.switches[i].get(), -1);
    w.switches[i]->Disable();
  }

  advanced_.CreateButtons();

  diagnosis_.CreateButtons();
  calibration_.CreateButtons();
}

void PanelMainWindow::CreateTextBoxes() {
  advanced_.LoadImages();
  about_.LoadImages();
  advanced_.CreateTextBoxes();
  diagnosis_.CreateTextBoxes();
  // The device diagnosis sub-page comes up first. Since this runs in each BuildUi, a rebuild
  // forgets the sub-page chosen before.
  currentSubPage_ = 2;
}

void PanelMainWindow::LoadStatusIcons() {
  for (size_t i = 0; i < statusIcons_.size(); ++i) LoadPngResource(kStatusIconIds[i], &statusIcons_[i]);
}

void PanelMainWindow::CreateDropList() {
  // The list is not in buttons_; the press and release handlers offer it the click before any
  // button.
  widgets_.deviceList = std::make_unique<CPngDropList>(this, layout_.dropListX, layout_.dropListY);
}

// Changes flags only, so the caller has to paint afterwards. For the diagnosis page all sub-pages
// are hidden before the current one is shown, which leaves at most one visible.
void PanelMainWindow::SetPageWidgetsVisible(int page, bool visible) {
  for (CPngButton* b : pageButtons_[static_cast<size_t>(page)]) b->visible = visible;
  for (CPngTextBox* box : pageBoxes_[static_cast<size_t>(page)]) box->visible = visible;
  if (page == kPageDiagnosis) {
    for (int sub = 0; sub < kDiagnosisSubPages; ++sub) SetSubPageWidgetsVisible(sub, false);
    if (visible) SetSubPageWidgetsVisible(currentSubPage_, true);
  }
}

void PanelMainWindow::SetSubPageWidgetsVisible(int subPage, bool visible) {
  for (CPngButton* b : subPageButtons_[static_cast<size_t>(subPage)]) b->visible = visible;
  for (CPngTextBox* box : subPageBoxes_[static_cast<size_t>(subPage)]) box->visible = visible;
}

void PanelMainWindow::ShowPage(int page, int subPage) {
  if (!built_ || page < 0 || page >= kPageCount) return;
  // The default or an invalid sub-page keeps the current one.
  if (subPage >= 0 && subPage < kDiagnosisSubPages) currentSubPage_ = subPage;
  for (int p = 0; p < kPageCount; ++p) SetPageWidgetsVisible(p, false);
  SetPageWidgetsVisible(page, true);
  // Leaving the General page stops the frame rate timer, since its tick draws into compose
  // whatever page is shown. Coming back starts it again if the rate is switched on.
  if (page != kPageGeneral)
    timers_->Stop(kTimerFps);
  else if (general_.showFps())
    timers_->Start(kTimerFps, 33);
  // Setting the target as well makes a slide still under way end on this page instead of its old
  // goal.
  currentPage_ = targetPage_ = page;
  PaintPage(page);
}

void PanelMainWindow::SelectDiagnosisSubPage(int subPage) {
  if (subPage < 0 || subPage >= kDiagnosisSubPages || subPage == currentSubPage_) return;
  if (diagnosis_.widgets().statusBox) diagnosis_.widgets().statusBox->Clear();
  // While another page is shown only the index changes; the widgets stay hidden until ShowPage
  // reaches the diagnosis page.
  const bool shown = currentPage_ == kPageDiagnosis;
  SetSubPageWidgetsVisible(currentSubPage_, false);
  if (shown) SetSubPageWidgetsVisible(subPage, true);
  currentSubPage_ = subPage;
  if (shown) PaintPage(kPageDiagnosis);
}

// Moves the indicator first and changes the page when it arrives, so currentPage_ keeps its old
// value during the slide. A second call on the way just sets a new target.
void PanelMainWindow::SlideToPage(int page) {
  if (!built_ || page < 0 || page >= kPageCount) return;
  targetPage_ = page;
  timers_->Start(kTimerTabSlide, kTabSlidePeriodMs);
}

void PanelMainWindow::OnSlideTick() {
  const int target = 62 + 70 * targetPage_;
  const int distance = target - indicatorY_;
  // From tab 0 to tab 3 the distance is 210: ten ticks of 20 leave 10, and the eleventh lands
  // here. The timer stops before ShowPage because PaintPage draws the indicator only when no slide
  // is running.
  if (distance > -20 && distance < 20) {
    timers_->Stop(kTimerTabSlide);
    indicatorY_ = target;
    ShowPage(targetPage_);
    return;
  }
  // At least 20 pixels remain at this point, so a step cannot overshoot the target.
  indicatorY_ += distance > 0 ? 20 : -20;
  DrawTabIndicatorAt(indicatorY_);
}

// Repeating timers run on until their own handler stops them; the identify and service wait timers
// act as one-shots by stopping themselves here.
void PanelMainWindow::OnTimer(int id) {
  switch (id) {
    case kTimerTouchDots:
      OnTouchDotTick();
      break;
    case kTimerTabSlide:
      OnSlideTick();
      break;
    case kTimerStatus:
      ShowStatus(kStatusClear, 0, false);
      break;
    case kTimerFps:
      general_.DrawFpsOverlay(surfaces_.compose);
      break;
    case kTimerIdentify:
      timers_->Stop(id);
      calibration_.HideMark();
      break;
    case kTimerRecord:
      diagnosis_.OnRecordTick();
      break;
    case kTimerServiceWait:
      // Stopped before the queued actions run, so that a wait started by one of them is not
      // cancelled.
      timers_->Stop(id);
      if (hooks_.runQueuedActions) hooks_.runQueuedActions();
      if (currentPage_ != kPageDiagnosis) SlideToPage(kPageDiagnosis);
      break;
    default:
      // A timer nobody handles is stopped, or it would go on firing for nothing.
      timers_->Stop(id);
      break;
  }
}

// The way back from the widgets and dialogs to the window. For most messages wParam is the
// sender's or item's address, which must stay valid for the call; a null address is ignored by the
// redraw messages. The result is 0 in every case.
intptr_t PanelMainWindow::SendWidgetMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_WIDGET_REDRAW:
      if (wParam) RepaintButton(*reinterpret_cast<const CPngButton*>(wParam));
      return 0;
    case WM_TEXTBOX_REDRAW:
      if (wParam) RepaintTextBox(*reinterpret_cast<CPngTextBox*>(wParam));
      return 0;
    case WM_DROPLIST_REDRAW: {
      if (!wParam) return 0;
      const auto& list = *reinterpret_cast<const CPngDropList*>(wParam);
      // On the step from closed to open, compose does not show the open list yet. Copying it now
      // keeps the page and tab column that RepaintDropList later puts back.
      if (lParam == kDropListOpen && list.previousState() == kDropListClosed)
        surfaces_.pageSnapshot = surfaces_.compose.copy();
      RepaintDropList(list);
      return 0;
    }
    case WM_DROPLIST_SELECT:
      OnDeviceSelected(reinterpret_cast<DropListItem*>(wParam));
      return 0;
    case WM_DEVICE_MODEL_CHANGED:
      OnDeviceModelChanged();
      return 0;
    case WM_WIDGET_CLICK:
      OnWidgetClick(wParam);
      return 0;
    case WM_SHORTCUT_CALI_START:
      calibration_.OnShortcutCaliStart(reinterpret_cast<CDlgShortcutCali*>(wParam));
      return 0;
    case WM_SHORTCUT_CALI_STOP:
      calibration_.OnShortcutCaliStop();
      return 0;
    case WM_SHORTCUT_CALI_RESTORE:
      calibration_.OnShortcutCaliRestore();
      return 0;
    default:
      return 0;
  }
}

// Finds the clicked widget by comparing addresses; the number itself is never dereferenced here,
// and a widget that does not exist matches nothing. Tabs come first, then sub-tabs, switches and
// settings, then the pages, and the first to accept the click ends the search.
void PanelMainWindow::OnWidgetClick(uintptr_t widget) {
  auto is = [widget](const auto& w) { return w && reinterpret_cast<uintptr_t>(w.get()) == widget; };
  for (size_t i = 0; i < kPageCount; ++i) {
    if (is(widgets_.tabs[i])) {
      if (static_cast<int>(i) != currentPage_) SlideToPage(static_cast<int>(i));
      return;
    }
  }
  for (size_t k = 0; k < kDiagnosisSubPages; ++k) {
    if (is(diagnosis_.widgets().subTabs[k])) {
      SelectDiagnosisSubPage(static_cast<int>(k));
      return;
    }
  }
  if (OnSwitchCommand(widget) || OnSettingsCommand(widget)) return;
  for (MainWindowPage* page : std::initializer_list<MainWindowPage*>{&calibration_, &advanced_, &diagnosis_})
    if (page->OnCommand(widget)) return;
}

void PanelMainWindow::OnMouseMove(int x, int y) {
  UpdateTooltip(x, y);
  // The copy keeps this loop valid if a button's handler changes buttons_, as in the other mouse
  // handlers. It does not keep the widgets alive.
  const std::vector<CPngButton*> buttons = buttons_;
  for (CPngButton* b : buttons) b->OnMouseMove(x, y);
}

// The texts of the device area's controls, in TitleSwitch order; each is read when it is
// shown, so a change of language needs nothing more.
void PanelMainWindow::UpdateTooltip(int x, int y) {
  static constexpr std::array<uint32_t, kTitleSwitchCount> kTexts = {328, 329, 330, 331, 332, 333, 334};
  int control = -1;
  for (int i = 0; i < kTitleSwitchCount && control < 0; ++i) {
    const auto& sw = widgets_.switches[static_cast<size_t>(i)];
    // Only the rectangle counts, so a disabled switch shows its text as well.
    if (sw && PointInRect(sw->rect, x, y)) control = i;
  }
  // The callback runs only when the pointer enters another control or leaves them all; leaving
  // sends an empty text.
  if (control == tooltipControl_) return;
  tooltipControl_ = control;
  tooltipText_ = control < 0 ? std::u16string() : LoadLangText(kTexts[static_cast<size_t>(control)]);
  if (showTooltip_) showTooltip_(tooltipText_);
}

void PanelMainWindow::OnMouseLeave() {
  dragging_ = false;
  const std::vector<CPngButton*> buttons = buttons_;
  for (CPngButton* b : buttons) b->OnMouseLeave();
}

// Every button sees every press and release (a button pressed and left must return to
// Normal); the drop list, drawn over the rest, takes a click first.
void PanelMainWindow::OnLButtonDown(int x, int y, QPoint screen) {
  if (widgets_.deviceList && widgets_.deviceList->OnLButtonDown(x, y)) return;
  const std::vector<CPngButton*> buttons = buttons_;
  bool taken = false;
  for (CPngButton* b : buttons) {
    // Read before the button handles the press, since the handler may change its visibility.
    const bool hit = b->visible && PointInRect(b->rect, x, y);
    b->OnLButtonDown(x, y);
    taken = taken || hit;
  }
  // Boxes are not told of the press; they react on release. Here they only keep the press from
  // starting a drag.
  for (CPngTextBox* box : boxes_) taken = taken || (box->visible && PointInRect(box->rect(), x, y));
  if (currentPage_ == kPageCalibration && PointInRect(calibration_.displayMap(), x, y)) taken = true;
  // A press on nothing else drags the window. Screen coordinates are kept because client
  // coordinates shift as the window moves under the pointer.
  if (!taken) {
    dragging_ = true;
    dragLast_ = screen;
  }
}

void PanelMainWindow::OnScreenMouseMove(int screenX, int screenY) {
  if (!dragging_) return;
  const int dx = screenX - dragLast_.x(), dy = screenY - dragLast_.y();
  // The last position moves on with each event, so moveBy_ gets steps and not totals: a press at x
  // = 100 followed by 103 and 110 gives 3 and 7.
  dragLast_ = QPoint(screenX, screenY);
  if ((dx || dy) && moveBy_) moveBy_(dx, dy);
}

void PanelMainWindow::OnLButtonUp(int x, int y) {
  // A drag began on empty ground, so the release that ends it goes to no widget.
  if (dragging_) {
    dragging_ = false;
    return;
  }
  if (widgets_.deviceList && widgets_.deviceList->OnLButtonUp(x, y)) return;
  const std::vector<CPngButton*> buttons = buttons_;
  bool taken = false;
  // The call stands before the || on purpose: the other way round, buttons after the first taker
  // would miss the release and stay pressed.
  for (CPngButton* b : buttons) taken = b->OnLButtonUp(x, y) || taken;
  if (taken) return;
  if (currentPage_ == kPageCalibration) calibration_.OnMapClick(x, y);
  const std::vector<CPngTextBox*> boxes = boxes_;
  for (CPngTextBox* box : boxes)
    if (box->OnClick(x, y)) return;
}

}  // namespace nuvix

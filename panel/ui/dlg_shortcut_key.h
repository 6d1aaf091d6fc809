#pragma once
// CDlgShortcutKey: the whiteboard shortcut icons of one frame. The user ticks the sides
// that carry a strip, sets each strip's icons and their actions, saves each strip,
// calibrates them by touch and ends with OK, which puts the strips into the given
// configuration. The rules live in ShortcutIconEditor; this dialog shows them.
#include <QDialog>

#include <array>
#include <functional>
#include <set>

#include "panel/core/panel_dialogs.h"
#include "panel/core/shortcut_icon_editor.h"
#include "panel/ui/widget_owner.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nuvix {

class CDlgShortcutKey final : public QDialog {
 public:
  // given: the frame's configuration, filled on OK. notify: the window the calibration
  // tells of its start and end (the main window).
  CDlgShortcutKey(HardwareDevConfig& given, IDialogs& dialogs, WidgetOwner* notify,
                  QWidget* parent = nullptr);

  // The two dialogs this one opens; by default they run modally. Tests replace them.
  using MessageRunner = std::function<bool(IconActionRecord& record)>;
  using CalibrationRunner = std::function<void(uint8_t sideMask, HardwareDevConfig& working)>;
  void SetMessageRunner(MessageRunner run) { runMessage_ = std::move(run); }
  void SetCalibrationRunner(CalibrationRunner run) { runCalibration_ = std::move(run); }

  ShortcutIconEditor& editor() { return editor_; }
  QCheckBox* sideBox(uint8_t sideBit) const;
  QComboBox* sideList() const { return sideList_; }
  QPushButton* readButton() const { return read_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* calibrationButton() const { return calibrate_; }
  QPushButton* okButton() const { return ok_; }
  QLineEdit* countEdit() const { return count_; }
  QLineEdit* widthEdit() const { return width_; }
  QLineEdit* heightEdit() const { return height_; }
  QComboBox* allTypeList() const { return allType_; }
  QLineEdit* allSpacingEdit() const { return allSpacing_; }
  QComboBox* rowTypeList(int row) const { return rows_[size_t(row)].type; }
  QLineEdit* rowActionEdit(int row) const { return rows_[size_t(row)].action; }
  QLineEdit* rowSpacingEdit(int row) const { return rows_[size_t(row)].spacing; }

  // The button handlers, as the clicks run them.
  void OnRead();
  void OnSave();
  void OnCalibrate();
  void OnOk();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct RowWidgets {
    QComboBox* type = nullptr;
    QLineEdit* action = nullptr;
    QLabel* spacingLabel = nullptr;
    QLineEdit* spacing = nullptr;
    QLabel* mm = nullptr;
  };
  void Build();
  void Sync();
  int RowOf(QObject* actionEdit) const;

  ShortcutIconEditor editor_;
  WidgetOwner* notify_;
  MessageRunner runMessage_;
  CalibrationRunner runCalibration_;
  std::array<QCheckBox*, 4> sides_{};
  QComboBox* sideList_ = nullptr;
  QPushButton *read_ = nullptr, *save_ = nullptr, *calibrate_ = nullptr, *ok_ = nullptr;
  QLineEdit *count_ = nullptr, *width_ = nullptr, *height_ = nullptr;
  QComboBox* allType_ = nullptr;
  QLineEdit *hidden_ = nullptr, *allSpacing_ = nullptr;
  std::array<RowWidgets, kIconRows> rows_{};
  // Keys held down while an action field has the focus (virtual-key codes).
  std::set<int> keysDown_;
  bool syncing_ = false;
};

}  // namespace nuvix

#pragma once
// What the panel asks of the desktop's standard dialogs: message boxes, the file dialogs,
// the clipboard and a read-only report window. The panel's commands go through IDialogs
// so that tests script the user's answers; QtDialogs (panel/ui) shows the real ones.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace nuvix {

// Message-box icons and button sets.
enum class BoxIcon : int { kNone = 0, kInformation = 1, kWarning = 2, kError = 3, kQuestion = 4 };
enum class BoxButtons : int { kOk = 0, kOkCancel = 1, kYesNo = 2, kYesNoCancel = 3 };

// Answers, with the values the panel's code compares against.
inline constexpr int kBoxOk = 1;
inline constexpr int kBoxCancel = 2;
inline constexpr int kBoxYes = 6;
inline constexpr int kBoxNo = 7;

// A file dialog: filter in the "Name(*.ext)|*.ext||" form, the default extension without
// its dot, and for saving the proposed file name.
struct FileDialogRequest {
  std::u16string filter;
  std::u16string defaultExtension;
  std::u16string proposedName;
  bool mustExist = false;        // open: the file and its folder must exist
  bool promptOverwrite = false;  // save: ask before replacing a file
};

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // Shows a modal message box; returns kBoxOk, kBoxCancel, kBoxYes or kBoxNo.
  virtual int MessageBox(const std::u16string& text, const std::u16string& caption, BoxIcon icon,
                         BoxButtons buttons) = 0;
  // The chosen file's path (UTF-8), nullopt when the user cancelled.
  virtual std::optional<std::string> OpenFile(const FileDialogRequest& request) = 0;
  virtual std::optional<std::string> SaveFile(const FileDialogRequest& request) = 0;
  // false when the clipboard cannot be had.
  virtual bool SetClipboardText(const std::u16string& text) = 0;
  // A modal window with a read-only, selectable text.
  virtual void ShowReport(const std::u16string& title, const std::u16string& text) = 0;
};

// Answers nothing and shows nothing: every box is cancelled, no file chosen, no clipboard.
class NullDialogs final : public IDialogs {
 public:
  int MessageBox(const std::u16string&, const std::u16string&, BoxIcon, BoxButtons) override {
    return kBoxCancel;
  }
  std::optional<std::string> OpenFile(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> SaveFile(const FileDialogRequest&) override { return std::nullopt; }
  bool SetClipboardText(const std::u16string&) override { return false; }
  void ShowReport(const std::u16string&, const std::u16string&) override {}
};

// Scripted answers for tests, and a record of what was asked. An empty script answers as
// NullDialogs does, except that the clipboard takes the text.
class ScriptedDialogs final : public IDialogs {
 public:
  struct Box {
    std::u16string text, caption;
    BoxIcon icon = BoxIcon::kNone;
    BoxButtons buttons = BoxButtons::kOk;
  };
  struct FileAsk {
    bool save = false;
    FileDialogRequest request;
  };
  struct Report {
    std::u16string title, text;
  };

  std::deque<int> boxAnswers;                          // popped per message box
  std::deque<std::optional<std::string>> fileAnswers;  // popped per file dialog
  bool clipboardWorks = true;

  std::vector<Box> boxes;
  std::vector<FileAsk> fileAsks;
  std::vector<Report> reports;
  std::optional<std::u16string> clipboard;

  int MessageBox(const std::u16string& text, const std::u16string& caption, BoxIcon icon,
                 BoxButtons buttons) override;
  std::optional<std::string> OpenFile(const FileDialogRequest& request) override;
  std::optional<std::string> SaveFile(const FileDialogRequest& request) override;
  bool SetClipboardText(const std::u16string& text) override;
  void ShowReport(const std::u16string& title, const std::u16string& text) override;

 private:
  std::optional<std::string> NextFile(bool save, const FileDialogRequest& request);
};

}  // namespace nuvix

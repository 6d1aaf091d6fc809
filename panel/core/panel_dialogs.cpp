/*
 * Plays back prepared answers in order and logs each message box and file request before
 * answering, so that a test can check both the questions and what followed. Open and save dialogs
 * draw from one answer queue, told apart in the log by the save flag.
 */
#include "panel/core/panel_dialogs.h"

namespace nuvix {

int ScriptedDialogs::MessageBox(const std::u16string& text, const std::u16string& caption, BoxIcon icon,
                                BoxButtons buttons) {
  boxes.push_back({text, caption, icon, buttons});
  // Without a scripted answer, an OK-only box returns kBoxOk and any other set kBoxCancel, even
  // kYesNo.
  if (boxAnswers.empty()) return buttons == BoxButtons::kOk ? kBoxOk : kBoxCancel;
  const int answer = boxAnswers.front();
  boxAnswers.pop_front();
  return answer;
}

std::optional<std::string> ScriptedDialogs::NextFile(bool save, const FileDialogRequest& request) {
  fileAsks.push_back({save, request});
  if (fileAnswers.empty()) return std::nullopt;
  std::optional<std::string> answer = fileAnswers.front();
  fileAnswers.pop_front();
  return answer;
}

std::optional<std::string> ScriptedDialogs::OpenFile(const FileDialogRequest& request) {
  return NextFile(false, request);
}

std::optional<std::string> ScriptedDialogs::SaveFile(const FileDialogRequest& request) {
  return NextFile(true, request);
}

bool ScriptedDialogs::SetClipboardText(const std::u16string& text) {
  if (!clipboardWorks) return false;
  clipboard = text;
  return true;
}

void ScriptedDialogs::ShowReport(const std::u16string& title, const std::u16string& text) {
  reports.push_back({title, text});
}

}  // namespace nuvix

#pragma once
// Builders and fakes shared by the uninstaller's tests.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "common/utf16.h"
#include "remover/command_runner.h"
#include "remover/process_control.h"
#include "remover/uninstall_worker.h"

namespace nuvix::remover::test {

// Writes "uninstall.log" bytes: three header strings, then records.
class LogBuilder {
 public:
  // Three empty strings still give 6 bytes, one two-byte NUL each.
  LogBuilder(std::string_view s1, std::string_view s2, std::string_view s3) {
    for (auto s : {s1, s2, s3}) Utf16z(bytes_, s);
  }
  LogBuilder& Text(uint8_t kind, std::string_view text) {
    std::vector<uint8_t> data;
    Utf16z(data, text);
    // The length counts bytes with the ending NUL: "/p" becomes 6 bytes of data.
    return Raw(kind, data);
  }
  LogBuilder& RegKey(uint32_t root, std::string_view path) {
    std::vector<uint8_t> data(4);
    // The root goes before the text in little-endian order: 0x80000002 is stored as 02 00 00 80.
    StoreU32(data.data(), root);
    Utf16z(data, path);
    return Raw(kind2_, data);
  }
  LogBuilder& Raw(uint8_t kind, const std::vector<uint8_t>& data) {
    return Record(kind, int32_t(data.size()), data);
  }
  // A record whose length field may lie about its data.
  LogBuilder& Record(uint8_t kind, int32_t n, const std::vector<uint8_t>& data) {
    bytes_.push_back(kind);
    // The length is written as given and the data appended in full, so n = 6 with four bytes of
    // data makes a record that runs past the end of the log.
    uint8_t len[4];
    StoreI32(len, n);
    bytes_.insert(bytes_.end(), len, len + 4);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }
  // Refers to the builder's own buffer, so with a temporary builder it must be used or copied
  // within the same statement.
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

  static void Utf16z(std::vector<uint8_t>& out, std::string_view s) {
    AppendUtf16Le(out, Utf8ToUtf16(s));
    out.push_back(0);
    out.push_back(0);
  }

 private:
  static constexpr uint8_t kind2_ = 2;
  std::vector<uint8_t> bytes_;
};

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, mode_t mode = 0644) {
  // The temporary stream is closed at the end of this statement, so the bytes are written before
  // the mode changes. The separate chmod is needed because the umask would otherwise strip bits
  // such as the group write in 0664.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ::chmod(path.c_str(), mode);
}

inline void WriteText(const std::string& path, const std::string& text) {
  // Missing parent folders are made here, whereas WriteBytes needs its folder to exist.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::trunc) << text;
}

// Every entry below folder: relative path -> type, size and link target.
inline std::map<std::string, std::string> Listing(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    std::string rel = p.lexically_relative(folder).string();
    // symlink_status looks at the link itself, so a link to a folder is listed as a link and a
    // dangling one does not fail.
    auto st = it->symlink_status();
    if (fs::is_symlink(st))
      out[rel] = "link " + fs::read_symlink(p).string();
    else if (fs::is_directory(st))
      out[rel] = "folder";
    else
      out[rel] = "file " + std::to_string(fs::file_size(p));
  }
  return out;
}

// Processes from a table; End records and removes them.
class FakeProcesses final : public ProcessControl {
 public:
  explicit FakeProcesses(std::vector<std::string>* journal) : journal_(journal) {}
  std::vector<ProcessInfo> running;
  std::vector<ProcessInfo> List() override { return running; }
  EndResult End(pid_t pid, const std::string& exe) override {
    // Recorded even when no process in the table has this pid; the result is kEnded either way.
    journal_->push_back("end " + std::to_string(pid) + " " + exe);
    std::erase_if(running, [&](const ProcessInfo& p) { return p.pid == pid; });
    return {EndOutcome::kEnded, 0};
  }

 private:
  std::vector<std::string>* journal_;
};

// Records every argv; `systemctl is-active` answers from a script, then with afterScript.
class FakeCommands final : public CommandRunner {
 public:
  explicit FakeCommands(std::vector<std::string>* journal) : journal_(journal) {}
  std::vector<std::string> activeAnswers;
  std::string afterScript = "inactive";
  CommandResult Run(const std::vector<std::string>& argv, uint32_t, bool) override {
    std::string line;
    // Arguments are joined by single blanks, so the journal cannot show whether a blank was inside
    // one argument or between two.
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
    journal_->push_back(line);
    CommandResult r;
    r.exitStatus = 0;
    if (argv.size() > 1 && argv[1] == "is-active") {
      std::string state = afterScript;
      // Scripted answers are used up from the front: with {"active", "inactive"} the third query
      // already gets afterScript.
      if (!activeAnswers.empty()) {
        state = activeAnswers.front();
        activeAnswers.erase(activeAnswers.begin());
      }
      r.output = state + "\n";
      // Follows systemctl, which exits with 0 for an active unit and 3 for one that is not
      // running.
      r.exitStatus = state == "active" ? 0 : 3;
    }
    return r;
  }

 private:
  std::vector<std::string>* journal_;
};

// Progress messages as text: "N,0", "n,1", "close".
class RecordingWindow final : public ProgressWindow {
 public:
  std::vector<std::string> messages;
  void OnUninstallProgress(uint32_t w, uint32_t l) override {
    messages.push_back(std::to_string(w) + "," + std::to_string(l));
  }
  void OnClose() override { messages.push_back("close"); }
};

}  // namespace nuvix::remover::test

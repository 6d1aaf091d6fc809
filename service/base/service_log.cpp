#include "service/base/service_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/clock.h"
#include "common/le_bytes.h"
#include "common/utf16.h"
#include "platform/file_io.h"
#include "platform/safe_file.h"
#include "service/base/log_echo.h"

namespace nuvix {
namespace {

struct LogState {
  int fd = -1;
  int32_t maxBytes = kServiceLogMaxBytes;
  int32_t bufferChars = kLogMinBufferChars;
  std::vector<char> formatBuffer;  // where LogPrint formats an entry (UTF-8)
  std::u16string writeBuffer;      // the entry text as it is written
};

// Never destroyed: threads may still log while the process exits.
LogState& State() {
  static LogState* state = new LogState;
  return *state;
}

std::atomic<bool> gEcho{false};
std::atomic<LogTimeSource> gTimeSource{nullptr};

std::tm LocalNow() {
  if (LogTimeSource source = gTimeSource.load()) return source();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::vector<uint8_t> Utf16LeBytes(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  AppendUtf16Le(bytes, text);
  return bytes;
}

std::u16string EntryEnding(bool stamp) {
  if (!stamp) return u"\r\n";
  uint32_t date = 0;
  uint32_t time = GetLocalDateTime(LocalNow(), &date);
  char buf[64];
  std::snprintf(buf, sizeof buf, " (%.8d %d:%d:%d)\r\n", int(date), int(time / 10000),
                int(time / 100 % 100), int(time % 100));
  return Utf8ToUtf16(buf);
}

// Cuts text to at most max units without leaving half of a surrogate pair at the end.
void CutTo(std::u16string& text, size_t max) {
  if (text.size() <= max) return;
  text.resize(max);
  if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
}

// Makes room for an entry of entryBytes at the end of a file of size bytes (BOM included):
// keeps the newest whole lines that fit into half of what the entry and the mark leave.
// Returns the new end of the file, or -1 when the file could not be read or rewritten.
off_t TrimForEntry(int fd, off_t size, off_t entryBytes, off_t maxBytes) {
  std::vector<uint8_t> kept;
  if (entryBytes + 2 < maxBytes) {
    off_t room = maxBytes - entryBytes - 2;
    off_t keep = room / 4 * 2;
    if (keep > 0) {
      std::vector<uint8_t> tail(static_cast<size_t>(keep));
      if (!ReadAllAt(fd, tail.data(), tail.size(), size - keep)) return -1;
      for (size_t i = 0; i + 1 < tail.size(); i += 2) {
        if (LoadU16(&tail[i]) == 0x000A) {
          kept.assign(tail.begin() + ptrdiff_t(i + 2), tail.end());
          break;
        }
      }
      // No line feed in the newest part: nothing of it is a whole line, so nothing is kept,
      // and the entry is still written.
    }
  }
  if (!kept.empty() && !WriteAllAt(fd, kept.data(), kept.size(), 2)) return -1;
  off_t end = 2 + off_t(kept.size());
  if (ftruncate(fd, end) != 0) return -1;
  return end;
}

void Echo(std::u16string_view text, std::u16string_view ending) {
  std::string line = Utf16ToUtf8(text);
  std::string tail = Utf16ToUtf8(ending);
  if (tail.size() >= 2 && tail.compare(tail.size() - 2, 2, "\r\n") == 0) tail.erase(tail.size() - 2, 1);
  line += tail;
  EchoLine(std::move(line));
}

}  // namespace

std::mutex& LogMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

bool LogOpen(const LogSettings& settings) {
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit(LogClose); });
  std::lock_guard lock(LogMutex());
  LogState& s = State();
  if (s.fd >= 0 || settings.path.empty()) {
    errno = s.fd >= 0 ? EBUSY : ENOENT;
    return false;
  }
  int flags = O_RDWR | O_CREAT;
  if (settings.truncate) flags |= O_TRUNC;
  // The folder is opened without following a link and the log relative to it.
  const size_t slash = settings.path.rfind('/');
  OpenedFile folder;
  if (slash != std::string::npos) {
    folder = OpenFolder(slash == 0 ? "/" : settings.path.substr(0, slash));
    if (!folder.fd.Valid()) {
      errno = folder.error;
      return false;
    }
  }
  OpenedFile file = OpenRegularFileAt(folder.fd.Valid() ? folder.fd.Get() : AT_FDCWD,
                                      slash == std::string::npos ? settings.path : settings.path.substr(slash + 1),
                                      flags, 0644);
  if (!file.fd.Valid()) {
    errno = file.error;
    return false;
  }
  s.fd = file.fd.Release();
  s.maxBytes = settings.maxBytes;
  s.bufferChars = std::max(settings.bufferChars, kLogMinBufferChars);
  // Room for the longest UTF-8 form of bufferChars units, so the cut is made in UTF-16.
  s.formatBuffer.assign(size_t(s.bufferChars) * 3 + 1, '\0');
  s.writeBuffer.reserve(size_t(s.bufferChars));
  return true;
}

void LogClose() {
  std::lock_guard lock(LogMutex());
  LogState& s = State();
  if (s.fd < 0) return;
  close(s.fd);
  s.fd = -1;
  std::vector<char>().swap(s.formatBuffer);
  std::u16string().swap(s.writeBuffer);
}

bool LogIsOpen() {
  std::lock_guard lock(LogMutex());
  return State().fd >= 0;
}

bool LogAppend(bool stamp, std::u16string_view text) {
  LogState& s = State();
  if (s.fd < 0) return false;
  struct stat st {};
  if (fstat(s.fd, &st) != 0) return false;
  off_t size = st.st_size;
  if (size < 2) {
    static const uint8_t kMark[2] = {0xFF, 0xFE};
    if (!WriteAllAt(s.fd, kMark, 2, 0)) return false;
    size = 2;
  } else if (size % 2 != 0) {
    // A torn write left half a character: drop it so entries stay on character boundaries.
    if (ftruncate(s.fd, size - 1) != 0) return false;
    --size;
  }

  s.writeBuffer.assign(text.substr(0, text.find(u'\0')));
  CutTo(s.writeBuffer, size_t(s.bufferChars) - 1);
  std::u16string ending = EntryEnding(stamp);
  std::vector<uint8_t> textBytes = Utf16LeBytes(s.writeBuffer);
  std::vector<uint8_t> endBytes = Utf16LeBytes(ending);

  // The whole entry, text and ending, counts against the maximum size.
  off_t entryBytes = off_t(textBytes.size() + endBytes.size());
  if (size + entryBytes > s.maxBytes) {
    size = TrimForEntry(s.fd, size, entryBytes, s.maxBytes);
    if (size < 0) return false;
  }
  if (!WriteAllAt(s.fd, textBytes.data(), textBytes.size(), size)) return false;
  if (!WriteAllAt(s.fd, endBytes.data(), endBytes.size(), size + off_t(textBytes.size()))) return false;
  if (gEcho.load()) Echo(s.writeBuffer, ending);
  return true;
}

bool LogWrite(bool stamp, std::u16string_view text) {
  std::lock_guard lock(LogMutex());
  return LogAppend(stamp, text);
}

bool LogPrint(bool stamp, const char* format, ...) {
  std::lock_guard lock(LogMutex());
  LogState& s = State();
  if (s.fd < 0 || format == nullptr) return false;
  va_list args;
  va_start(args, format);
  std::vsnprintf(s.formatBuffer.data(), s.formatBuffer.size(), format, args);
  va_end(args);
  std::u16string text = Utf8ToUtf16(s.formatBuffer.data());
  CutTo(text, size_t(s.bufferChars) - 1);
  return LogAppend(stamp, text);
}

void LogSetEcho(bool on) { gEcho.store(on); }

void LogSetTimeSource(LogTimeSource source) { gTimeSource.store(source); }

}  // namespace nuvix

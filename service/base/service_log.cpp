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
#include <cstring>
#include <vector>

#include "common/clock.h"
#include "common/le_bytes.h"
#include "common/utf16.h"
#include "platform/file_io.h"
#include "platform/safe_file.h"
#include "service/base/log_echo.h"
#include "service/base/log_repeats.h"

namespace nuvix {
namespace {

struct LogState {
  int fd = -1;
  int32_t maxBytes = kServiceLogMaxBytes;
  int32_t bufferChars = kLogMinBufferChars;
  std::vector<char> formatBuffer;  // where LogPrint formats an entry (UTF-8)
  std::u16string writeBuffer;      // the entry text as it is written
  std::string path;
  LogRepeatLimiter repeats;
  uint64_t lostEntries = 0;  // entries whose write failed since the last one that went in
  int lostError = 0;         // errno of the first of them
};

// Never destroyed: threads may still log while the process exits.
LogState& State() {
  static LogState* state = new LogState;
  return *state;
}

std::atomic<bool> gEcho{false};
std::atomic<LogTimeSource> gTimeSource{nullptr};
std::atomic<LogClockSource> gClockSource{nullptr};

uint64_t ClockMs() {
  if (LogClockSource source = gClockSource.load()) return source();
  return NowMilliseconds();
}

// Characters that break or reorder a line where the log is read: the line and paragraph
// separators, the bidirectional controls and the byte-order mark (zero width no-break).
bool BreaksOrReordersLine(char16_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// Control characters (C0, DEL, C1) as \xNN and those above as \uNNNN: an entry stays one
// line, in its own order, whatever its text.
std::u16string EscapeControls(std::u16string_view text) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out += u"\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (BreaksOrReordersLine(c)) {
      out += u"\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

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
  std::snprintf(buf, sizeof buf, " (%.8d %d:%d:%d)\r\n", int(date), int(time / 10000), int(time / 100 % 100),
                int(time % 100));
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
      errno = 0;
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
  errno = 0;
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
  const int at = folder.fd.Valid() ? folder.fd.Get() : AT_FDCWD;
  const std::string name = slash == std::string::npos ? settings.path : settings.path.substr(slash + 1);
  // A new file gets the data folder's mode whatever the umask; an existing one keeps its own.
  OpenedFile file;
  for (int attempt = 0; attempt < 2 && !file.fd.Valid(); ++attempt) {
    file = OpenRegularFileAt(at, name, flags & ~O_CREAT, 0);
    if (file.fd.Valid() || file.error != ENOENT) break;
    file = OpenRegularFileAt(at, name, flags | O_EXCL, kDataFileMode);
    if (file.fd.Valid()) fchmod(file.fd.Get(), kDataFileMode);
    if (file.error != EEXIST) break;
  }
  if (!file.fd.Valid()) {
    errno = file.error;
    return false;
  }
  s.fd = file.fd.Release();
  s.path = settings.path;
  s.lostEntries = 0;
  s.maxBytes = settings.maxBytes;
  s.bufferChars = std::max(settings.bufferChars, kLogMinBufferChars);
  // Room for the longest UTF-8 form of bufferChars units, so the cut is made in UTF-16.
  s.formatBuffer.assign(size_t(s.bufferChars) * 3 + 1, '\0');
  s.writeBuffer.reserve(size_t(s.bufferChars));
  return true;
}

namespace {

// Writes the text and its ending into the file; false with errno set when it failed.
bool WriteEntry(LogState& s, std::u16string_view text, std::u16string_view ending) {
  struct stat st {};
  if (fstat(s.fd, &st) != 0) return false;
  off_t size = st.st_size;
  errno = 0;
  if (size < 2) {
    static const uint8_t kMark[2] = {0xFF, 0xFE};
    if (!WriteAllAt(s.fd, kMark, 2, 0)) return false;
    size = 2;
  } else if (size % 2 != 0) {
    // A torn write left half a character: drop it so entries stay on character boundaries.
    if (ftruncate(s.fd, size - 1) != 0) return false;
    --size;
  }
  std::vector<uint8_t> textBytes;
  // An entry cut short before (a crash amid a write) ends without a line feed: this one
  // starts a line of its own.
  uint8_t last[2] = {};
  const bool torn = size > 2 && ReadAllAt(s.fd, last, 2, size - 2) && LoadU16(last) != 0x000A;
  if (torn) AppendUtf16Le(textBytes, u"\r\n");
  AppendUtf16Le(textBytes, text);
  std::vector<uint8_t> endBytes = Utf16LeBytes(ending);

  // The whole entry, text and ending, counts against the maximum size.
  off_t entryBytes = off_t(textBytes.size() + endBytes.size());
  if (size + entryBytes > s.maxBytes) {
    size = TrimForEntry(s.fd, size, entryBytes, s.maxBytes);
    if (size < 0) return false;
    if (torn && size == 2) textBytes.erase(textBytes.begin(), textBytes.begin() + 4);  // nothing left to end
  }
  errno = 0;
  if (WriteAllAt(s.fd, textBytes.data(), textBytes.size(), size) &&
      WriteAllAt(s.fd, endBytes.data(), endBytes.size(), size + off_t(textBytes.size())))
    return true;
  // A full disk took part of it: the part goes, so the file holds whole entries only (the
  // entry is counted as lost).
  const int error = errno;
  [[maybe_unused]] const int cut = ftruncate(s.fd, size);
  errno = error;
  return false;
}

// The first failed write says on standard error that entries are lost, and why.
void NoteLost(LogState& s, int error) {
  if (error == 0) error = EIO;
  if (s.lostEntries++ != 0) return;
  s.lostError = error;
  EchoLine("NuvixServiceV7: the log " + s.path + " cannot be written (" + std::strerror(error) +
           "); its entries are lost until it can be written again\n");
}

// What the file missed, counted since the log was opened: a run that ends while the file
// cannot be written leaves its count to standard error only, so a note never claims the
// losses of earlier runs.
std::string LostNoteText(const LogState& s) {
  return std::to_string(s.lostEntries) + (s.lostEntries == 1 ? " log entry" : " log entries") +
         " of this run " + (s.lostEntries == 1 ? "was" : "were") + " lost: the log could not be written (" +
         std::strerror(s.lostError) + ")";
}

// The file takes entries again (or takes this one): first it says what it missed.
void WriteLostNote(LogState& s) {
  if (s.lostEntries == 0) return;
  const std::u16string note = Utf8ToUtf16(LostNoteText(s));
  const std::u16string noteEnding = EntryEnding(true);
  if (WriteEntry(s, note, noteEnding)) {
    s.lostEntries = 0;
    if (gEcho.load()) Echo(note, noteEnding);
  }
}

// Most UTF-16 units of an entry's text.
size_t MaxUnits(const LogState& s) {
  return size_t(s.fd >= 0 ? std::max(s.bufferChars, kLogMinBufferChars) : kServiceLogBufferChars) - 1;
}

// One entry, to the file when the log is open and to standard error under --foreground,
// whatever the file does. The caller holds the log mutex.
bool Emit(bool stamp, std::u16string_view text) {
  LogState& s = State();
  s.writeBuffer.assign(text.substr(0, text.find(u'\0')));
  CutTo(s.writeBuffer, MaxUnits(s));
  const std::u16string ending = EntryEnding(stamp);
  bool written = false;
  if (s.fd >= 0) {
    WriteLostNote(s);
    written = s.lostEntries == 0 && WriteEntry(s, s.writeBuffer, ending);
    if (!written) NoteLost(s, errno);
  }
  if (gEcho.load()) Echo(s.writeBuffer, ending);
  return written;
}

void EmitLeftOut(const std::vector<LeftOutNote>& notes) {
  for (const LeftOutNote& n : notes) {
    Emit(true, u"Left out " + Utf8ToUtf16(std::to_string(n.count)) + u" more of the line: " + n.text);
  }
}

// An entry of outside text: escaped, and held back when it repeats too often.
bool EmitLimited(const void* cause, bool stamp, std::u16string_view raw) {
  LogState& s = State();
  std::u16string text = EscapeControls(raw.substr(0, raw.find(u'\0')));
  CutTo(text, MaxUnits(s));
  const uint64_t now = ClockMs();
  std::vector<LeftOutNote> due;
  s.repeats.Expire(now, due);
  const bool admitted = s.repeats.Admit(cause, text, now, due);
  EmitLeftOut(due);
  return admitted ? Emit(stamp, text) : true;
}

}  // namespace

void LogClose() {
  std::lock_guard lock(LogMutex());
  LogState& s = State();
  std::vector<LeftOutNote> due;
  s.repeats.Drain(due);
  EmitLeftOut(due);
  if (s.fd < 0) return;
  // A last try to note what the file missed; when it still cannot take it, the count goes
  // to standard error (the journal under the unit), as the next run does not know it.
  WriteLostNote(s);
  if (s.lostEntries != 0) EchoLine("NuvixServiceV7: " + LostNoteText(s) + "; the log cannot say so\n");
  s.lostEntries = 0;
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
  if (State().fd < 0) return false;
  return Emit(stamp, text);
}

bool LogWrite(bool stamp, std::u16string_view text) {
  std::lock_guard lock(LogMutex());
  if (State().fd < 0 && !gEcho.load()) return false;
  return EmitLimited(nullptr, stamp, text) && State().fd >= 0;
}

bool LogPrint(bool stamp, const char* format, ...) {
  std::lock_guard lock(LogMutex());
  LogState& s = State();
  if (format == nullptr || (s.fd < 0 && !gEcho.load())) return false;
  // Without the log the entry only goes to standard error, formatted in a buffer of its own.
  std::vector<char> closedBuffer;
  std::vector<char>& buffer = s.fd >= 0 ? s.formatBuffer : closedBuffer;
  if (s.fd < 0) closedBuffer.assign(size_t(kServiceLogBufferChars) * 3 + 1, '\0');
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  std::u16string text = Utf8ToUtf16(buffer.data());
  return EmitLimited(format, stamp, text) && s.fd >= 0;
}

void LogFlushRepeats() {
  std::lock_guard lock(LogMutex());
  std::vector<LeftOutNote> due;
  State().repeats.Expire(ClockMs(), due);
  EmitLeftOut(due);
}

void LogSetEcho(bool on) { gEcho.store(on); }

bool LogEchoing() { return gEcho.load(); }

void LogSetTimeSource(LogTimeSource source) { gTimeSource.store(source); }

void LogSetClockSource(LogClockSource source) { gClockSource.store(source); }

}  // namespace nuvix

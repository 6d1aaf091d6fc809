#pragma once
// The service log "ServiceLog.txt": UTF-16LE with a byte-order mark, appended to across
// restarts, never larger than its maximum size. When an entry would pass the maximum, the
// oldest part is cut away at a line boundary. One process-wide log; every entry is written
// under the log mutex, which is always the innermost lock.
//
//   LogPrint(true, "Device %s opened", name.c_str());           // with time stamp
//   LogPrint(false, "Read config failed (%d:%s)", err, DeviceErrorName(err));
//
// The format is always a literal of the code; text from a device, a datagram or a file is
// passed as an argument to %s, never as the format. An entry of LogPrint or LogWrite is one
// line: control characters in it (a CR LF in a client's name) are written as \xNN, so no
// outside text can forge an entry. The same text from the same format (or from LogWrite)
// is written at most 10 times a second; one entry then says how many were left out.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

namespace nuvix {

inline constexpr char kServiceLogFileName[] = "ServiceLog.txt";
inline constexpr int32_t kServiceLogMaxBytes = 51200;
inline constexpr int32_t kServiceLogBufferChars = 1024;
inline constexpr int32_t kLogMinBufferChars = 260;
// Every file the service creates in its data folder (log, settings, recordings): the
// owner reads and writes, its group reads, whatever the umask.
inline constexpr mode_t kDataFileMode = 0640;

struct LogSettings {
  bool truncate = false;                         // true: start a new file; false: append
  int32_t bufferChars = kServiceLogBufferChars;  // at least 260 is used
  int32_t maxBytes = kServiceLogMaxBytes;
  std::string path;  // UTF-8
};

// Opens (creating with kDataFileMode, never through a symbolic link, neither at the file nor at
// its folder) the log file. False when the log is open already or the file cannot be opened
// as a regular file; errno then says why.
bool LogOpen(const LogSettings& settings);

// Closes the log; nothing when it is not open. Also runs at process exit.
void LogClose();

bool LogIsOpen();

// The log mutex. LogAppend must be called with it held; LogWrite and LogPrint take it.
std::mutex& LogMutex();

// Writes one entry: the text (cut at its first NUL and at buffer size - 1 units) followed by
// " (yyyymmdd h:m:s)\r\n" when stamp is set, else "\r\n". False when the log is not open or
// the entry could not be written. LogAppend writes the text as it is (fixed texts of the
// code); LogWrite escapes control characters and holds back repeats. When a write fails,
// standard error says once that entries are lost and why; the next entry that can be
// written again is preceded by one that says how many of this run were lost (LogClose tries
// that note once more, and says the count on standard error when the file still fails).
bool LogAppend(bool stamp, std::u16string_view text);
bool LogWrite(bool stamp, std::u16string_view text);

// printf-style entry. The result is cut to buffer size - 1 UTF-16 units. A repeat held back
// counts as written (true).
bool LogPrint(bool stamp, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes the notes of repeats left out whose second has passed (the service calls it
// regularly, so a flood that stops is still accounted for).
void LogFlushRepeats();

// Also copies every entry, as UTF-8, to standard error (the --foreground option): whether
// or not the log is open and its file takes the entry.
void LogSetEcho(bool on);
bool LogEchoing();

// Replaces the local time used for time stamps (for tests); null restores the clock.
using LogTimeSource = std::tm (*)();
void LogSetTimeSource(LogTimeSource source);

// Replaces the millisecond clock of the repeat limit (for tests); null restores it.
using LogClockSource = uint64_t (*)();
void LogSetClockSource(LogClockSource source);

}  // namespace nuvix

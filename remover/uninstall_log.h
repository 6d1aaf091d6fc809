#pragma once
// "uninstall.log": three header strings, then records of kind, length and data, all
// UTF-16LE and little-endian. The reader refuses the whole log, before anything acts on
// it, when one limit of the format is broken.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nuvix::remover {

enum UninstallEntryKind : uint8_t {
  EntryFile = 0,
  EntryRegKey = 2,
  EntryRunCommand = 3,
  EntryService = 4,
  EntryShortcut = 7,
  EntryShortcut2 = 8,
  EntryDesktopMenu = 9,
  EntryPlainFile = 10,
  EntryFolder = 19,
  EntryUninstallKey = 20,
  EntryRunValue = 22,
};

// Units of a header string field, its NUL included; a key path or command line holds at
// most one less.
inline constexpr size_t kLogFieldUnits = 260;
inline constexpr size_t kLogFieldChars = kLogFieldUnits - 1;
// Larger files are refused unread.
inline constexpr size_t kMaxLogBytes = 16u << 20;

struct UninstallEntry {
  uint8_t kind = 0;
  int32_t length = 0;
  std::vector<uint8_t> data;  // the record's n bytes
  // Decoded: the text (kind 2: the key path) in UTF-8, when the data is a text.
  bool hasText = false;
  std::string text;
  uint32_t regRoot = 0;  // kind 2 only
};

enum class LogError : int {
  kNone = 0,
  kMissing,       // cannot be opened
  kNotProtected,  // owner or mode of the file or its folder
  kTooLarge,
  kHeaderString,  // no NUL within the file or the 260-unit field
  kRecordHeader,  // fewer than 5 bytes left for kind and length
  kLength,        // negative, or past the end of the file
  kTextEnding,    // odd length, no final NUL, or a NUL inside
  kRegKeyData,    // kind 2 shorter than root and NUL, or its text badly ended
  kFieldTooLong,  // key path or command line over 259 characters
};

struct LogRefusal {
  LogError error = LogError::kNone;
  size_t offset = 0;   // byte offset of the string or record at fault
  std::string detail;  // one line for the user
};

class UninstallLog {
 public:
  enum How { kFirst = 0, kLast = 1, kNext = 2, kPrevious = 3 };

  // Clear, then read and check the file (protection, size, format).
  LogError Load(const std::string& path);
  // Clear, then parse bytes already read. On a refusal the log stays empty.
  LogError Parse(std::span<const uint8_t> bytes);
  void Clear();

  const LogRefusal& Refusal() const { return refusal_; }
  // Header strings S1, S2, S3 (index 0..2) in UTF-8.
  const std::string& Header(size_t i) const { return header_[i]; }
  const std::vector<UninstallEntry>& Entries() const { return entries_; }

  // First, last, next or previous entry; next and previous keep the cursor where it is
  // when there is no such entry, and answer none.
  const UninstallEntry* MoveCursor(How how);

 private:
  LogError Refuse(LogError e, size_t offset, std::string detail);

  std::string header_[3];
  std::vector<UninstallEntry> entries_;
  size_t cursor_ = 0;
  LogRefusal refusal_;
};

// One text record to write.
struct LogRecord {
  uint8_t kind = 0;
  std::string text;  // UTF-8
  bool operator==(const LogRecord&) const = default;
};

// The bytes of a log: the header strings S1, S2, S3, then every record as kind, length and
// NUL-terminated UTF-16LE text.
std::vector<uint8_t> EncodeUninstallLog(const std::string& s1, const std::string& s2, const std::string& s3,
                                        const std::vector<LogRecord>& records);

// Short name of a refusal, for messages.
const char* LogErrorName(LogError e);

}  // namespace nuvix::remover

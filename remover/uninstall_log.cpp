/*
 * Reads and writes the uninstall log. Parse walks the bytes once with a running position, first
 * over three NUL-ended header strings and then over the records, decoding each record as it goes.
 * Records collect in a local list that replaces the member only after the last one has passed, and
 * a broken limit goes through Refuse, which empties the object and keeps just the reason. Load
 * puts the protected file read in front of Parse, and EncodeUninstallLog builds the same layout
 * from text records.
 */
#include "remover/uninstall_log.h"

#include <string_view>

#include "common/le_bytes.h"
#include "common/utf16.h"
#include "remover/log_file_access.h"

namespace nuvix::remover {

namespace {

// Units up to the first NUL unit of bytes[pos..end), or npos when there is none.
size_t NulUnitIndex(std::span<const uint8_t> bytes, size_t pos, size_t maxUnits) {
  // A unit needs both its bytes, so an odd last byte is not read: with 5 bytes from pos 0, units 0
  // and 1 are looked at and u = 2 stops because 5 < 5 fails.
  for (size_t u = 0; u < maxUnits && pos + 2 * u + 1 < bytes.size(); ++u) {
    if (LoadU16(&bytes[pos + 2 * u]) == 0) return u;
  }
  return std::string_view::npos;
}

// A text datum: whole units, the last one NUL and no NUL before it. Answers the number of
// characters, or npos.
size_t TextChars(std::span<const uint8_t> data) {
  if (data.size() < 2 || data.size() % 2 != 0) return std::string_view::npos;
  size_t units = data.size() / 2;
  // The bytes 61 00 00 00 are two units with the NUL at 1, so one character. 61 00 00 00 00 00 has
  // its first NUL at 1 but its last unit at 2 and answers npos. A lone NUL is an empty text of 0
  // characters.
  size_t nul = NulUnitIndex(data, 0, units);
  return nul == units - 1 ? nul : std::string_view::npos;
}

// EntryRegKey is absent because its text follows a 4-byte root, which Parse handles apart. A kind
// answering false is not refused for lacking a text.
bool IsTextKind(uint8_t kind) {
  switch (kind) {
    case EntryFile:
    case EntryRunCommand:
    case EntryService:
    case EntryShortcut:
    case EntryShortcut2:
    case EntryDesktopMenu:
    case EntryPlainFile:
    case EntryFolder:
    case EntryUninstallKey:
    case EntryRunValue:
      return true;
    default:
      return false;
  }
}

std::string DecodeText(std::span<const uint8_t> data) { return Utf16ToUtf8(ReadUtf16Le(data)); }

}  // namespace

std::vector<uint8_t> EncodeUninstallLog(const std::string& s1, const std::string& s2, const std::string& s3,
                                        const std::vector<LogRecord>& records) {
  std::vector<uint8_t> out;
  auto text = [](std::vector<uint8_t>& to, const std::string& s) {
    AppendUtf16Le(to, Utf8ToUtf16(s));
    to.push_back(0);
    to.push_back(0);
  };
  for (const std::string* h : {&s1, &s2, &s3}) text(out, *h);
  for (const LogRecord& r : records) {
    std::vector<uint8_t> data;
    text(data, r.text);
    out.push_back(r.kind);
    uint8_t length[4];
    // The length counts the data with its NUL: "ab" gives 6 bytes, so the whole record takes 5 + 6
    // = 11.
    StoreI32(length, int32_t(data.size()));
    out.insert(out.end(), length, length + 4);
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

const char* LogErrorName(LogError e) {
  switch (e) {
    case LogError::kNone:
      return "read";
    case LogError::kMissing:
      return "cannot be opened";
    case LogError::kNotProtected:
      return "not protected";
    case LogError::kTooLarge:
      return "too large";
    case LogError::kHeaderString:
      return "bad header string";
    case LogError::kRecordHeader:
      return "truncated record";
    case LogError::kLength:
      return "bad record length";
    case LogError::kTextEnding:
      return "bad text ending";
    case LogError::kRegKeyData:
      return "bad registry key data";
    case LogError::kFieldTooLong:
      return "field too long";
  }
  return "unknown";
}

void UninstallLog::Clear() {
  for (auto& h : header_) h.clear();
  entries_.clear();
  cursor_ = 0;
  refusal_ = {};
}

LogError UninstallLog::Refuse(LogError e, size_t offset, std::string detail) {
  Clear();
  // Must follow Clear, which resets refusal_ too.
  refusal_ = {e, offset, std::move(detail)};
  return e;
}

LogError UninstallLog::Load(const std::string& path) {
  Clear();
  LogFileBytes file = ReadProtectedLogFile(path, kMaxLogBytes);
  if (file.error != LogError::kNone) return Refuse(file.error, 0, file.detail);
  return Parse(file.bytes);
}

LogError UninstallLog::Parse(std::span<const uint8_t> bytes) {
  Clear();
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    size_t nul = NulUnitIndex(bytes, pos, kLogFieldUnits);
    if (nul == std::string_view::npos) {
      return Refuse(LogError::kHeaderString, pos,
                    "header string " + std::to_string(i + 1) + " has no NUL within " +
                        std::to_string(kLogFieldUnits) + " units or the file");
    }
    // The decoded span leaves the NUL out but the step counts it: a one-character string at pos 0
    // has nul = 1, so 2 bytes are decoded and pos becomes 4.
    header_[i] = DecodeText(bytes.subspan(pos, 2 * nul));
    pos += 2 * (nul + 1);
  }

  std::vector<UninstallEntry> entries;
  size_t index = 0;
  while (pos < bytes.size()) {
    ++index;
    const std::string where = "record " + std::to_string(index);
    ByteReader r(bytes.subspan(pos));
    uint8_t kind = r.U8();
    int32_t n = r.I32();
    if (!r.ok()) return Refuse(LogError::kRecordHeader, pos, where + ": kind and length cut off");
    // A length equal to what remains is accepted and ends the log. Zero passes here too, but a
    // text kind then fails in TextChars.
    if (n < 0 || size_t(n) > r.remaining()) {
      return Refuse(LogError::kLength, pos,
                    where + ": data length " + std::to_string(n) + " runs past the end");
    }
    UninstallEntry e;
    e.kind = kind;
    e.length = n;
    std::span<const uint8_t> data = r.Span(size_t(n));
    e.data.assign(data.begin(), data.end());

    if (kind == EntryRegKey) {
      // The size test comes first because subspan(4) is undefined on shorter data. The smallest
      // key data that passes is 6 bytes, a root and a lone NUL.
      size_t chars = data.size() >= 4 ? TextChars(data.subspan(4)) : std::string_view::npos;
      if (chars == std::string_view::npos) {
        return Refuse(LogError::kRegKeyData, pos, where + ": key data is not a root and a NUL-ended text");
      }
      if (chars > kLogFieldChars) {
        return Refuse(LogError::kFieldTooLong, pos, where + ": key path over 259 characters");
      }
      e.regRoot = LoadU32(data.data());
      e.hasText = true;
      e.text = DecodeText(data.subspan(4));
    } else {
      size_t chars = TextChars(data);
      if (IsTextKind(kind)) {
        if (chars == std::string_view::npos) {
          return Refuse(LogError::kTextEnding, pos, where + ": text does not end with its only NUL");
        }
        if (kind == EntryRunCommand && chars > kLogFieldChars) {
          return Refuse(LogError::kFieldTooLong, pos, where + ": command line over 259 characters");
        }
      }
      // Kinds the worker skips keep their bytes; they show as text when they are one.
      if (chars != std::string_view::npos) {
        e.hasText = true;
        e.text = DecodeText(data);
      }
    }
    entries.push_back(std::move(e));
    pos += 5 + size_t(n);
  }
  entries_ = std::move(entries);
  cursor_ = 0;
  return LogError::kNone;
}

// The answer points into entries_, so it is good only until the next Load, Parse or Clear.
const UninstallEntry* UninstallLog::MoveCursor(How how) {
  if (entries_.empty()) return nullptr;
  switch (how) {
    case kFirst:
      cursor_ = 0;
      break;
    case kLast:
      cursor_ = entries_.size() - 1;
      break;
    case kNext:
      // With 3 entries and the cursor at 2, 2 + 1 >= 3 answers none and the cursor stays at 2.
      if (cursor_ + 1 >= entries_.size()) return nullptr;
      ++cursor_;
      break;
    case kPrevious:
      if (cursor_ == 0) return nullptr;
      --cursor_;
      break;
    default:
      return nullptr;
  }
  return &entries_[cursor_];
}

}  // namespace nuvix::remover

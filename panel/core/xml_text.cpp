#include "panel/core/xml_text.h"

#include <sys/stat.h>

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "common/utf16.h"
#include "platform/safe_file.h"

namespace nuvix {
namespace {

// The parser recurses once per element level: deeper documents are refused before it runs.
constexpr int kMaxXmlDepth = 256;

// The element depth of the text, found as the parser would walk it: comments, CDATA,
// declarations and quoted attribute values are stepped over. Returns early once the limit
// is passed.
int ElementDepth(std::string_view t) {
  int depth = 0, deepest = 0;
  size_t i = 0;
  auto skipPast = [&](std::string_view end) {
    const size_t at = t.find(end, i);
    i = at == std::string_view::npos ? t.size() : at + end.size();
  };
  while (i < t.size() && deepest <= kMaxXmlDepth) {
    if (t[i] != '<') {
      ++i;
      continue;
    }
    if (t.compare(i, 4, "<!--") == 0) {
      skipPast("-->");
    } else if (t.compare(i, 9, "<![CDATA[") == 0) {
      skipPast("]]>");
    } else if (t.compare(i, 2, "<?") == 0 || t.compare(i, 2, "<!") == 0) {
      skipPast(">");
    } else if (t.compare(i, 2, "</") == 0) {
      --depth;
      skipPast(">");
    } else {
      // An opening tag: step over its attribute values to its end.
      ++i;
      char quote = 0;
      bool empty = false;
      for (; i < t.size(); ++i) {
        const char c = t[i];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          empty = i > 0 && t[i - 1] == '/';
          ++i;
          break;
        }
      }
      if (!empty) deepest = std::max(deepest, ++depth);
    }
  }
  return deepest;
}

}  // namespace

bool ParseXmlText(TiXmlDocument& doc, std::string_view text) {
  doc.Clear();
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (ElementDepth(text) > kMaxXmlDepth) {
    doc.Clear();
    return false;
  }
  // TinyXML takes every lead byte for a whole UTF-8 sequence: an invalid one would swallow
  // the bytes after it (a zero byte too, leading past the buffer), and read differently once
  // those bytes are printed as references. Invalid sequences become U+FFFD first.
  std::string padded = Utf16ToUtf8(Utf8ToUtf16(text));
  padded.append(8, '\0');
  doc.Parse(padded.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (doc.Error()) {
    doc.Clear();
    return false;
  }
  return true;
}

std::string PrintXmlFile(const TiXmlDocument& doc) {
  char* text = nullptr;
  size_t size = 0;
  FILE* mem = open_memstream(&text, &size);
  if (mem == nullptr) return {};
  doc.SaveFile(mem);
  std::fclose(mem);
  std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
  return std::string(text, size);
}

int ReadPanelFile(const std::string& path, std::string& text) {
  FileBytes file = ReadRegularFile(path, kMaxPanelFileBytes);
  if (file.error != 0) return file.error;
  text.assign(file.bytes.begin(), file.bytes.end());
  return 0;
}

int WritePanelFile(const std::string& path, std::string_view text, unsigned mode) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return ELOOP;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
  }
  return ReplaceFile(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                     mode_t(mode));
}

std::optional<int32_t> ParseDecimalAttribute(const char* text) {
  if (text == nullptr) return std::nullopt;
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*p))) return std::nullopt;
  int64_t n = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    n = n * 10 + (*p - '0');
    if (n > int64_t(INT32_MAX) + 1) return std::nullopt;
  }
  if (negative) n = -n;
  if (n < INT32_MIN || n > INT32_MAX) return std::nullopt;
  return int32_t(n);
}

std::optional<uint32_t> ParseOctet(std::string_view part) {
  uint32_t n = 0;
  for (char c : part) {
    if (c < '0' || c > '9') break;
    n = n * 10 + uint32_t(c - '0');
    if (n > 255) return std::nullopt;
  }
  return n;
}

}  // namespace nuvix

#include "service/base/settings_shape.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace nuvix {
namespace {

// TinyXML's character classes: every byte from 127 up counts as a letter.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '\n' || c == '\r'; }
bool IsAlpha(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 127 || std::isalpha(b) != 0;
}
bool IsAlnum(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 127 || std::isalnum(b) != 0;
}

const char* SkipSpace(const char* p) {
  while (*p != '\0' && IsSpace(*p)) ++p;
  return p;
}

bool StartsWith(const char* p, const char* tag, bool ignoreCase = false) {
  for (; *tag != '\0'; ++p, ++tag) {
    if (*p == '\0') return false;
    const char a = ignoreCase ? char(std::tolower(static_cast<unsigned char>(*p))) : *p;
    const char b = ignoreCase ? char(std::tolower(static_cast<unsigned char>(*tag))) : *tag;
    if (a != b) return false;
  }
  return true;
}

// A name starts with a letter or '_' and goes on with letters, digits, '_', '-', '.', ':'.
const char* ReadName(const char* p) {
  if (!IsAlpha(*p) && *p != '_') return nullptr;
  while (*p != '\0' && (IsAlnum(*p) || *p == '_' || *p == '-' || *p == '.' || *p == ':')) ++p;
  return p;
}

// An entity at '&': a numeric one runs to the next ';' when only its digits stand between
// (which may pass over markup: "&#x</a>x1;" is one character to TinyXML); a bad numeric
// one stops the parse (nullptr); anything else is one character or a named entity.
const char* SkipEntity(const char* p) {
  if (p[1] == '#' && p[2] != '\0') {
    const bool hex = p[2] == 'x';
    if (hex && p[3] == '\0') return nullptr;
    const char* end = std::strchr(p + (hex ? 3 : 2), ';');
    if (end == nullptr) return nullptr;
    for (const char* q = end - 1; *q != (hex ? 'x' : '#'); --q) {
      if (!(hex ? std::isxdigit(static_cast<unsigned char>(*q))
                : std::isdigit(static_cast<unsigned char>(*q))))
        return nullptr;
    }
    return end + 1;
  }
  for (const char* named : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
    if (StartsWith(p, named)) return p + std::strlen(named);
  }
  return p + 1;
}

// Text up to endTag, entities read; returns what follows endTag, or nullptr where TinyXML
// stops (no endTag, a bad entity, nothing after it).
const char* ReadText(const char* p, const char* endTag) {
  while (*p != '\0' && !StartsWith(p, endTag)) {
    p = *p == '&' ? SkipEntity(p) : p + 1;
    if (p == nullptr) return nullptr;
  }
  if (*p != '\0') p += std::strlen(endTag);
  return *p != '\0' ? p : nullptr;
}

// name = value, the value quoted ('…' or "…") or up to a blank, '/' or '>'.
const char* ReadAttribute(const char* p) {
  p = SkipSpace(p);
  p = ReadName(p);
  if (p == nullptr || *p == '\0') return nullptr;
  p = SkipSpace(p);
  if (*p != '=') return nullptr;
  p = SkipSpace(p + 1);
  if (*p == '\0') return nullptr;
  if (*p == '\'' || *p == '"') {
    const char quote[2] = {*p, '\0'};
    return ReadText(p + 1, quote);
  }
  while (*p != '\0' && !IsSpace(*p) && *p != '/' && *p != '>') {
    if (*p == '\'' || *p == '"') return nullptr;
    ++p;
  }
  return p;
}

// "<?xml" and whatever follows up to '>', its version, encoding and standalone read as
// attributes (so a quoted '>' does not end it).
const char* ReadDeclaration(const char* p) {
  p += 5;
  while (p != nullptr && *p != '\0') {
    if (*p == '>') return p + 1;
    p = SkipSpace(p);
    if (StartsWith(p, "version", true) || StartsWith(p, "encoding", true) ||
        StartsWith(p, "standalone", true)) {
      p = ReadAttribute(p);
    } else {
      while (*p != '\0' && *p != '>' && !IsSpace(*p)) ++p;
    }
  }
  return nullptr;
}

const char* ReadComment(const char* p) {
  p += 4;
  while (*p != '\0' && !StartsWith(p, "-->")) ++p;
  return *p != '\0' ? p + 3 : p;
}

const char* ReadCData(const char* p) {
  p += 9;
  while (*p != '\0' && !StartsWith(p, "]]>")) ++p;
  return ReadText(p, "]]>");
}

const char* ReadUnknown(const char* p) {
  ++p;
  while (*p != '\0' && *p != '>') ++p;
  return *p == '>' ? p + 1 : p;
}

struct Fault {
  const char* at = nullptr;
  const char* what = nullptr;
  size_t printedAtLeast = 0;
};

// The document, elements opened and closed on a stack of their names in place of
// TinyXML's recursion.
Fault Walk(const char* p) {
  size_t printed = 0;  // per element: four blanks a level, "<", its name, " />" and a line feed
  struct Open {
    const char* name;
    size_t length;
  };
  std::array<Open, kMaxSettingsDepth> open{};
  size_t depth = 0;
  for (;;) {
    p = SkipSpace(p);
    if (*p == '\0') return {nullptr, nullptr, printed};
    if (*p != '<') {
      if (depth == 0)
        return {nullptr, nullptr, printed};  // TinyXML ends the document at text outside elements
      p = ReadText(p, "<");
      if (p == nullptr) return {};
      --p;  // back at '<'
      continue;
    }
    if (depth > 0 && StartsWith(p, "</")) {
      const Open& top = open[depth - 1];
      if (std::strncmp(p + 2, top.name, top.length) != 0) return {};
      p = SkipSpace(p + 2 + top.length);
      if (*p != '>') return {};
      ++p;
      --depth;
      continue;
    }
    if (StartsWith(p, "<?xml", true)) {
      p = ReadDeclaration(p);
    } else if (StartsWith(p, "<!--")) {
      p = ReadComment(p);
    } else if (StartsWith(p, "<![CDATA[")) {
      p = ReadCData(p);
    } else if (StartsWith(p, "<!") || !(IsAlpha(p[1]) || p[1] == '_')) {
      p = ReadUnknown(p);
    } else {
      const char* tag = p;
      const char* name = p + 1;
      const char* q = ReadName(name);
      const size_t length = size_t(q - name);
      int attributes = 0;
      printed += 4 * depth + length + 5;
      for (p = nullptr; p == nullptr;) {
        q = SkipSpace(q);
        if (*q == '\0') return {};
        if (*q == '/') {
          if (q[1] != '>') return {};
          p = q + 2;
        } else if (*q == '>') {
          if (depth == open.size()) return {tag, "elements nested deeper than"};
          open[depth++] = {name, length};
          p = q + 1;
        } else {
          if (++attributes > kMaxSettingsAttributes) return {tag, "an element with more attributes than"};
          q = ReadAttribute(q);
          if (q == nullptr || *q == '\0') return {};
        }
      }
    }
    if (p == nullptr) return {};
  }
}

}  // namespace

SettingsShape CheckSettingsShape(const std::string& text) {
  const char* begin = text.c_str();
  const Fault fault = Walk(begin);
  if (fault.at == nullptr) return {{}, fault.printedAtLeast};
  const long line = 1 + std::count(begin, fault.at, '\n');
  const int bound = fault.what[0] == 'e' ? kMaxSettingsDepth : kMaxSettingsAttributes;
  return {std::string(fault.what) + " " + std::to_string(bound) + " at line " + std::to_string(line), 0};
}

}  // namespace nuvix

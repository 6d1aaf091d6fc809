#pragma once
// The shape bounds of ServiceConfig.ini, checked before TinyXML parses it. TinyXML recurses
// once per nesting level, walks up to the document for every element and compares each
// attribute of an element with all before it, so a deep or attribute-heavy file would
// crash the service at start or hold it for seconds.
#include <cstddef>
#include <string>

namespace nuvix {

inline constexpr int kMaxSettingsDepth = 32;       // elements open inside each other
inline constexpr int kMaxSettingsAttributes = 32;  // attributes of one element

struct SettingsShape {
  // What passes a bound ("elements nested deeper than 32 at line 3"); empty when TinyXML
  // may parse the text.
  std::string fault;
  // Bytes TinyXML prints the parsed document in at the least: it indents each element by
  // four blanks a level, so a file within the cap may print far beyond it.
  size_t printedAtLeast = 0;
};

// Walks text (up to its first NUL) the way TinyXML reads it in the legacy encoding, one
// byte per character, without building anything. Where TinyXML would stop at an error the
// walk stops too, so only what TinyXML reaches counts. Linear in the text.
SettingsShape CheckSettingsShape(const std::string& text);

}  // namespace nuvix

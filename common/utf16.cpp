/*
 * Converts text between UTF-8 and UTF-16, and UTF-16 to and from little-endian bytes. The two text
 * conversions decode one code point at a time and pass it to a helper that encodes it. Malformed
 * input does not stop them: it becomes U+FFFD and decoding goes on.
 */
#include "common/utf16.h"

#include <algorithm>

namespace nuvix {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Picks one to four bytes by the size of c, which the caller has already checked: U+20AC becomes
// E2 82 AC.
void PushUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

void PushUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(char16_t(c));
  } else {
    // The remaining 20 bits are split into two halves of ten: U+1F600 leaves 0xF600, giving D83D
    // DE00.
    c -= 0x10000;
    out.push_back(char16_t(0xD800 + (c >> 10)));
    out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
  }
}
}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    uint8_t b = uint8_t(s[i]);
    int extra = 0;
    char32_t c = 0;
    // Smallest value that needs this many bytes. Anything lower is an overlong form: C0 80 decodes
    // to 0, below 0x80, and is refused.
    char32_t min = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      extra = 1;
      min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      extra = 2;
      min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      extra = 3;
      min = 0x10000;
    } else {
      out.push_back(char16_t(kReplacement));
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool good = true;
    for (int k = 0; k < extra; ++k, ++j) {
      if (j >= s.size() || (uint8_t(s[j]) & 0xC0) != 0x80) {
        good = false;
        break;
      }
      c = (c << 6) | (uint8_t(s[j]) & 0x3F);
    }
    if (!good || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(char16_t(kReplacement));
      // A broken sequence resumes at the byte that broke it, so E2 82 41 gives U+FFFD and then
      // 'A'. A complete but forbidden one, such as the surrogate ED A0 80, is skipped whole for a
      // single U+FFFD.
      i = good ? j : std::max(j, i + 1);
      continue;
    }
    PushUtf16(out, c);
    i = j;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
    }
    PushUtf8(out, c);
  }
  return out;
}

void AppendUtf16Le(std::vector<uint8_t>& out, std::u16string_view s) {
  for (char16_t c : s) {
    out.push_back(uint8_t(c));
    out.push_back(uint8_t(c >> 8));
  }
}

std::u16string ReadUtf16Le(std::span<const uint8_t> bytes, bool stopAtNul) {
  std::u16string out;
  // Stops before an odd last byte, which is ignored.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t c = char16_t(bytes[i] | (bytes[i + 1] << 8));
    if (c == 0 && stopAtNul) break;
    out.push_back(c);
  }
  return out;
}

// The bound is tested before the read, so s needs no terminator within its first max units.
size_t Utf16Length(const char16_t* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n] != 0) ++n;
  return n;
}

}  // namespace nuvix

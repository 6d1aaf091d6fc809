/*
 * Each function walks zero-terminated text unit by unit and handles the terminator like any other
 * unit, so an empty string needs no case of its own.
 */
#include "common/wide_text.h"

namespace nuvix {
namespace {

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

}  // namespace

void WideCopyLower(const char16_t* src, char16_t* dst) {
  do {
    *dst++ = LowerAscii(*src);
  } while (*src++ != 0);
}

void WideCopy(const char16_t* src, char16_t* dst) {
  do {
    *dst++ = *src;
  } while (*src++ != 0);
}

bool WideEqualNoCase(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
    // The units matched above, so b ends here too.
    if (*a == 0) return true;
  }
}

int32_t WideCopyCount(const char16_t* src, char16_t* dst) {
  int32_t n = 0;
  while (src[n] != 0) ++n;
  if (dst != nullptr) {
    for (int32_t i = 0; i <= n; ++i) dst[i] = src[i];
  }
  return n + 1;
}

}  // namespace nuvix

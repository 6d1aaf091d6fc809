#pragma once
// Small copies and comparisons of NUL-terminated UTF-16 text, as interface paths and log
// texts use them. The destinations must be large enough; nothing here checks them.
#include <cstdint>

namespace nuvix {

// Copies up to and including the terminator, turning A-Z into a-z; no other unit changes.
void WideCopyLower(const char16_t* src, char16_t* dst);

// Copies up to and including the terminator.
void WideCopy(const char16_t* src, char16_t* dst);

// True when both have the same length and every pair of units is equal or differs only in
// the case of an ASCII letter.
bool WideEqualNoCase(const char16_t* a, const char16_t* b);

// Returns the length of src plus 1; with a destination, copies the text and the terminator.
int32_t WideCopyCount(const char16_t* src, char16_t* dst);

}  // namespace nuvix

#pragma once
// The texts of the Diagnosis page's device status: the status code as hexadecimal lines,
// the touch-system file version, and the text copied to the clipboard.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nuvix {

// The largest status code the panel reads; a larger size reported by the service is cut
// to it before any buffer is made.
inline constexpr uint32_t kMaxStatusCodeSize = 4096;
// Room of the clipboard text in characters.
inline constexpr size_t kStatusClipboardCapacity = 4096;

inline uint32_t CapStatusCodeSize(uint32_t reported) {
  return reported < kMaxStatusCodeSize ? reported : kMaxStatusCodeSize;
}

// A size that is a multiple of 4: 32-bit little-endian words "%08X", five a line, one blank
// between; otherwise bytes "%02X", twenty a line, a blank after every fourth except at the
// line's end. The last partial line is included.
std::vector<std::string> FormatStatusCodeLines(const uint8_t* bytes, size_t size);

// "a.b.c.d" of a touch-system file version word.
std::string FormatKtsVersion(uint32_t v);

// Lines joined with "\r\n" after each, up to a fixed number of characters: a line that
// would not fit whole, its line end included, is left out with every line after it.
class StatusClipboardText {
 public:
  explicit StatusClipboardText(size_t capacity = kStatusClipboardCapacity) : capacity_(capacity) {}
  // false once the text is full (this line and later ones are dropped).
  bool AddLine(std::u16string_view line);
  void Clear() {
    text_.clear();
    full_ = false;
  }
  const std::u16string& text() const { return text_; }

 private:
  size_t capacity_;
  std::u16string text_;
  bool full_ = false;
};

}  // namespace nuvix

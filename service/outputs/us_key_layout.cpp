/*
 * Translates keys by fixed tables instead of asking the system, so the result does not depend on
 * the keyboard layout in use. The two lookups can be chained: a character gives a virtual key, and
 * that gives a scan code, as '/' gives 0xBF and then 0x35. Both use 0 for no result, so a caller
 * can't tell an unknown key from one whose code is 0; no key listed here has that code.
 */
#include "service/outputs/us_key_layout.h"

#include <array>

namespace nuvix {

namespace {

struct KeyScan {
  uint8_t virtualKey;
  uint8_t scanCode;
};

// One row per virtual key, in whatever order, as the table is built by index; if a key were listed
// twice, the later row would win. Scan codes are not unique: Home and keypad 7 both have 0x47, and
// both slash keys have 0x35. Set 1 tells such pairs apart by an E0 prefix, which a single byte has
// no room for, so a scan code alone can't be turned back into its virtual key. Letters can be
// written as characters because their virtual keys equal the ASCII capitals.
constexpr KeyScan kKeys[] = {
    {0x08, 0x0E},                                                          // Backspace
    {0x09, 0x0F},                                                          // Tab
    {0x0D, 0x1C},                                                          // Enter
    {0x10, 0x2A},                                                          // Shift
    {0x11, 0x1D},                                                          // Ctrl
    {0x12, 0x38},                                                          // Alt
    {0x13, 0x45},                                                          // Pause
    {0x14, 0x3A},                                                          // Caps Lock
    {0x1B, 0x01},                                                          // Esc
    {0x20, 0x39},                                                          // Space
    {0x21, 0x49},                                                          // Page Up
    {0x22, 0x51},                                                          // Page Down
    {0x23, 0x4F},                                                          // End
    {0x24, 0x47},                                                          // Home
    {0x25, 0x4B},                                                          // Left
    {0x26, 0x48},                                                          // Up
    {0x27, 0x4D},                                                          // Right
    {0x28, 0x50},                                                          // Down
    {0x2C, 0x54},                                                          // Print Screen
    {0x2D, 0x52},                                                          // Insert
    {0x2E, 0x53},                                                          // Delete
    {0x30, 0x0B}, {0x31, 0x02}, {0x32, 0x03}, {0x33, 0x04}, {0x34, 0x05},  // 0-4
    {0x35, 0x06}, {0x36, 0x07}, {0x37, 0x08}, {0x38, 0x09}, {0x39, 0x0A},  // 5-9
    {'A', 0x1E},  {'B', 0x30},  {'C', 0x2E},  {'D', 0x20},  {'E', 0x12},  {'F', 0x21},  {'G', 0x22},
    {'H', 0x23},  {'I', 0x17},  {'J', 0x24},  {'K', 0x25},  {'L', 0x26},  {'M', 0x32},  {'N', 0x31},
    {'O', 0x18},  {'P', 0x19},  {'Q', 0x10},  {'R', 0x13},  {'S', 0x1F},  {'T', 0x14},  {'U', 0x16},
    {'V', 0x2F},  {'W', 0x11},  {'X', 0x2D},  {'Y', 0x15},  {'Z', 0x2C},  {0x5B, 0x5B},  // left Windows key
    {0x5C, 0x5C},                                                                        // right Windows key
    {0x5D, 0x5D},                                                                        // Menu
    {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51}, {0x64, 0x4B},                // keypad 0-4
    {0x65, 0x4C}, {0x66, 0x4D}, {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49},                // keypad 5-9
    {0x6A, 0x37},                                                                        // keypad *
    {0x6B, 0x4E},                                                                        // keypad +
    {0x6D, 0x4A},                                                                        // keypad -
    {0x6E, 0x53},                                                                        // keypad .
    {0x6F, 0x35},                                                                        // keypad /
    {0x70, 0x3B}, {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40},  // F1-F6
    {0x76, 0x41}, {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x7A, 0x57}, {0x7B, 0x58},  // F7-F12
    {0x7C, 0x64}, {0x7D, 0x65}, {0x7E, 0x66}, {0x7F, 0x67}, {0x80, 0x68}, {0x81, 0x69},  // F13-F18
    {0x82, 0x6A}, {0x83, 0x6B}, {0x84, 0x6C}, {0x85, 0x6D}, {0x86, 0x6E}, {0x87, 0x76},  // F19-F24
    {0x90, 0x45},                                                                        // Num Lock
    {0x91, 0x46},                                                                        // Scroll Lock
    {0xA0, 0x2A}, {0xA1, 0x36},  // left and right Shift
    {0xA2, 0x1D}, {0xA3, 0x1D},  // left and right Ctrl
    {0xA4, 0x38}, {0xA5, 0x38},  // left and right Alt
    {0xBA, 0x27},                // ;
    {0xBB, 0x0D},                // =
    {0xBC, 0x33},                // ,
    {0xBD, 0x0C},                // -
    {0xBE, 0x34},                // .
    {0xBF, 0x35},                // /
    {0xC0, 0x29},                // `
    {0xDB, 0x1A},                // [
    {0xDC, 0x2B},                // backslash
    {0xDD, 0x1B},                // ]
    {0xDE, 0x28},                // '
    {0xE2, 0x56},                // the key beside left Shift on 102-key boards
};

// Spreads the rows over one byte per possible virtual key. The array starts zeroed, so keys
// without a row, such as 0x07, read as 0.
constexpr std::array<uint8_t, 256> MakeScanTable() {
  std::array<uint8_t, 256> t{};
  for (const KeyScan& k : kKeys) t[k.virtualKey] = k.scanCode;
  return t;
}

// Built at compile time, so it is ready before any code runs, static initializers included, and
// needs no locking.
constexpr std::array<uint8_t, 256> kScanTable = MakeScanTable();

}  // namespace

// An 8-bit index can't leave the 256 entries, so no range test is needed.
uint8_t VirtualKeyToScanCode(uint8_t virtualKey) { return kScanTable[virtualKey]; }

// Handles the character a key types without Shift, plus both cases of the letters. The case is
// lost: 'a' and 'A' give the same key, and a caller who needs the capital has to add Shift itself.
uint8_t CharToVirtualKey(uint8_t c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return c;
  // 'c' is 0x63, so 0x63 - 0x61 + 0x41 gives 0x43, the key C. Without this step 0x63 would mean
  // keypad 3.
  if (c >= 'a' && c <= 'z') return uint8_t(c - 'a' + 'A');
  // Punctuation needs a list because its virtual keys do not follow the character codes: ';' is
  // 0x3B as a character but 0xBA as a key.
  switch (c) {
    case ' ':
      return 0x20;
    case '\t':
      return 0x09;
    case '\r':
      return 0x0D;
    case ';':
      return 0xBA;
    case '=':
      return 0xBB;
    case ',':
      return 0xBC;
    case '-':
      return 0xBD;
    case '.':
      return 0xBE;
    case '/':
      return 0xBF;
    case '`':
      return 0xC0;
    case '[':
      return 0xDB;
    case '\\':
      return 0xDC;
    case ']':
      return 0xDD;
    case '\'':
      return 0xDE;
    // Characters typed with Shift, such as '!' or ':', end here, and so does the line feed; of the
    // line-end characters only the carriage return maps to Enter.
    default:
      return 0;
  }
}

}  // namespace nuvix

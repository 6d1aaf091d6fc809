/*
 * Maps a serial number byte by byte to a name of ASCII characters; an empty serial, or one
 * starting with NUL, gives an empty name.
 */
#include "panel/core/kcf_export_name.h"

namespace nuvix {

std::u16string KcfExportName(std::string_view serial) {
  std::u16string name;
  for (char c : serial.substr(0, 15)) {
    if (c == '\0') break;
    if (c == '?')
      name += u'0';
    else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
             c == '_')
      name += char16_t(c);
    else
      name += u'_';
  }
  return name;
}

}  // namespace nuvix

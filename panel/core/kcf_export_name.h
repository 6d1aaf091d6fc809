#pragma once
// The file name the KCF export proposes: the device's serial number.
#include <string>
#include <string_view>

namespace nuvix {

// The serial (up to its first NUL, at most 15 characters) with every "?" as "0" and every
// character other than letters, digits, '-' and '_' as '_' (a '.' too, so the name is
// never "." or ".." nor a hidden file, and never holds a '/').
std::u16string KcfExportName(std::string_view serial);

}  // namespace nuvix

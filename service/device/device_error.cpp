/*
 * Turns result codes into their constant names by a linear search of one table fixed at compile
 * time. Both public lookups go through Find and differ only in the encoding they return. The views
 * refer to string literals, so they stay valid for the life of the program.
 */
#include "service/device/device_error.h"

namespace nuvix {

namespace {

struct ErrorName {
  uint32_t code;
  std::u16string_view wide;
  std::string_view utf8;
};

// Takes value and both spellings from one token, so they cannot drift apart: DE_ERROR gives { 1,
// u"DE_ERROR", "DE_ERROR" }.
#define NUVIX_ERROR_NAME(n) \
  ErrorName { n, u## #n, #n }
constexpr ErrorName kNames[] = {
    NUVIX_ERROR_NAME(DE_OK),
    NUVIX_ERROR_NAME(DE_ERROR),
    NUVIX_ERROR_NAME(DE_UNSUPPORT),
    NUVIX_ERROR_NAME(DE_DEV_NOT_OPENED),
    NUVIX_ERROR_NAME(DE_DEV_READ),
    NUVIX_ERROR_NAME(DE_DEV_WRITE),
    NUVIX_ERROR_NAME(DE_NULLPTR),
    NUVIX_ERROR_NAME(DE_DEV_FLASH),
    NUVIX_ERROR_NAME(DE_RW_LENGTH),
    NUVIX_ERROR_NAME(DE_BAD_PARAM),
    NUVIX_ERROR_NAME(DE_UNEXPECTED_READ),
    NUVIX_ERROR_NAME(DE_BAD_VERSION),
    NUVIX_ERROR_NAME(DE_BAD_USB_MODE),
    NUVIX_ERROR_NAME(DE_BAD_DATA_SIZE),
    NUVIX_ERROR_NAME(DE_SW_READ_TIMEOUT),
    NUVIX_ERROR_NAME(DE_INIT_SP),
    NUVIX_ERROR_NAME(DE_INIT_SSP),
    NUVIX_ERROR_NAME(DE_ERROR_BY_FMW),
};
#undef NUVIX_ERROR_NAME

// Matches exact codes only: 1000 is found, but 1005, a firmware status of 5, is not and ends up as
// "DE_UNKNOWN".
const ErrorName* Find(uint32_t code) {
  for (const auto& n : kNames)
    if (n.code == code) return &n;
  return nullptr;
}

}  // namespace

std::u16string_view DeviceErrorName(uint32_t code) {
  const ErrorName* n = Find(code);
  return n ? n->wide : u"DE_UNKNOWN";
}

std::string_view DeviceErrorNameUtf8(uint32_t code) {
  const ErrorName* n = Find(code);
  return n ? n->utf8 : "DE_UNKNOWN";
}

}  // namespace nuvix

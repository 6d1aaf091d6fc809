/*
 * Maps a result code to a fixed English phrase for error messages. KnownResultText does the lookup
 * and returns null for an unlisted code, so a caller can tell that case apart. ResultText wraps it
 * and puts a general phrase in place of null, so its result can go straight into a printf. The
 * phrases are string literals: they stay valid for the whole run and are not freed.
 */
#pragma once
// What a result code of TouchLinkV7 means, in words: the library's own codes and the
// service's status codes (TouchLinkV7.h lists both).
#include "sdk/include/TouchLinkV7.h"

namespace touchlink_monitor {

// Null for a code TouchLinkV7.h does not list.
inline const char* KnownResultText(int code) {
  // One switch serves both sets of codes because they share one number space. Two names with the
  // same value cannot both be labels, so 2 appears once and its phrase covers both meanings.
  switch (code) {
    case SDK_ST_OK:
      return "done";
    case SDK_ST_PRESENT:
      return "the device is known";
    case SDK_ERR_INVALID_HANDLE:  // also SDK_ST_NOT_READY: a request's handle is never null here
      return "the device is not ready (no configuration, control link, touch system or "
             "HardwareData yet), or the handle is not valid";
    case SDK_ERR_ALREADY_INIT:
      return "the handle is already set up";
    case SDK_ERR_SEND:
      return "the request could not be sent (the link is down, or the file is too large)";
    case SDK_ERR_NOT_CONNECTED:
      return "not connected to the service";
    case SDK_ST_NO_MEMORY:
      return "the service has no memory for the file";
    case SDK_ERR_TIMEOUT:
      return "the service did not answer in time";
    case SDK_ST_UNSUPPORTED:
      return "the service does not know the command";
    case SDK_ST_NO_DEVICE:
      return "no device with that identifier";
    case SDK_ERR_SOCKET:
      return "a UDP socket could not be made";
    case SDK_ERR_BIND:
      return "the receiving socket could not be bound";
    case SDK_ERR_BAD_REPLY:
      return "the reply does not fit the record";
    case SDK_ST_HELD:
      return "another client holds the device";
    case SDK_ST_BUSY:
      return "the operation did not start (another one is pending, or no recording runs)";
    case SDK_ST_BAD_FINE_TUNE:
      return "bad fine-tuning request";
    case SDK_ST_OPEN_FAILED:
      return "the frame could not be opened";
    case SDK_ST_FAILED:
      return "the frame operation failed";
    case SDK_ST_PARSE_FAILED:
      return "the data did not parse";
    case SDK_ST_STRETCH_RANGE:
      return "the stored stretch value is out of range";
    case SDK_ST_FILE_SHORT_READ:
      return "the service read the file short";
    case SDK_ST_FILE_OPEN:
      return "the service cannot open the file";
    case SDK_ST_FILE_EMPTY:
      return "the file is empty";
    // A code newly added to the header lands here until it gets a case of its own.
    default:
      return nullptr;
  }
}

inline const char* ResultText(int code) {
  const char* text = KnownResultText(code);
  return text != nullptr ? text : "unknown result code";
}

}  // namespace touchlink_monitor

/*
 * Hands each line to the sink, or to stderr without one; the same mutex covers replacing and
 * calling the sink, so a sink must not call back into these functions.
 */
#include "platform/platform_log.h"

#include <cstdio>
#include <mutex>

namespace nuvix {

namespace {
std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}
PlatformLogSink& Sink() {
  static PlatformLogSink sink;
  return sink;
}
}  // namespace

void SetPlatformLogSink(PlatformLogSink sink) {
  std::lock_guard lock(SinkMutex());
  Sink() = std::move(sink);
}

void PlatformLog(std::string_view line) {
  std::lock_guard lock(SinkMutex());
  if (Sink()) {
    Sink()(line);
  } else {
    std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
  }
}

}  // namespace nuvix

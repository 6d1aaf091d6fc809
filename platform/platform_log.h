#pragma once
// Where the platform layer reports what goes wrong below the service (a device node that
// cannot be opened, a watcher that cannot start). The service points the sink at its log;
// until then lines go to stderr.
#include <functional>
#include <string>
#include <string_view>

namespace nuvix {

using PlatformLogSink = std::function<void(std::string_view line)>;

// Replaces the sink; an empty sink restores stderr. Safe from any thread.
void SetPlatformLogSink(PlatformLogSink sink);

// One line, without a trailing newline.
void PlatformLog(std::string_view line);

}  // namespace nuvix

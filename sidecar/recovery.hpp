#pragma once
// Shared record of the engine's supervision, one for the application's lifetime: the failure waiting
// for the splash page, where the splash page lives, the restart count and the engine's log file.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/guarded.hpp"
#include "framework/url.hpp"
#include "sidecar/failure.hpp"

namespace mekado::sidecar {

struct RestartCount {
  std::uint32_t count = 0;
  std::optional<std::chrono::steady_clock::time_point> last;
};

struct Recovery {
  // Recorded once, from the main window's address at the first usable ready message; never cleared.
  // Its lock is the one held while the main thread reports that address.
  fw::Guarded<std::optional<fw::Url>> splash_url;
  fw::Guarded<std::optional<Failure>> pending_failure;
  fw::Guarded<RestartCount> restarts;
  // As last reported by any engine; kept across engine instances.
  fw::Guarded<std::optional<std::string>> log_path;
};

}  // namespace mekado::sidecar

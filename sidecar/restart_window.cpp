/*
 * Counts unexpected engine ends, restarting the count when the previous end lies more than the
 * restart window back.
 */
#include "sidecar/restart_window.hpp"

#include <limits>

namespace mekado::sidecar {

std::uint32_t count_unexpected_end(RestartCount& restarts, std::chrono::steady_clock::time_point now) {
  if (restarts.last && now > *restarts.last && now - *restarts.last > restart_window) restarts.count = 0;
  // Stops at the maximum rather than wrapping to zero.
  if (restarts.count < std::numeric_limits<std::uint32_t>::max()) ++restarts.count;
  restarts.last = now;
  return restarts.count;
}

}  // namespace mekado::sidecar

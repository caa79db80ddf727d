#pragma once
// How many unexpected ends of a ready engine are forgiven: two within the restart window; the third is
// final. Each end opens a new window of its own.
#include <chrono>
#include <cstdint>

#include "sidecar/recovery.hpp"

namespace mekado::sidecar {

inline constexpr std::uint32_t restarts_allowed = 2;
inline constexpr std::chrono::seconds restart_window{600};

// Counts one end at `now` and answers the count after it. An end more than the window after the last
// one starts a new count; a clock reading before the last one counts as no time passed.
std::uint32_t count_unexpected_end(RestartCount& restarts, std::chrono::steady_clock::time_point now);

}  // namespace mekado::sidecar

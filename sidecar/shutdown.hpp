#pragma once
#include <chrono>

#include "framework/app.hpp"

namespace mekado::sidecar {

// Stops the registered engine, if any: end of input first, then SIGKILL after the grace period.
// Returns once the process has been reaped. Blocks the calling thread for at most about `grace`.
void shutdown_sidecar(fw::App app, std::chrono::milliseconds grace = std::chrono::seconds(4));

}  // namespace mekado::sidecar

#pragma once
// Stopping one engine process that nobody else holds any more.
#include <chrono>

#include "framework/result.hpp"
#include "sidecar/engine_process.hpp"

namespace mekado::sidecar {

inline constexpr std::chrono::milliseconds stop_grace = std::chrono::seconds(4);

// Closes the engine's input (its request to stop), lets it end by itself for up to `grace`, looking at
// once and then at least every 50 ms, and kills it after that. Answers how it ended, once reaped.
fw::Result<ExitStatus> stop_engine(EngineProcess& engine, std::chrono::milliseconds grace = stop_grace);

}  // namespace mekado::sidecar

#pragma once
// Starting the engine: its process, its registration in SidecarProcess, and its supervisor thread.
#include <expected>
#include <string_view>

#include "framework/app.hpp"
#include "sidecar/failure.hpp"

namespace mekado::sidecar {

using Launch = std::expected<void, Failure>;

// Returns once the process and its supervisor run; it does not wait for the engine to be ready. A
// failure ("not-built", "spawn", "stdout") is the caller's to show. `manifest_dir` is where the shell's
// build manifest was; the development copy of the engine is found from it.
Launch start_sidecar(fw::App app);
Launch start_sidecar(fw::App app, std::string_view manifest_dir);

}  // namespace mekado::sidecar

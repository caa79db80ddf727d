#pragma once
// Where the engine meets the update flow: the data directory of a ready engine (the update marker lives
// there) and the engine's request to install the offered update.
#include <optional>
#include <string>

#include "framework/app.hpp"

namespace mekado::sidecar {

// Runs for every ready message with a usable address, after the navigation and before it counts as ready.
void hand_off_data_dir(fw::App app, const std::optional<std::string>& data_dir);

// Returns at once; reading the engine's output goes on.
void request_update_install(fw::App app);

}  // namespace mekado::sidecar

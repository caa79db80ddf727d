#pragma once
// The file "desktop-update.json" in the engine's data directory: how the engine's own pages learn what
// the shell's updater is doing. The shell never reads it.
#include <string>
#include <string_view>

#include "updates/update_state.hpp"

namespace mekado::updates {

inline constexpr const char* marker_file_name = "desktop-update.json";

enum class MarkerState { Available, Installing, Failed };

std::string_view marker_state_text(MarkerState state);

// Exactly {"state":…,"version":…}, compact, no newline.
std::string marker_json(MarkerState state, const std::string& version);

// Writes the marker for the pending update into the known data directory. Does nothing while either is
// missing; a failure is one log line and never reaches the caller.
void write_update_marker(UpdateState& updates, MarkerState state);

// The engine reported its data directory: "available" when an update is pending, else no marker at all.
// Decided and done under the same lock as every write, so an offer stored meanwhile is never deleted.
void refresh_marker_for_engine(UpdateState& updates, const std::string& data_dir);

}  // namespace mekado::updates

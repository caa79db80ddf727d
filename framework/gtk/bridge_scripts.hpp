#pragma once
// The page side of the script bridge. Both scripts run at document start in every frame.
#include <string_view>

namespace mekado::fw::gtk {

// The isolated world that holds the relay and the only message handler: page scripts cannot reach it.
inline constexpr const char* bridge_world = "mekado-bridge";
// The message handler's name inside that world.
inline constexpr const char* bridge_handler = "mekado";

// Main world: window.mekadoShell, talking to the relay through window.postMessage.
extern const std::string_view facade_script;
// Isolated world: stamps each request with its own frame's address and forwards it to native.
extern const std::string_view relay_script;

}  // namespace mekado::fw::gtk

#pragma once
#include "framework/app.hpp"

namespace mekado::tray {

inline constexpr const char* tray_id = "main";
inline constexpr const char* update_title = "\u2191";
inline constexpr const char* update_badge = "1";
inline constexpr const char* initial_tooltip = "Mekado";

// Shows the pending update in the tray: a first menu item, the arrow beside the icon, the tooltip and
// the launcher badge. Any thread, any number of times; does nothing without an offer or a tray.
void refresh_update_item(fw::App app);

}  // namespace mekado::tray

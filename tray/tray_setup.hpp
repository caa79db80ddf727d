#pragma once
#include <string>

#include "framework/app.hpp"

namespace mekado::tray {

// The tray's set-up task: finds the language, queues the tray's build on the main thread, then shows a
// pending update. Runs on the runtime: the language lookup waits for the main thread.
void setup_tray(fw::App app);

// Builds the tray with Show and Quit. Main thread.
fw::Status build_tray(fw::App app, const std::string& show_label, const std::string& quit_label);

// What the menu's items and a click on the icon do. Main thread.
void on_menu_item(fw::App app, const std::string& item_id);
void on_icon_event(fw::Tray tray, const fw::TrayIconEvent& event);

}  // namespace mekado::tray

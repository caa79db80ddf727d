#pragma once
#include <string>

#include "framework/app.hpp"

namespace mekado::tray {

// Announces a found update with a system notification in `lang`, once per offered version and run.
// Returns at once; a desktop without a notification service simply shows nothing.
void notify_update_ready(fw::App app, const std::string& lang, const std::string& version);

}  // namespace mekado::tray

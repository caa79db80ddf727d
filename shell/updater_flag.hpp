#pragma once
#include <string>
#include <utility>
#include <vector>

namespace mekado::shell {

// True when the plug-in settings, turned into one JSON object, have the key "updater" (a null value
// counts). Settings that do not convert leave the updater off.
bool updater_enabled(const std::vector<std::pair<std::string, std::string>>& plugin_settings);

}  // namespace mekado::shell

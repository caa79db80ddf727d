/*
 * Merges the named JSON texts into one object, where a later duplicate name overwrites an earlier
 * one, and a single unparsable text turns the whole check false.
 */
#include "shell/updater_flag.hpp"

#include <nlohmann/json.hpp>

namespace mekado::shell {

bool updater_enabled(const std::vector<std::pair<std::string, std::string>>& plugin_settings) {
  auto object = nlohmann::json::object();
  for (const auto& [name, text] : plugin_settings) {
    auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return false;
    object[name] = std::move(value);
  }
  return object.contains("updater");
}

}  // namespace mekado::shell

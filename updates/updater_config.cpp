#include "updates/updater_config.hpp"

#include <nlohmann/json.hpp>

#include "shell/executable_path.hpp"
#include "sidecar/shutdown.hpp"

namespace mekado::updates {
namespace {

// The "updater" entry of the plug-in settings. A malformed entry leaves the endpoints empty, which the
// updater refuses to be built with: checking then simply stops for the run.
void read_settings(const fw::Context& context, fw::updater::UpdaterConfig& config) {
  for (const auto& [name, text] : context.plugin_settings) {
    if (name != "updater") continue;
    auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!value.is_object()) return;
    if (auto pubkey = value.find("pubkey"); pubkey != value.end() && pubkey->is_string()) {
      config.pubkey = pubkey->get<std::string>();
    }
    auto endpoints = value.find("endpoints");
    if (endpoints == value.end() || !endpoints->is_array()) return;
    for (const auto& endpoint : *endpoints) {
      if (!endpoint.is_string()) {
        config.endpoints.clear();
        return;
      }
      config.endpoints.push_back(endpoint.get<std::string>());
    }
  }
}

}  // namespace

fw::updater::UpdaterConfig updater_config(fw::App app) {
  const auto& context = app.context();
  fw::updater::UpdaterConfig config;
  read_settings(context, config);
  config.current_version = context.identity.version;
  config.executable = shell::executable_path().value_or("");
  if (context.command_line && !context.command_line->empty()) {
    config.args = *context.command_line;
  } else {
    config.args = {config.executable};
  }
  // Held weakly: the found update, and this action with it, lives in one of the application's own records.
  config.before_exit = [weak = std::weak_ptr<fw::AppCore>(app.core())] {
    if (auto core = weak.lock()) sidecar::shutdown_sidecar(fw::App(core));
  };
  config.transport = fw::updater::default_transport();
  if (!context.updater_extra_ca.empty()) config.transport.extra_ca_file = context.updater_extra_ca;
  return config;
}

}  // namespace mekado::updates

#include "sidecar/update_handoff.hpp"

namespace mekado::sidecar {

// No update is ever offered yet: there is no marker to leave for the engine and nothing to install.
void hand_off_data_dir(fw::App app, const std::optional<std::string>& data_dir) {
  (void)app;
  (void)data_dir;
}

void request_update_install(fw::App app) { (void)app; }

}  // namespace mekado::sidecar

/*
 * Passes engine facts to the update flow: a reported data directory becomes where the update
 * marker is kept, and an install request goes straight to the installer.
 */
#include "sidecar/update_handoff.hpp"

#include "updates/install_update.hpp"
#include "updates/update_marker.hpp"
#include "updates/update_state.hpp"

namespace mekado::sidecar {

void hand_off_data_dir(fw::App app, const std::optional<std::string>& data_dir) {
  if (!data_dir) return;
  auto& updates = app.state<updates::UpdateState>();
  updates.marker_dir.set(*data_dir);
  updates::refresh_marker_for_engine(updates, *data_dir);
}

void request_update_install(fw::App app) { updates::install_update(std::move(app)); }

}  // namespace mekado::sidecar

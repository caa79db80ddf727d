/*
 * Checks once for an update and, when one is found, stores it as the pending offer, writes the
 * "available" marker, emits the availability event with its version and refreshes the tray item. A
 * detached thread repeats the check at an interval until a check returns true.
 */
#include "updates/update_check.hpp"

#include <cstdio>
#include <system_error>
#include <thread>

#include "tray/update_item.hpp"
#include "updates/update_marker.hpp"
#include "updates/update_state.hpp"
#include "updates/updater_config.hpp"

namespace mekado::updates {

inline constexpr const char* available_event = "updater://available";

bool check_for_update_once(fw::App app) { return check_for_update_once(app, updater_config(app)); }

bool check_for_update_once(fw::App app, fw::updater::UpdaterConfig config) {
  auto updater = fw::updater::Updater::build(std::move(config));
  // An updater that cannot be built returns true, so retrying stops for this run.
  if (!updater) return true;
  auto checked = updater->check();
  if (!checked) {
    std::fprintf(stderr, "[updater] kontrol basarisiz: %s\n", checked.error().c_str());
    return false;
  }
  // No update found: false, so the loop waits and checks again.
  if (!*checked) return false;

  // Copied first, because the update is moved into pending next.
  const std::string version = (*checked)->version;
  std::fprintf(stderr, "[updater] yeni surum: %s\n", version.c_str());
  auto& updates = app.state<UpdateState>();
  updates.pending.set(std::move(**checked));
  // Must follow storing pending: the marker takes its version from pending and writes nothing
  // without it.
  write_update_marker(updates, MarkerState::Available);
  (void)app.emit(available_event, fw::Json(version));
  tray::refresh_update_item(app);
  return true;
}

void check_for_update(fw::App app, std::chrono::milliseconds interval) {
  while (!check_for_update_once(app)) std::this_thread::sleep_for(interval);
}

void start_update_checker(fw::App app) {
  try {
    std::thread([app] { check_for_update(app); }).detach();
  } catch (const std::system_error& error) {
    // Without the thread the application runs on, only without update checks.
    std::fprintf(stderr, "[updater] kontrol basarisiz: %s\n", error.what());
  }
}

}  // namespace mekado::updates

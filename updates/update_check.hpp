#pragma once
#include <chrono>

#include "framework/app.hpp"
#include "framework/updater/updater.hpp"

namespace mekado::updates {

inline constexpr std::chrono::seconds check_interval{21600};

// The update checker thread's body: a check now, then one every `interval` until an update is found or
// the updater cannot be built.
void check_for_update(fw::App app, std::chrono::milliseconds interval = check_interval);

// One check. True means checking stops for the rest of this run.
bool check_for_update_once(fw::App app);
bool check_for_update_once(fw::App app, fw::updater::UpdaterConfig config);

// Starts the checker thread; nothing waits for it.
void start_update_checker(fw::App app);

}  // namespace mekado::updates

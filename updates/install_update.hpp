#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "framework/app.hpp"
#include "framework/updater/updater.hpp"

namespace mekado::updates {

// Starts downloading and installing the pending update, unless none is pending or an install runs.
// Returns at once, on whichever thread calls it.
void install_update(fw::App app);

// The download's progress as the tray shows it: whole percentages, each shown once.
class DownloadProgress {
 public:
  // Counts a chunk; answers the percentage to show when it changed, nothing otherwise or when the total
  // size is unknown or 0.
  std::optional<std::uint64_t> add(std::uint64_t length, std::optional<std::uint64_t> total);

 private:
  std::uint64_t received_ = 0;
  std::uint64_t last_shown_ = UINT64_MAX;
};

// The install task: download, verify, install, restart; or the failure path. Runs on the runtime.
void run_install(fw::App app, fw::updater::Update update, std::string lang);

}  // namespace mekado::updates

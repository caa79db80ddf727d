#pragma once
// What the shell hands the updater: the configuration's endpoints and key, the running version and
// executable, the process's arguments for the restart.
#include "framework/app.hpp"
#include "framework/updater/updater.hpp"

namespace mekado::updates {

fw::updater::UpdaterConfig updater_config(fw::App app);

}  // namespace mekado::updates

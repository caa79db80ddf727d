#pragma once
#include "framework/app.hpp"

namespace mekado::updates {

// Starts downloading and installing the pending update, unless none is pending or an install runs.
// Returns at once, on whichever thread calls it.
void install_update(fw::App app);

}  // namespace mekado::updates

#pragma once
// Refuses to run from a location the application cannot update itself in.
#include "framework/app.hpp"

namespace mekado::shell {

enum class GuardOutcome { Continue, Stop };

// On Stop the failure is already shown and nothing else of the set-up may start.
GuardOutcome check_install_location(fw::App app);

}  // namespace mekado::shell

#pragma once
// The shell's compiled-in application context. The definition is generated at build time from
// config/mekado.json, config/capabilities/, the framework's permission catalogue and ui/.
#include "framework/context.hpp"
#include "framework/result.hpp"

namespace mekado::config {

// Only allocates and parses constants that the build already checked; called once at start-up.
fw::Result<fw::Context> build_context();

}  // namespace mekado::config

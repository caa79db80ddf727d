#pragma once
// Shared record: the running engine process, if any. Whoever takes the handle out owns the process.
#include <optional>

#include "framework/guarded.hpp"
#include "sidecar/engine_process.hpp"

namespace mekado::sidecar {

struct SidecarProcess {
  fw::Guarded<std::optional<EngineProcess>> child;
};

}  // namespace mekado::sidecar

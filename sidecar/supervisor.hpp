#pragma once
// The supervisor of one engine instance: it reads the engine's messages, acts on each in turn, and when
// the output ends reaps the engine and decides what its end means.
#include <sys/types.h>

#include "framework/app.hpp"
#include "framework/unique_fd.hpp"

namespace mekado::sidecar {

// Runs until the engine's output ends and the end has been handled. The engine's handle is expected in
// SidecarProcess; when it is not there (or another engine's is), the end was asked for and nothing is
// reported or restarted.
void supervise(fw::App app, fw::UniqueFd output, pid_t pid);

}  // namespace mekado::sidecar

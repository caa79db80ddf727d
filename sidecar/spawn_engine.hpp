#pragma once
// Starts the engine process: the runtime with the script as its one argument, standard input and output
// on pipes, standard error, working directory and process group shared with the shell.
#include "framework/result.hpp"
#include "framework/unique_fd.hpp"
#include "sidecar/engine_paths.hpp"
#include "sidecar/engine_process.hpp"

namespace mekado::sidecar {

struct StartedEngine {
  EngineProcess process;
  fw::UniqueFd output;  // the read end of the engine's standard output
};

// The error is the operating system's own text.
fw::Result<StartedEngine> spawn_engine(const EnginePaths& paths);

}  // namespace mekado::sidecar

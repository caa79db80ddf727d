#include "sidecar/launch.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "sidecar/engine_paths.hpp"
#include "sidecar/sidecar_process.hpp"
#include "sidecar/spawn_engine.hpp"
#include "sidecar/supervisor.hpp"

namespace mekado::sidecar {

Launch start_sidecar(fw::App app) { return start_sidecar(std::move(app), MEKADO_SHELL_MANIFEST_DIR); }

Launch start_sidecar(fw::App app, std::string_view manifest_dir) {
  auto paths = resolve_engine_paths(read_engine_overrides(), app.resource_dir(), manifest_dir);
  if (!paths) {
    // The build recorded a folder without a parent: nothing can be found, and nothing will change that.
    std::fprintf(stderr, "%s\n", paths.error().c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  if (!entry_exists(paths->script)) return std::unexpected(Failure{FailureCode::NotBuilt, paths->script});

  auto started = spawn_engine(*paths);
  if (!started) return std::unexpected(Failure{FailureCode::Spawn, started.error()});
  // Dropping the handle closes the engine's input, which asks it to stop; it is not signalled.
  if (!started->output) return std::unexpected(Failure{FailureCode::Stdout, std::nullopt});

  const pid_t pid = started->process.pid();
  // Registered before its supervisor exists, so a stop request can always find it. A handle still
  // there belongs to an engine nobody supervises any more: letting go of it closes its input.
  auto& process = app.state<SidecarProcess>();
  process.child.set(std::move(started->process));

  try {
    std::thread(supervise, app, std::move(started->output), pid).detach();
  } catch (const std::system_error& error) {
    // Nobody would ever read this engine's messages or notice its end: stop it rather than leave it.
    auto orphan = process.child.take();
    if (orphan) {
      orphan->close_input();
      (void)orphan->kill();
      (void)orphan->wait();
    }
    return std::unexpected(Failure{FailureCode::Spawn, std::string("no supervisor thread: ") + error.what()});
  }
  return {};
}

}  // namespace mekado::sidecar

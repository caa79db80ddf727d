#pragma once
// Where the engine's runtime, script and resources are: the environment overrides first, then the
// application's resources, then the development build's own copy.
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace mekado::sidecar {

// Each counts as set when present and valid UTF-8; an empty value counts as set.
struct EngineOverrides {
  std::optional<std::string> resources;  // MEKADO_DESKTOP_RESOURCES
  std::optional<std::string> script;     // MEKADO_DESKTOP_SIDECAR
  std::optional<std::string> runtime;    // MEKADO_DESKTOP_NODE
};

EngineOverrides read_engine_overrides();

struct EnginePaths {
  std::optional<std::string> resources;  // handed to the engine as MEKADO_DESKTOP_RESOURCES
  std::string script;
  std::string runtime;  // a path, or the bare "node" looked up on the search path
};

// `resource_dir` is the framework's answer for the running executable; `manifest_dir` the folder that
// held the shell's build manifest when it was built (the engine's development copy is in the folder
// "dist" beside it). Fails only when that folder has no parent.
fw::Result<EnginePaths> resolve_engine_paths(const EngineOverrides& overrides,
                                             const std::optional<std::string>& resource_dir,
                                             std::string_view manifest_dir);

// True for anything at `path`, a dangling symbolic link included.
bool entry_exists(const std::string& path);

}  // namespace mekado::sidecar

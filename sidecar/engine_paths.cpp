/*
 * Reads three environment overrides and resolves the engine's resources folder, script and
 * runtime, with each override winning over the derived value. Once the resources folder is
 * settled, it feeds both the script path and the bundled runtime lookup. Without it, the script
 * falls back to the folder beside the build manifest and the runtime to the bare name.
 */
#include "sidecar/engine_paths.hpp"

#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>

#include "framework/utf8.hpp"

namespace mekado::sidecar {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !fw::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// A verbatim-path prefix ("\\?\") is dropped, except in front of "UNC\", where it is part of the name.
std::string without_verbatim_prefix(std::string text) {
  constexpr std::string_view prefix = "\\\\?\\";
  // For example, \\?\C:\app becomes C:\app, while \\?\UNC\server\share is kept whole.
  if (text.starts_with(prefix) && !std::string_view(text).substr(prefix.size()).starts_with("UNC\\")) {
    text.erase(0, prefix.size());
  }
  return text;
}

std::string join(const std::string& folder, std::string_view a, std::string_view b) {
  return (fs::path(folder) / a / b).string();
}

}  // namespace

EngineOverrides read_engine_overrides() {
  return {
      .resources = variable("MEKADO_DESKTOP_RESOURCES"),
      .script = variable("MEKADO_DESKTOP_SIDECAR"),
      .runtime = variable("MEKADO_DESKTOP_NODE"),
  };
}

bool entry_exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

fw::Result<EnginePaths> resolve_engine_paths(const EngineOverrides& overrides,
                                             const std::optional<std::string>& resource_dir,
                                             std::string_view manifest_dir) {
  EnginePaths paths;
  if (overrides.resources) {
    paths.resources = overrides.resources;  // taken as given, without any check
  } else if (resource_dir) {
    auto folder = without_verbatim_prefix(fw::lossy_utf8(*resource_dir));
    // The resource folder is adopted only when sidecar/sidecar.js is present in it (a dangling
    // link counts), and the script step then derives its path from that folder.
    if (entry_exists(join(folder, "sidecar", "sidecar.js"))) paths.resources = std::move(folder);
  }

  if (overrides.script) {
    paths.script = *overrides.script;
  } else if (paths.resources) {
    paths.script = join(*paths.resources, "sidecar", "sidecar.js");
  } else {
    const fs::path manifest(manifest_dir);
    // An empty manifest path has no parent, and for "/" parent_path equals the path itself, so
    // both fail. "/repo/apps/desktop" gives "/repo/apps/dist/sidecar.js".
    if (!manifest.has_parent_path() || manifest.parent_path() == manifest)
      return fw::fail("apps/desktop bulunamadi");
    paths.script = (manifest.parent_path() / "dist" / "sidecar.js").string();
  }

  if (overrides.runtime) {
    paths.runtime = *overrides.runtime;
  } else if (paths.resources && entry_exists(join(*paths.resources, "node", "node"))) {
    paths.runtime = fw::lossy_utf8(join(*paths.resources, "node", "node"));
  } else {
    paths.runtime = "node";
  }
  return paths;
}

}  // namespace mekado::sidecar

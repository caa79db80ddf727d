#pragma once
// Which build this is, in the words of the update manifest's platform keys.
#include <string>
#include <vector>

namespace mekado::fw::updater {

struct Target {
  std::string os;           // "darwin", "linux"
  std::string arch;         // "x86_64", "aarch64"
  std::string bundle_kind;  // "app" on macOS, "bundle" here
};

// The target this program was compiled for.
Target build_target();
Target macos_target();

// The keys tried in order: with the bundle kind first ("darwin-x86_64-app"), then without it.
std::vector<std::string> platform_keys(const Target& target);

}  // namespace mekado::fw::updater

#pragma once
// The install with its outside programs named: tests put stand-ins for pkexec and touch here.
#include <functional>
#include <span>
#include <string>

#include "framework/result.hpp"

namespace mekado::fw::updater {

struct InstallPrograms {
  std::string elevate = "pkexec";
  std::string touch = "touch";
  // Runs after the current bundle was moved aside, before the new one is moved into its place.
  std::function<void()> between_moves;
};

Status install_bundle_with(std::span<const unsigned char> archive, const std::string& bundle,
                           const InstallPrograms& programs);

}  // namespace mekado::fw::updater

/*
 * Finds the bundle that holds an executable and installs an update archive over it, through the
 * swap in bundle_swap with its default outside programs (pkexec and touch).
 */
#include "framework/updater/bundle_install.hpp"

#include <filesystem>

#include "framework/updater/bundle_swap.hpp"

namespace mekado::fw::updater {

std::string bundle_for_executable(const std::string& executable) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(executable).parent_path();
  // Whole components only: a folder named "MyContents" holds no bundle layout.
  bool after_contents = false;
  for (const auto& part : folder) {
    // Only MacOS right after Contents counts: "/opt/App/Contents/MacOS/app" has the folder
    // "/opt/App/Contents/MacOS" and gives "/opt/App".
    if (after_contents && part == "MacOS") return folder.parent_path().parent_path().string();
    after_contents = part == "Contents";
  }
  return folder.string();
}

Status install_bundle(std::span<const unsigned char> archive, const std::string& bundle) {
  return install_bundle_with(archive, bundle, InstallPrograms{});
}

}  // namespace mekado::fw::updater

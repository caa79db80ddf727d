#pragma once
// Replacing the application bundle with the contents of an update archive.
#include <span>
#include <string>

#include "framework/result.hpp"

namespace mekado::fw::updater {

// The bundle around an executable: two folders above its folder when that folder's path holds
// Contents/MacOS, otherwise the executable's own folder.
std::string bundle_for_executable(const std::string& executable);

// Unpacks a gzip-compressed tar archive (one leading folder, dropped) into `destination`, which must not
// exist yet. Refuses absolute paths, "..", links leading out of the destination, devices and FIFOs, and
// drops set-id bits. On failure the destination is removed.
Status unpack_archive(std::span<const unsigned char> archive, const std::string& destination);

// Unpacks beside the bundle, swaps it in (asking for administrator rights with pkexec when the move is
// refused for lack of permission), puts the old bundle back when the new one cannot be placed, then
// touches the bundle.
Status install_bundle(std::span<const unsigned char> archive, const std::string& bundle);

}  // namespace mekado::fw::updater

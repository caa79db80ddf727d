#pragma once
// Unpacking an update archive into a folder that already exists (the install makes it with mkdtemp).
#include <span>
#include <string>

#include "framework/result.hpp"

namespace mekado::fw::updater {

// As unpack_archive, into the existing, empty `folder`; leaves whatever was unpacked on failure.
Status unpack_into(std::span<const unsigned char> archive, const std::string& folder);

}  // namespace mekado::fw::updater

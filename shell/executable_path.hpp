#pragma once
// Where the running executable lives, as the system reports it.
#include <optional>
#include <string>

namespace mekado::shell {

// The path of the running executable, byte for byte; nullopt when the system cannot tell.
std::optional<std::string> executable_path();

}  // namespace mekado::shell

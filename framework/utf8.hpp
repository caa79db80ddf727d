#pragma once
// UTF-8 checks for text that comes from outside: environment values, paths, the engine's output.
#include <string>
#include <string_view>

namespace mekado::fw {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut-off sequence.
bool is_valid_utf8(std::string_view bytes);

// The text with every invalid sequence replaced by U+FFFD, for showing a path that is not UTF-8.
std::string lossy_utf8(std::string_view bytes);

}  // namespace mekado::fw

#pragma once
// Standard base64 (with the "+/" alphabet), strict: no white space, no stray characters, no non-zero
// trailing bits, so that one byte string has exactly one accepted text.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace mekado::fw::updater {

enum class Padding {
  Required,  // the text ends with the "=" pads its length calls for
  Optional,  // either all of those pads or none of them
};

std::string base64_encode(std::span<const unsigned char> bytes);
std::string base64_encode(std::string_view bytes);

Result<std::vector<unsigned char>> base64_decode(std::string_view text, Padding padding = Padding::Required);

}  // namespace mekado::fw::updater

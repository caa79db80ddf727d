#pragma once
// Absolute addresses, parsed and normalised once so that what is compared is what is loaded.
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace mekado::fw {

struct Url {
  std::string scheme;  // lower case
  std::string host;    // empty when the address has none; an IPv6 host without brackets
  std::string text;    // the normalised address
};

// Fails for anything that is not an absolute address, and for web addresses without a host.
Result<Url> parse_url(std::string_view text);

// The root of the embedded pages as the asset origin serves them.
inline constexpr std::string_view asset_root_url = "app://localhost/";

}  // namespace mekado::fw

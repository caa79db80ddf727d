#pragma once
// Semantic versions (major.minor.patch, optional pre-release and build metadata).
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace mekado::fw {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers
  std::string build;             // ignored by comparisons

  // Parses "1.2.3", "1.2.3-rc.1+build.5"; leading "v"s are dropped. Numbers that do not fit
  // 64 bits are refused rather than wrapped.
  static Result<Version> parse(std::string_view text);
  std::string to_string() const;

  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

}  // namespace mekado::fw

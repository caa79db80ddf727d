#pragma once
// The permission table for command requests from pages, resolved at build time.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mekado::fw::acl {

enum class OriginKind { Local, Remote };

struct Grant {
  OriginKind origin = OriginKind::Local;
  std::string remote_pattern;         // "http://127.0.0.1:*" for remote grants
  std::vector<std::string> windows;   // glob patterns over the window label
  std::vector<std::string> webviews;  // glob patterns over the web-view label

  friend bool operator==(const Grant&, const Grant&) = default;
};

struct Table {
  std::vector<std::pair<std::string, std::vector<Grant>>> commands;

  const std::vector<Grant>* grants_for(std::string_view command) const;
};

}  // namespace mekado::fw::acl

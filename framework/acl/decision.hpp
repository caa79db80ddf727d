#pragma once
// Decides one command request against the permission table.
#include <optional>
#include <string>
#include <string_view>

#include "framework/acl/table.hpp"

namespace mekado::fw::acl {

struct Request {
  std::string_view command;
  std::string_view page_url;  // the calling frame's own address, stamped by the bridge
  std::string_view window;
  std::string_view webview;
  bool shell_command = false;  // one of the application's own commands (not the framework's)
};

// The asset origin, "app://localhost": pages there are local content.
inline constexpr std::string_view asset_origin = "app://localhost";

bool is_local(std::string_view page_url);

// Nothing when the request may run; otherwise the text answered to the page.
std::optional<std::string> refusal(const Table& table, const Request& request);

// A remote pattern "scheme://host:port" where port may be "*", matched against scheme, host and port.
bool matches_remote_pattern(std::string_view pattern, std::string_view page_url);

}  // namespace mekado::fw::acl

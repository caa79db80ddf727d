#pragma once
// Why the engine's pages cannot be shown. The shell sends the code, never a sentence: the splash page
// translates it and shows the detail unchanged.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/app.hpp"

namespace mekado::sidecar {

enum class FailureCode {
  NotBuilt,
  Spawn,
  Stdout,
  Protocol,
  BadUrl,
  Navigate,
  ServerExited,
  ServerLost,
  Timeout,
  Unknown,
  NotInstalled,
};

// "not-built", "server-lost", ...
std::string_view code_text(FailureCode code);

struct Failure {
  FailureCode code;
  std::optional<std::string> detail;

  bool operator==(const Failure&) const = default;
};

// {"code": "...", "detail": "..." or null}: both members always, in that order.
fw::Json to_json(const Failure& failure);

inline constexpr std::string_view failed_event = "sidecar://failed";

// Keeps `failure` as the pending one, then broadcasts it to every page and native listener. Stored
// first, so a page that loads later still finds it. Never fails; callable from any thread.
void show_failure(fw::App app, Failure failure);

}  // namespace mekado::sidecar

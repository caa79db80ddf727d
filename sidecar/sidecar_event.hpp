#pragma once
// One status message from the engine's standard output. A JSON null means the same as a missing member.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"

namespace mekado::sidecar {

// The member order is also the element order of the array form: event, url, open, code, log, detail,
// data_dir.
struct SidecarEvent {
  std::string event;
  std::optional<std::string> url;
  std::optional<std::string> open;
  std::optional<nlohmann::json> code;  // any JSON value but null
  std::optional<std::string> log;
  std::optional<std::string> detail;
  std::optional<std::string> data_dir;

  bool operator==(const SidecarEvent&) const = default;
};

// Strict: exactly one object or array with only white space around it, exact member types, no member
// twice (ignored names included), "event" required, at most seven array elements; members with other
// names are ignored. A code value may nest at most 256 levels deep. The error is one readable sentence,
// the JSON reader's own for malformed JSON, ready to go in front of the offending line. Never throws.
fw::Result<SidecarEvent> parse_sidecar_event(std::string_view line);

namespace detail {
// The same without the fast path for flat objects of plain strings: every line through the JSON reader.
// parse_sidecar_event must answer exactly as this does; the tests and the fuzzer hold it to that.
fw::Result<SidecarEvent> parse_with_json_reader(std::string_view line);
}  // namespace detail

}  // namespace mekado::sidecar

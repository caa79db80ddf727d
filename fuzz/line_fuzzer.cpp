// Engine output as the supervisor reads it: the bytes go through the line reader, and every line that is
// not blank after trimming goes to the message parser.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "sidecar/line_reader.hpp"
#include "sidecar/sidecar_event.hpp"

namespace {

using mekado::sidecar::SidecarEvent;

void check(bool holds) {
  if (!holds) std::abort();
}

// A parsed message written back in the object form must read as the same message.
void check_round_trip(const SidecarEvent& event) {
  nlohmann::json object = {{"event", event.event}};
  if (event.url) object["url"] = *event.url;
  if (event.open) object["open"] = *event.open;
  if (event.code) object["code"] = *event.code;
  if (event.log) object["log"] = *event.log;
  if (event.detail) object["detail"] = *event.detail;
  if (event.data_dir) object["data_dir"] = *event.data_dir;
  const auto again = mekado::sidecar::parse_sidecar_event(object.dump());
  check(again.has_value() && *again == event);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A memory file rather than a pipe: no writer thread, and inputs larger than a pipe's capacity still
  // reach the reader, so lines that span many buffer fills are covered.
  mekado::fw::UniqueFd file(::memfd_create("line-fuzzer", MFD_CLOEXEC));
  check(static_cast<bool>(file));
  for (std::size_t written = 0; written < size;) {
    const ssize_t n = ::write(file.get(), data + written, size - written);
    check(n > 0);
    written += static_cast<std::size_t>(n);
  }
  check(::lseek(file.get(), 0, SEEK_SET) == 0);

  mekado::sidecar::LineReader reader(std::move(file));
  std::size_t consumed = 0;
  while (const auto line = reader.next()) {
    check(line->find('\n') == std::string_view::npos);
    consumed += line->size() + 1;
    check(consumed <= size + 1);
    const auto trimmed = mekado::sidecar::trim_unicode_space(*line);
    check(mekado::sidecar::trim_unicode_space(trimmed) == trimmed);
    if (trimmed.empty()) continue;
    const auto event = mekado::sidecar::parse_sidecar_event(trimmed);
    check(event == mekado::sidecar::detail::parse_with_json_reader(trimmed));
    if (event) {
      check_round_trip(*event);
    } else {
      check(!event.error().empty());
    }
  }
  check(!reader.next());
  reader.close();
  check(!reader.next());
  return 0;
}

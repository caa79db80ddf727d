#pragma once
// What a second launch hands the running instance: its working directory and its command line.
//
// On the wire: the directory, two NUL bytes, then the arguments (program path first) separated by one
// NUL each, with no terminator. The directory cannot hold a NUL, so the first NUL of a message always
// starts the separator, and empty arguments stay unambiguous.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mekado::fw::single_instance {

struct Message {
  std::string working_dir;  // empty when the sender could not read it or it was not UTF-8
  std::vector<std::string> arguments;

  bool operator==(const Message&) const = default;
};

// The most a reader takes: above the kernel's limit for a whole command line and its environment.
inline constexpr std::size_t max_message_bytes = 4 * 1024 * 1024;

// The sender's side. Arguments that are not UTF-8 are sent with U+FFFD in place of the invalid bytes,
// so a launch with an odd argument still reaches the running instance.
std::string encode(const Message& message);

// The reader's side: nothing for a message without the separator, with a field that is not UTF-8, or
// longer than max_message_bytes. A message always carries at least the program path (maybe empty).
std::optional<Message> decode(std::string_view bytes);

// "/tmp/" + the identifier with "." and "-" as "_" + "_si.sock".
std::string endpoint_for(std::string_view identifier);

}  // namespace mekado::fw::single_instance

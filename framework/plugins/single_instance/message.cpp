/*
 * Turns a Message into bytes and back, in the format message.hpp sets out, and derives the socket
 * path from the application identifier.
 */
#include "framework/plugins/single_instance/message.hpp"

#include "framework/utf8.hpp"

namespace mekado::fw::single_instance {

std::string encode(const Message& message) {
  // A directory that is not UTF-8 or holds a NUL is sent empty, so the first NUL still starts the
  // separator.
  std::string bytes =
      is_valid_utf8(message.working_dir) && message.working_dir.find('\0') == std::string::npos
          ? message.working_dir
          : std::string();
  bytes.append(2, '\0');
  // Directory "/h" with arguments ["app", "", "x"] encodes as "/h\0\0app\0\0x".
  for (std::size_t i = 0; i < message.arguments.size(); ++i) {
    if (i > 0) bytes.push_back('\0');
    bytes += lossy_utf8(message.arguments[i]);
  }
  return bytes;
}

std::optional<Message> decode(std::string_view bytes) {
  if (bytes.size() > max_message_bytes) return std::nullopt;
  const auto nul = bytes.find('\0');
  // The first NUL must be followed by a second one, or the message is rejected.
  if (nul == std::string_view::npos || nul + 1 >= bytes.size() || bytes[nul + 1] != '\0') return std::nullopt;
  Message message;
  message.working_dir = bytes.substr(0, nul);
  if (!is_valid_utf8(message.working_dir)) return std::nullopt;

  std::string_view rest = bytes.substr(nul + 2);
  // The last argument runs to the end, so an empty rest still yields one empty argument.
  for (;;) {
    const auto end = rest.find('\0');
    const auto argument = rest.substr(0, end);
    if (!is_valid_utf8(argument)) return std::nullopt;
    message.arguments.emplace_back(argument);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return message;
}

std::string endpoint_for(std::string_view identifier) {
  std::string path = "/tmp/";
  // For example, "org.my-app" becomes "/tmp/org_my_app_si.sock".
  for (char c : identifier) path.push_back(c == '.' || c == '-' ? '_' : c);
  return path + "_si.sock";
}

}  // namespace mekado::fw::single_instance

#include "shell/executable_path.hpp"

#include <unistd.h>

namespace mekado::shell {

std::optional<std::string> executable_path() {
  // readlink does not say whether it cut the name short, so the buffer grows until the name fits.
  std::string buffer(256, '\0');
  while (buffer.size() <= (1u << 20)) {
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::nullopt;
}

}  // namespace mekado::shell

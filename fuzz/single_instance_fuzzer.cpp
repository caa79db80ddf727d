// A later launch's message as the running instance reads it: from a connection, up to its end, then
// through the message reader. Whatever a same-user process sends must not crash the listener, and
// every message it accepts must write back to the very same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <sys/socket.h>
#include <unistd.h>

#include "framework/plugins/single_instance/endpoint.hpp"
#include "framework/plugins/single_instance/message.hpp"

namespace {

namespace si = mekado::fw::single_instance;

void check(bool holds) {
  if (!holds) std::abort();
}

// The socket's buffer holds a whole input up to this size, so writing it before reading never blocks.
constexpr std::size_t through_socket_max = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto message = si::decode(bytes);
  if (message) {
    check(!message->arguments.empty());
    check(si::encode(*message) == bytes);
  }

  if (size <= through_socket_max) {
    int pair[2];
    check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
    int buffer = static_cast<int>(through_socket_max * 2);
    ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
    ::setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
    check(::send(pair[1], data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size));
    ::shutdown(pair[1], SHUT_WR);
    const auto read = si::read_message(pair[0], std::chrono::milliseconds(5000));
    check(read == message);
    ::close(pair[0]);
    ::close(pair[1]);
  }
  return 0;
}

// A stand-in for the other side of the single-instance endpoint, for the end-to-end cases:
//   instance_client send PATH ARG...   hands PATH a launch message, as a later launch would
//   instance_client listen PATH OUT    listens at PATH and appends every byte it receives to OUT
//   instance_client stale PATH         leaves a socket file at PATH with nobody listening
// Exit status 0 on success; 2 with the reason on standard error otherwise.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "framework/plugins/single_instance/message.hpp"
#include "framework/unique_fd.hpp"

namespace {

using mekado::fw::UniqueFd;

int failed(const char* what) {
  std::fprintf(stderr, "instance_client: %s: %s\n", what, std::strerror(errno));
  return 2;
}

sockaddr_un address_of(const char* path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof(address.sun_path) - 1);
  return address;
}

int send(const char* path, std::vector<std::string> arguments) {
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  auto address = address_of(path);
  if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    return failed("connect");
  std::error_code error;
  const auto bytes = mekado::fw::single_instance::encode(
      {.working_dir = std::filesystem::current_path(error).string(), .arguments = std::move(arguments)});
  // The other side may hang up at once; what counts for the callers is whether it acted on the message.
  (void)::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  return 0;
}

int listen(const char* path, const char* out) {
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  auto address = address_of(path);
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    return failed("bind");
  if (::listen(socket.get(), 16) != 0) return failed("listen");
  std::ofstream(out).flush();
  for (;;) {
    UniqueFd connection(::accept(socket.get(), nullptr, nullptr));
    if (!connection) return failed("accept");
    char buffer[4096];
    ssize_t got;
    while ((got = ::recv(connection.get(), buffer, sizeof(buffer), 0)) > 0)
      std::ofstream(out, std::ios::app).write(buffer, got);
    std::ofstream(out, std::ios::app) << "<connection>";
  }
}

int stale(const char* path) {
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  auto address = address_of(path);
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    return failed("bind");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 3 && args[0] == "send") return send(argv[2], {args.begin() + 2, args.end()});
  if (args.size() == 3 && args[0] == "listen") return listen(argv[2], argv[3]);
  if (args.size() == 2 && args[0] == "stale") return stale(argv[2]);
  std::fprintf(stderr, "usage: instance_client send PATH ARG... | listen PATH OUT | stale PATH\n");
  return 2;
}

#include "framework/plugins/single_instance/endpoint.hpp"

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "framework/result.hpp"

namespace mekado::fw::single_instance {
namespace {

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

Result<sockaddr_un> address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return fail("endpoint path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

Result<uid_t> peer_uid(int socket) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
    return fail(errno_text("SO_PEERCRED"));
  return credentials.uid;
}

// Held while a launch decides between handing over and listening, so that two launches never both
// find the endpoint free. The file stays: deleting it would let a third launch lock a new one while
// the second still holds the old.
Result<UniqueFd> lock_beside(const std::string& path) {
  const std::string lock_path = path + ".lock";
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock) return fail(errno_text(lock_path.c_str()));
  struct stat info {};
  if (::fstat(lock.get(), &info) != 0) return fail(errno_text("fstat"));
  if (info.st_uid != ::geteuid() || !S_ISREG(info.st_mode))
    return fail(lock_path + " belongs to another user");
  // Bounded: a launch that hangs while holding the lock must not hang every later one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno != EWOULDBLOCK && errno != EINTR) return fail(errno_text("flock"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fail(lock_path + " stayed locked");
}

bool send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Another instance listens at `path`: hand it the message, provided it runs as this user.
Claim hand_over(int socket, const Message& message) {
  auto peer = peer_uid(socket);
  if (!peer) return Unavailable{peer.error()};
  if (*peer != ::geteuid()) return Unavailable{"the running instance belongs to another user"};
  // Whether the running instance takes the message is its own affair; this launch has done its part.
  (void)send_all(socket, encode(message));
  return HandedOver{};
}

Claim listen_at(const std::string& path, const sockaddr_un& address) {
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return Unavailable{errno_text("socket")};
  // Linux gives the socket file the mode of the socket itself (less the umask), so the file is never
  // open to others, not even between bind and the check below. The umask is left alone: it is the
  // whole process's, and other threads may be creating files right now.
  if (::fchmod(socket.get(), 0600) != 0) return Unavailable{errno_text("fchmod")};
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    return Unavailable{errno_text("bind")};
  // Nobody can connect before listen(), so tightening the mode here would still be in time.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return Unavailable{errno_text("lstat")};
  if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0600) != 0) {
    ::unlink(path.c_str());
    return Unavailable{errno_text("chmod")};
  }
  if (::listen(socket.get(), SOMAXCONN) != 0) {
    ::unlink(path.c_str());
    return Unavailable{errno_text("listen")};
  }
  return Listening{std::move(socket)};
}

}  // namespace

Claim claim_endpoint(const std::string& path, const Message& message) {
  auto address = address_of(path);
  if (!address) return Unavailable{address.error()};
  auto lock = lock_beside(path);
  if (!lock) return Unavailable{lock.error()};

  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return Unavailable{errno_text(path.c_str())};
    return listen_at(path, *address);
  }
  // Another user's endpoint is neither talked to nor taken over, whatever it is.
  if (info.st_uid != ::geteuid()) return Unavailable{path + " belongs to another user"};

  if (S_ISSOCK(info.st_mode)) {
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return Unavailable{errno_text("socket")};
    int connected;
    do {
      connected = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
    } while (connected != 0 && errno == EINTR);
    if (connected == 0) {
      lock->reset();
      return hand_over(socket.get(), message);
    }
    if (errno != ECONNREFUSED) return Unavailable{errno_text("connect")};
  }
  // A leftover of an instance that ended without cleaning up: nobody listens there.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Unavailable{errno_text("unlink")};
  return listen_at(path, *address);
}

std::optional<Message> read_message(int connection, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{.fd = connection, .events = POLLIN, .revents = 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    const ssize_t got = ::recv(connection, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return decode(bytes);
    if (bytes.size() + static_cast<std::size_t>(got) > max_message_bytes) return std::nullopt;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

void serve(const UniqueFd& listener, const std::function<void(Message)>& on_message,
           std::chrono::milliseconds deadline) {
  for (;;) {
    UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) {
      // The peer gave up before we got to it, or descriptors ran out for a moment: keep serving.
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE || errno == ENOBUFS ||
          errno == ENOMEM) {
        if (errno != EINTR && errno != ECONNABORTED)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      return;
    }
    auto peer = peer_uid(connection.get());
    if (!peer || *peer != ::geteuid()) continue;
    if (auto message = read_message(connection.get(), deadline)) on_message(std::move(*message));
  }
}

}  // namespace mekado::fw::single_instance

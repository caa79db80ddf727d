#include "loopback_server.hpp"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mekado::test {

LoopbackServer::LoopbackServer(std::string body, std::string extra_headers)
    : body_(std::move(body)), extra_headers_(std::move(extra_headers)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, read back by getsockname below.
  address.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0)
    throw std::runtime_error("bind/listen");
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

std::string LoopbackServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void LoopbackServer::serve() {
  while (!stopping_) {
    pollfd ready{listener_, POLLIN, 0};
    // The 100 ms poll timeout bounds how long the destructor waits for the thread to see
    // stopping_.
    if (::poll(&ready, 1, 100) <= 0) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Read the request head; its content does not matter, every path answers the same page.
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd readable{client, POLLIN, 0};
      // Each wait for more of the request lasts at most 2 seconds; a slow, short or empty request
      // still gets the answer.
      if (::poll(&readable, 1, 2000) <= 0) break;
      ssize_t got = ::read(client, buffer, sizeof buffer);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    // A favicon request gets a 404 with an empty body and without the extra headers, so a
    // Set-Cookie is sent only with the page itself.
    bool favicon = request.starts_with("GET /favicon.ico");
    std::string body = favicon ? std::string() : body_;
    std::string response =
        std::string(favicon ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n") +
        "Content-Type: text/html; charset=utf-8\r\n" + "Content-Length: " + std::to_string(body.size()) +
        "\r\n" + "Connection: close\r\n" + (favicon ? std::string() : extra_headers_) + "\r\n" + body;
    std::size_t sent = 0;
    while (sent < response.size()) {
      // MSG_NOSIGNAL makes a write to a closed client fail with an error instead of raising
      // SIGPIPE in the test process.
      ssize_t wrote = ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) break;
      sent += static_cast<std::size_t>(wrote);
    }
    ::close(client);
  }
}

}  // namespace mekado::test

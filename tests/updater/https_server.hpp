#pragma once
// The loopback HTTPS server of tests/support/https_server.py as a child process, and a test CA for it
// made with tests/support/make_test_ca.sh. See the server's file for its routes and query options.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef MEKADO_TEST_SUPPORT_DIR
#error "MEKADO_TEST_SUPPORT_DIR must name tests/support"
#endif

#include "tests/support/temp_dir.hpp"

namespace mekado::testing {

inline int run_command(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // Standard output is only chatter here; standard error stays, to explain a failure.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ca.pem, server.pem/.key (127.0.0.1, localhost) and wrong.pem/.key (another host name) in `dir`.
inline void make_test_ca(const std::filesystem::path& dir) {
  if (run_command({"/bin/bash", std::string(MEKADO_TEST_SUPPORT_DIR) + "/make_test_ca.sh", dir.string()}) !=
      0)
    throw std::runtime_error("make_test_ca.sh failed");
}

struct ServerOptions {
  std::string certificate = "server";  // the name of a certificate pair in the CA folder
  std::filesystem::path root;          // the folder served; empty: the CA folder
  bool plain = false;                  // also serve plain HTTP
};

class HttpsServer {
 public:
  HttpsServer(const std::filesystem::path& ca_dir, const ServerOptions& options) {
    const std::filesystem::path root = options.root.empty() ? ca_dir : options.root;
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     std::string(MEKADO_TEST_SUPPORT_DIR) + "/https_server.py",
                                     "--cert",
                                     (ca_dir / (options.certificate + ".pem")).string(),
                                     "--key",
                                     (ca_dir / (options.certificate + ".key")).string(),
                                     "--root",
                                     root.string()};
    if (options.plain) argv.push_back("--plain");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      ::close(fds[0]);
      throw std::runtime_error("cannot start the HTTPS server");
    }
    port_ = read_port(fds[0]);
    if (options.plain && port_ > 0) plain_port_ = read_port(fds[0]);
    ::close(fds[0]);
    if (port_ <= 0 || (options.plain && plain_port_ <= 0)) {
      stop();
      throw std::runtime_error("the HTTPS server did not report its port");
    }
  }
  ~HttpsServer() { stop(); }
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string plain_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(plain_port_) + path;
  }

 private:
  // One decimal line, read byte by byte so nothing after it is consumed; the server starts in well under
  // the limit, which only keeps a broken interpreter from hanging the test.
  static int read_port(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      char c = 0;
      if (::read(fd, &c, 1) != 1) return -1;
      if (c == '\n') return std::atoi(line.c_str());
      line.push_back(c);
    }
    return -1;
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int port_ = -1;
  int plain_port_ = -1;
};

}  // namespace mekado::testing

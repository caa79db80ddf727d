#pragma once
// A tiny HTTP server on 127.0.0.1 with an ephemeral port: serves one page to every request, with the
// headers given, until destroyed.
#include <atomic>
#include <string>
#include <thread>

namespace mekado::test {

class LoopbackServer {
 public:
  LoopbackServer(std::string body, std::string extra_headers = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT/"
  std::string url() const;

 private:
  void serve();
  std::string body_;
  std::string extra_headers_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace mekado::test

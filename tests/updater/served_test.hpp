#pragma once
// A test fixture with one loopback HTTPS server per test suite, serving a scratch folder the tests write
// manifests and archives into, and a transport that trusts the server's test CA.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/updater/http.hpp"
#include "tests/updater/https_server.hpp"

namespace mekado::testing {

class ServedTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A proxy of the machine running the tests must not stand between us and loopback.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    scratch_ = new TempDir();
    make_test_ca(scratch_->path() / "ca");
    std::filesystem::create_directories(scratch_->path() / "www");
    server_ = new HttpsServer(scratch_->path() / "ca", {.root = scratch_->path() / "www"});
  }
  static void TearDownTestSuite() {
    delete server_;
    delete scratch_;
    server_ = nullptr;
    scratch_ = nullptr;
  }

  static fw::updater::Transport trusting() {
    fw::updater::Transport transport;
    transport.extra_ca_file = (scratch_->path() / "ca" / "ca.pem").string();
    transport.connect_timeout = std::chrono::seconds(5);
    transport.stall_timeout = std::chrono::seconds(5);
    return transport;
  }
  static std::filesystem::path www() { return scratch_->path() / "www"; }
  static std::string url(const std::string& path) { return server_->url(path); }

  // Writes a file the server then serves at `path`.
  static void serve(const std::string& path, const std::string& content) {
    const auto file = www() / path.substr(1);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }

  static nlohmann::json control(const std::string& route) {
    const auto response = fw::updater::http_get({.url = url(route)}, trusting());
    if (!response || response->status != 200) return nullptr;
    return nlohmann::json::parse(response->body.begin(), response->body.end());
  }
  static int count(const std::string& path) { return control("/count?path=" + path).get<int>(); }
  // The headers of the last request to `path` (names in lower case).
  static nlohmann::json last_headers(const std::string& path) {
    const auto all = control("/requests?path=" + path);
    return all.empty() ? nlohmann::json() : all.back();
  }

  static inline TempDir* scratch_ = nullptr;
  static inline HttpsServer* server_ = nullptr;
};

}  // namespace mekado::testing

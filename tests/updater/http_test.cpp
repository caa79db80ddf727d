// http_get against a real HTTPS server on loopback with a CA made for the run.
#include "framework/updater/http.hpp"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/updater/https_server.hpp"

namespace {

using namespace mekado::fw::updater;
using mekado::fw::Result;
using mekado::testing::HttpsServer;
using mekado::testing::TempDir;

// What /bytes/N of the server sends: byte i is i mod 256.
std::vector<unsigned char> pattern(std::size_t size) {
  // Byte i is i % 256, so 300 bytes run 0..255 and then 0..43.
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i % 256);
  return bytes;
}

class HttpGet : public ::testing::Test {
 protected:
  // The CA, its directory and the server are created once for the suite through static pointers.
  // TearDownTestSuite deletes the server before the directory holding its certificates.
  static void SetUpTestSuite() {
    // A proxy of the machine running the tests must not stand between us and loopback.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    certificates_ = new TempDir();
    mekado::testing::make_test_ca(certificates_->path());
    server_ = new HttpsServer(certificates_->path(), {.plain = true});
  }
  static void TearDownTestSuite() {
    delete server_;
    delete certificates_;
  }

  static Transport trusting() {
    Transport transport;
    // The test CA is added through extra_ca_file. The short timeouts keep the failure cases from
    // waiting long.
    transport.extra_ca_file = (certificates_->path() / "ca.pem").string();
    transport.connect_timeout = std::chrono::seconds(5);
    transport.stall_timeout = std::chrono::seconds(2);
    return transport;
  }
  static Result<HttpResponse> get(const std::string& url, const Transport& transport = trusting()) {
    return http_get({.url = url}, transport);
  }

  static inline TempDir* certificates_ = nullptr;
  static inline HttpsServer* server_ = nullptr;
};

TEST_F(HttpGet, FetchesFromAServerWhoseCaIsTheExtraOne) {
  const auto response = get(server_->url("/bytes/1000"));
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, pattern(1000));
  // content_length comes from the response header, and here it equals the bytes received.
  EXPECT_EQ(response->content_length, 1000u);
}

TEST_F(HttpGet, FollowsARedirectToHttps) {
  const std::string target = server_->url("/bytes/10");
  // The server answers /redirect with a redirect to the address in its to parameter, here another
  // HTTPS path.
  const auto response = get(server_->url("/redirect?to=" + target));
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, pattern(10));
}

TEST_F(HttpGet, RefusesWhatIsNotVerifiedHttps) {
  // This second server presents a certificate named "wrong"; it lives only for this test.
  // system_store_only drops the test CA, so the server must then be refused.
  HttpsServer wrong_host(certificates_->path(), {.certificate = "wrong"});
  Transport system_store_only = trusting();
  system_store_only.extra_ca_file.clear();
  struct Case {
    const char* what;
    std::string url;
    Transport transport;
    const char* error_part;
  };
  // Plain http is refused both directly and after a redirect from HTTPS. A missing extra CA file
  // is reported as such, with no fallback to the system store alone.
  const std::vector<Case> cases = {
      {"certificate for another host", wrong_host.url("/bytes/10"), trusting(), "subject name"},
      {"CA not trusted", server_->url("/bytes/10"), system_store_only, "certificate"},
      {"plain http", server_->plain_url("/bytes/10"), trusting(), "\"http\" not supported"},
      {"redirect to plain http", server_->url("/redirect?to=" + server_->plain_url("/bytes/10")), trusting(),
       "\"http\" not supported"},
      {"missing extra CA file", server_->url("/bytes/10"),
       [] {
         Transport t = trusting();
         t.extra_ca_file += ".missing";
         return t;
       }(),
       "CA file"},
  };
  for (const auto& c : cases) {
    const auto response = get(c.url, c.transport);
    ASSERT_FALSE(response.has_value()) << c.what << ": status " << response->status;
    EXPECT_NE(response.error().find(c.error_part), std::string::npos) << c.what << ": " << response.error();
  }
}

// The variables OpenSSL and the curl tool read must not add a trust anchor behind the updater's back.
TEST_F(HttpGet, IgnoresCaVariablesOfTheEnvironment) {
  const std::string ca = (certificates_->path() / "ca.pem").string();
  const std::vector<const char*> names = {"SSL_CERT_FILE", "CURL_CA_BUNDLE", "SSL_CERT_DIR"};
  for (const char* name : names)
    ::setenv(name, name == names.back() ? certificates_->path().c_str() : ca.c_str(), 1);
  Transport system_store_only = trusting();
  system_store_only.extra_ca_file.clear();
  const auto response = get(server_->url("/bytes/10"), system_store_only);
  for (const char* name : names) ::unsetenv(name);
  ASSERT_FALSE(response.has_value());
  EXPECT_NE(response.error().find("certificate"), std::string::npos) << response.error();
}

TEST_F(HttpGet, ErrorStatusesAreResponses) {
  // 204, 404 and 500 come back as responses with their status, not as errors, so the caller
  // decides what each one means.
  for (const long status : {204L, 404L, 500L}) {
    std::size_t chunks = 0;
    HttpRequest request{.url = server_->url("/status/" + std::to_string(status))};
    request.on_chunk = [&](std::span<const unsigned char>, std::optional<std::uint64_t>) { ++chunks; };
    const auto response = http_get(request, trusting());
    ASSERT_TRUE(response.has_value()) << status << ": " << response.error();
    EXPECT_EQ(response->status, status);
    EXPECT_EQ(chunks, 0u) << status;
    // The body of an error is kept (an error page may explain it), but it is no progress.
    EXPECT_EQ(std::string(response->body.begin(), response->body.end()),
              status == 204 ? "" : "status " + std::to_string(status) + "\n");
  }
}

TEST_F(HttpGet, HandsEachChunkToTheCallbackWithTheContentLength) {
  struct Case {
    const char* query;
    std::optional<std::uint64_t> total;
  };
  // 200,000 bytes sent in pieces of 7000 ensure that several chunks reach the callback in every
  // mode.
  constexpr std::size_t size = 200'000;
  const std::vector<Case> cases = {
      {"?piece=7000", size},
      {"?piece=7000&chunked=1", std::nullopt},
      {"?piece=7000&nolength=1", std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> seen;
    std::size_t chunks = 0;
    std::vector<std::optional<std::uint64_t>> totals;
    HttpRequest request{.url = server_->url("/bytes/" + std::to_string(size) + c.query)};
    request.on_chunk = [&](std::span<const unsigned char> chunk, std::optional<std::uint64_t> total) {
      ++chunks;
      seen.insert(seen.end(), chunk.begin(), chunk.end());
      totals.push_back(total);
    };
    const auto response = http_get(request, trusting());
    ASSERT_TRUE(response.has_value()) << c.query << ": " << response.error();
    EXPECT_EQ(response->body, pattern(size)) << c.query;
    // The callback saw every byte once, in order, and the body was still accumulated in full.
    EXPECT_EQ(seen, response->body) << c.query;
    EXPECT_GT(chunks, 1u) << c.query;
    EXPECT_EQ(response->content_length, c.total) << c.query;
    for (const auto& total : totals) EXPECT_EQ(total, c.total) << c.query;
  }
}

TEST_F(HttpGet, EnforcesTheBodyCapAsBytesArrive) {
  struct Case {
    const char* query;
    std::uint64_t cap;
    bool fits;
  };
  // The cases sit on the boundary: exactly 100,000 bytes fit, while 100,001 fails in all three
  // delivery modes. handed never exceeds the cap, so no byte past the limit reaches the callback.
  const std::vector<Case> cases = {
      {"/bytes/100000?piece=1000", 100'000, true},
      {"/bytes/100001?piece=1000", 100'000, false},
      {"/bytes/100001?piece=1000&chunked=1", 100'000, false},
      {"/bytes/100001?piece=1000&nolength=1", 100'000, false},
  };
  for (const auto& c : cases) {
    std::uint64_t handed = 0;
    HttpRequest request{.url = server_->url(c.query), .max_body_bytes = c.cap};
    request.on_chunk = [&](std::span<const unsigned char> chunk, std::optional<std::uint64_t>) {
      handed += chunk.size();
    };
    const auto response = http_get(request, trusting());
    EXPECT_LE(handed, c.cap) << c.query;
    if (c.fits) {
      ASSERT_TRUE(response.has_value()) << c.query << ": " << response.error();
      EXPECT_EQ(response->body.size(), c.cap);
    } else {
      ASSERT_FALSE(response.has_value()) << c.query;
      EXPECT_NE(response.error().find("exceeds the limit of 100000 bytes"), std::string::npos)
          << c.query << ": " << response.error();
    }
  }
}

// With a stall time-out of 2 s: a body that stops is given up (libcurl averages the speed over a few
// seconds, so that takes some seconds more), one that keeps moving for longer than that in total completes.
TEST_F(HttpGet, AbortsAStalledBodyButNotASlowOne) {
  // The server sends 1000 bytes and then stops, so the stall time-out must end the request.
  const auto stalled = get(server_->url("/bytes/10000?stall_after=1000"));
  ASSERT_FALSE(stalled.has_value());
  EXPECT_NE(stalled.error().find("too slow"), std::string::npos) << stalled.error();

  // 8000 bytes at 1000 bytes every 400 ms take about 3.2 s in total. That is longer than the 2 s
  // stall time-out, yet the request completes because data keeps arriving.
  const auto slow = get(server_->url("/bytes/8000?piece=1000&interval=400"));
  ASSERT_TRUE(slow.has_value()) << slow.error();
  EXPECT_EQ(slow->body, pattern(8000));
}

TEST_F(HttpGet, SendsTheRequestHeadersAndTheUserAgent) {
  get(server_->url("/bytes/1"));
  Transport named = trusting();
  named.user_agent = "custom-agent/1";
  http_get({.url = server_->url("/bytes/2"), .headers = {{"X-Token", "abc"}, {"Accept", "text/plain"}}},
           named);

  // /requests reports the headers the server received for a path, with the names in lower case.
  const auto seen = get(server_->url("/requests?path=/bytes/1"));
  ASSERT_TRUE(seen.has_value());
  const std::string first(seen->body.begin(), seen->body.end());
  EXPECT_NE(first.find("\"user-agent\": \"mekado-updater/"), std::string::npos) << first;

  const auto seen2 = get(server_->url("/requests?path=/bytes/2"));
  ASSERT_TRUE(seen2.has_value());
  const std::string second(seen2->body.begin(), seen2->body.end());
  EXPECT_NE(second.find("\"user-agent\": \"custom-agent/1\""), std::string::npos) << second;
  EXPECT_NE(second.find("\"x-token\": \"abc\""), std::string::npos) << second;
  EXPECT_NE(second.find("\"accept\": \"text/plain\""), std::string::npos) << second;
}

TEST_F(HttpGet, RefusesAHeaderThatWouldSplitTheRequest) {
  // The CR LF in the value would start a new header line, so the request is refused before
  // anything is sent. /count then confirms that the server got zero requests for /bytes/3.
  const auto response = http_get(
      {.url = server_->url("/bytes/3"), .headers = {{"X-Evil", "a\r\nHost: elsewhere"}}}, trusting());
  ASSERT_FALSE(response.has_value());
  EXPECT_NE(response.error().find("invalid request header"), std::string::npos);
  const auto count = get(server_->url("/count?path=/bytes/3"));
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(std::string(count->body.begin(), count->body.end()), "0");
}

}  // namespace

// Cookies of the web view: set by a loopback page, read natively, and kept across a restart.
#include <cstdlib>
#include <filesystem>

#include <glib.h>
#include <unistd.h>

#include "harness.hpp"
#include "loopback_server.hpp"

namespace mekado::test {
namespace {

constexpr const char* cookie_page =
    "<!doctype html><html><head><title>cookie</title></head><body>cookie page</body></html>";
constexpr const char* set_cookie = "Set-Cookie: lang=fr; Path=/; Max-Age=86400\r\n";

bool has_language_cookie(const fw::Result<std::vector<fw::Cookie>>& cookies) {
  if (!cookies) return false;
  for (const auto& cookie : *cookies)
    if (cookie.name == "lang" && cookie.value == "fr" && cookie.domain == "127.0.0.1" && cookie.path == "/")
      return true;
  return false;
}

// Loads the cookie page and answers whether the web view's cookies for the loopback host hold it.
void set_by_page(App app) {
  LoopbackServer server(cookie_page, set_cookie);
  auto window = app.window("main");
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for_page(app, "main", start_url));
  EXPECT_FALSE(has_language_cookie(window->cookies_for_blocking(server.url())));
  ASSERT_TRUE(window->navigate(server.url()));
  ASSERT_TRUE(wait_for_page(app, "main", server.url()));
  auto cookies = window->cookies_for_blocking(server.url());
  ASSERT_TRUE(cookies) << cookies.error();
  EXPECT_TRUE(has_language_cookie(cookies));
}

TEST(Cookies, ASetCookieOfALoopbackPageIsReadBack) { run_app(set_by_page); }

TEST(Cookies, AnAddressThatIsNotValidIsAnError) {
  run_app([](App app) {
    auto window = app.window("main");
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->cookies_for_blocking("not an address"));
  });
}

// The two halves of the restart check, each run in its own process by the test below.
TEST(CookiesRestart, DISABLED_FirstRun) { run_app(set_by_page); }

TEST(CookiesRestart, DISABLED_SecondRun) {
  run_app([](App app) {
    auto window = app.window("main");
    ASSERT_TRUE(window);
    EXPECT_TRUE(has_language_cookie(window->cookies_for_blocking("http://127.0.0.1/")));
  });
}

TEST(Cookies, SurviveARestartWithTheSameDataFolder) {
  std::string data_home = std::filesystem::path(std::getenv("HOME")) / "restart-data";
  std::filesystem::create_directories(data_home);
  ASSERT_EQ(run_tests_in_child("CookiesRestart.DISABLED_FirstRun", data_home), 0);
  EXPECT_TRUE(
      std::filesystem::exists(std::filesystem::path(data_home) / "dev.mekado.e2e" / "cookies.sqlite"));
  EXPECT_EQ(run_tests_in_child("CookiesRestart.DISABLED_SecondRun", data_home), 0);
}

}  // namespace
}  // namespace mekado::test

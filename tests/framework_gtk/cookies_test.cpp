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

int run_self(const std::string& filter, const std::string& data_home) {
  std::string executable = std::filesystem::read_symlink("/proc/self/exe");
  std::string filter_arg = "--gtest_filter=" + filter;
  const char* argv[] = {executable.c_str(), filter_arg.c_str(), "--gtest_also_run_disabled_tests", nullptr};
  g_auto(GStrv) environment = g_get_environ();
  environment = g_environ_setenv(environment, "XDG_DATA_HOME", data_home.c_str(), TRUE);
  int wait_status = -1;
  g_autoptr(GError) error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), environment, G_SPAWN_CHILD_INHERITS_STDIN, nullptr,
                    nullptr, nullptr, nullptr, &wait_status, &error)) {
    ADD_FAILURE() << error->message;
    return -1;
  }
  return g_spawn_check_wait_status(wait_status, nullptr) ? 0 : 1;
}

TEST(Cookies, SurviveARestartWithTheSameDataFolder) {
  std::string data_home = std::filesystem::path(std::getenv("HOME")) / "restart-data";
  std::filesystem::create_directories(data_home);
  ASSERT_EQ(run_self("CookiesRestart.DISABLED_FirstRun", data_home), 0);
  EXPECT_TRUE(
      std::filesystem::exists(std::filesystem::path(data_home) / "dev.mekado.e2e" / "cookies.sqlite"));
  EXPECT_EQ(run_self("CookiesRestart.DISABLED_SecondRun", data_home), 0);
}

}  // namespace
}  // namespace mekado::test

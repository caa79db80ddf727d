/*
 * Tests the page commands that configure registers. locale_from_cookies is checked against a table
 * of cookie lists. The Commands fixture sends splash_locale, splash_failure and unknown names
 * through the fake app's command entry point, then pumps the fake main loop until each answer
 * arrives. Tests check the answers and also the backend calls the fake recorded, such as the
 * cookie request.
 */
#include "shell/commands.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "framework/app_core.hpp"
#include "shell/locale.hpp"
#include "shell/startup.hpp"
#include "sidecar/failure.hpp"
#include "sidecar/recovery.hpp"
#include "tests/framework/fake_app.hpp"

namespace mekado::shell {
namespace {

using fw::Cookie;
using fw::testing::FakeApp;

// The table shows that only an exact "tr" or "en" counts, and only from the first cookie named
// exactly NEXT_LOCALE. In "first one decides" an unknown "xx" comes before a "tr", so the result
// is "en".
TEST(LocaleFromCookies, OnlyTheFirstLocaleCookieWithAnExactValueCounts) {
  struct Case {
    const char* name;
    std::vector<Cookie> cookies;
    const char* locale;
  } cases[] = {
      {"none", {}, "en"},
      {"tr", {{"NEXT_LOCALE", "tr"}}, "tr"},
      {"en", {{"NEXT_LOCALE", "en"}}, "en"},
      {"capitals", {{"NEXT_LOCALE", "TR"}}, "en"},
      {"other language", {{"NEXT_LOCALE", "de"}}, "en"},
      {"empty", {{"NEXT_LOCALE", ""}}, "en"},
      {"first one decides", {{"NEXT_LOCALE", "xx"}, {"NEXT_LOCALE", "tr"}}, "en"},
      {"other cookies first", {{"session", "tr"}, {"NEXT_LOCALE", "tr"}}, "tr"},
      {"name is case-sensitive", {{"next_locale", "tr"}}, "en"},
  };
  // The case name is streamed into the failure message, so a mismatch names its row.
  for (const auto& c : cases) EXPECT_EQ(locale_from_cookies(c.cookies), c.locale) << c.name;
}

// Each test builds a fresh FakeApp with configure, so state set on Recovery or on the fake cookies
// in one test never reaches another.
struct Commands : ::testing::Test {
  FakeApp fake{configure(fw::testing::minimal_context())};

  // Sends `command` as the splash page would and runs the main loop until it is answered.
  fw::Result<fw::Json> call(const std::string& command) {
    // The reply callback may run on another thread, so answer is written and read only under
    // mutex.
    std::mutex mutex;
    std::optional<fw::Result<fw::Json>> answer;
    fake.app->core()->command(
        {.command = command, .window = "main", .webview = "main", .page_url = "app://localhost/index.html"},
        [&](fw::Result<fw::Json> got) {
          std::lock_guard lock(mutex);
          answer = std::move(got);
        });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      // drain runs the work queued for the main loop; answers that depend on that work come only
      // after it.
      fake.state->drain();
      {
        std::lock_guard lock(mutex);
        if (answer) return std::move(*answer);
      }
      // After ten seconds with no reply the call returns a failure, so a hung command fails the
      // test instead of blocking it.
      if (std::chrono::steady_clock::now() > deadline) return fw::fail("no answer");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

TEST_F(Commands, SplashLocaleReadsTheEnginesCookieOnAWorker) {
  fake.state->cookies = std::vector<Cookie>{{"NEXT_LOCALE", "tr", "127.0.0.1", "/"}};
  EXPECT_EQ(call("splash_locale"), fw::Json("tr"));
  // The cookies asked for are the engine's, whatever port it listens on.
  EXPECT_EQ(fake.state->calls_copy().back(), "cookies main http://127.0.0.1/");
}

TEST_F(Commands, SplashLocaleIsEnglishWhenTheCookiesCannotBeRead) {
  // Listing "cookies" in failing makes the fake's cookie call fail; the command must then answer
  // "en" rather than an error.
  fake.state->failing = {"cookies"};
  EXPECT_EQ(call("splash_locale"), fw::Json("en"));
}

TEST_F(Commands, SplashFailureAnswersThePendingFailureWithoutClearingIt) {
  // With nothing pending the answer is JSON null.
  EXPECT_EQ(call("splash_failure"), fw::Json(nullptr));
  fake.app->state<sidecar::Recovery>().pending_failure.set(
      sidecar::Failure{sidecar::FailureCode::NotBuilt, "/x/sidecar.js"});
  const fw::Json expected = {{"code", "not-built"}, {"detail", "/x/sidecar.js"}};
  EXPECT_EQ(call("splash_failure"), expected);
  // The second identical answer shows that reading the failure leaves pending_failure set.
  EXPECT_EQ(call("splash_failure"), expected);
}

TEST_F(Commands, SplashFailureThatCannotBeSerialisedIsAnError) {
  // The detail holds a byte the test expects to make the failure unserialisable; the command must
  // then answer with an error, not a value.
  fake.app->state<sidecar::Recovery>().pending_failure.set(
      sidecar::Failure{sidecar::FailureCode::NotBuilt, "/x/\xff"});
  EXPECT_FALSE(call("splash_failure"));
}

TEST_F(Commands, OtherNamesAreLeftToTheFramework) {
  // A change of case or a trailing space is enough to miss, so names are matched exactly; each
  // unmatched name gets the framework's command_not_found error.
  for (const char* name : {"Splash_locale", "splash_failure ", "other"}) {
    auto answer = call(name);
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error(), fw::command_not_found(name));
  }
}

}  // namespace
}  // namespace mekado::shell

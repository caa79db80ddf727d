/*
 * Exercises refusal, which answers a refusal message when a command call is refused and nothing
 * when it is accepted, and matches_remote_pattern, which compares a page address against a remote
 * grant pattern. A small table grants commands to local pages or to loopback HTTP pages in the
 * "main" window. Table-driven cases then vary command, page address, window and whether the
 * command is the shell's own. A further case shows a grant that lists only webview patterns, and
 * the last test checks scheme, host and port matching on its own.
 */
#include <gtest/gtest.h>

#include "framework/acl/decision.hpp"

namespace mekado::fw::acl {
namespace {

Table small_table() {
  Table table;
  std::vector<Grant> grants{
      {.origin = OriginKind::Local, .windows = {"main"}},
      {.origin = OriginKind::Remote, .remote_pattern = "http://127.0.0.1:*", .windows = {"main"}},
      {.origin = OriginKind::Remote, .remote_pattern = "http://localhost:*", .windows = {"main"}},
  };
  table.commands.push_back({"plugin:notification|notify", grants});
  table.commands.push_back({"plugin:event|listen", {grants[0]}});
  // An application command with a grant: remote content reaches it only through the table.
  table.commands.push_back({"echo", {grants[1]}});
  return table;
}

TEST(AccessDecision, FollowsOriginWindowAndCommand) {
  struct Case {
    const char* command;
    const char* page;
    const char* window;
    bool shell_command;
    bool accepted;
  } cases[] = {
      {"plugin:notification|notify", "app://localhost/index.html", "main", false, true},
      {"plugin:notification|notify", "http://127.0.0.1:38211/", "main", false, true},
      {"plugin:notification|notify", "http://127.0.0.1/settings", "main", false, true},
      {"plugin:notification|notify", "http://localhost:9/a?b", "main", false, true},
      {"plugin:notification|notify", "https://127.0.0.1:38211/", "main", false, false},
      {"plugin:notification|notify", "http://[::1]:38211/", "main", false, false},
      {"plugin:notification|notify", "http://127.0.0.2:38211/", "main", false, false},
      {"plugin:notification|notify", "http://example.invalid/", "main", false, false},
      {"plugin:notification|notify", "http://127.0.0.1:38211/", "other", false, false},
      {"plugin:event|listen", "app://localhost/index.html", "main", false, true},
      {"plugin:event|listen", "http://127.0.0.1:38211/", "main", false, false},
      {"plugin:event|listen", "app://localhost/index.html", "mainly", false, false},
      {"plugin:event|listen", "app://localhost:8080/index.html", "main", false, false},
      {"plugin:event|listen", "app://elsewhere/index.html", "main", false, false},
      {"plugin:updater|check", "app://localhost/index.html", "main", false, false},
      {"splash_locale", "app://localhost/index.html", "main", true, true},
      {"splash_locale", "app://localhost/index.html", "other", true, true},
      {"splash_failure", "http://127.0.0.1:38211/", "main", true, false},
      {"splash_failure", "not a url", "main", true, false},
      {"echo", "http://127.0.0.1:38211/", "main", true, true},
      {"echo", "http://localhost:38211/", "main", true, false},
      {"echo", "http://127.0.0.1:38211/", "other", true, false},
      {"echo", "app://localhost/index.html", "other", true, true},
  };
  auto table = small_table();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " from " + c.page + " in " + c.window);
    auto refused = refusal(table, {.command = c.command,
                                   .page_url = c.page,
                                   .window = c.window,
                                   .webview = c.window,
                                   .shell_command = c.shell_command});
    // An accepted call answers an empty optional. A refused one answers "Command <name> not
    // allowed by ACL", checked in full.
    if (c.accepted) {
      EXPECT_FALSE(refused.has_value());
    } else {
      ASSERT_TRUE(refused.has_value());
      EXPECT_EQ(*refused, std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
}

TEST(AccessDecision, AWebViewPatternAloneIsEnough) {
  Table table;
  // "side*" matches "sidebar" but not "main", and window "w" appears in no windows list. So a
  // webview pattern alone is enough for acceptance.
  table.commands.push_back({"plugin:x|y", {Grant{.origin = OriginKind::Local, .webviews = {"side*"}}}});
  EXPECT_FALSE(refusal(
      table, {.command = "plugin:x|y", .page_url = "app://localhost/", .window = "w", .webview = "sidebar"}));
  EXPECT_TRUE(refusal(
      table, {.command = "plugin:x|y", .page_url = "app://localhost/", .window = "w", .webview = "main"}));
}

TEST(RemotePatterns, MatchSchemeHostAndPort) {
  struct Case {
    const char* pattern;
    const char* page;
    bool match;
  } cases[] = {
      {"http://127.0.0.1:*", "http://127.0.0.1:1/", true},
      {"http://127.0.0.1:*", "HTTP://127.0.0.1:1/", true},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/x", true},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8081/x", false},
      {"http://[::1]:*", "http://[::1]:5/", true},
      {"http://127.0.0.1:*", "http://127.0.0.1.evil.invalid:1/", false},
      {"http://127.0.0.1:*", "http://user@127.0.0.1:1/", true},
      {"http://127.0.0.1:*", "", false},
      {"garbage", "http://127.0.0.1:1/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.page);
    EXPECT_EQ(matches_remote_pattern(c.pattern, c.page), c.match);
  }
}

}  // namespace
}  // namespace mekado::fw::acl

// Resolution of capability files against a permission catalogue, on small files written per test.
#include "config/generator/permissions.hpp"

#include <map>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "config/context.hpp"
#include "framework/acl/decision.hpp"

namespace mekado::config::gen {
namespace {

// What the shell's capabilities give: local content in "main", and for notifications also the two
// loopback patterns.
const Grant local_in_main{
    .origin = fw::acl::OriginKind::Local, .remote_pattern = "", .windows = {"main"}, .webviews = {}};
// Grant lists are compared with ==, so order counts: the local grant first, then one remote grant
// per pattern in the order the capability lists them.
const std::vector<Grant> notification_grants = {
    local_in_main,
    {.origin = fw::acl::OriginKind::Remote,
     .remote_pattern = "http://127.0.0.1:*",
     .windows = {"main"},
     .webviews = {}},
    {.origin = fw::acl::OriginKind::Remote,
     .remote_pattern = "http://localhost:*",
     .windows = {"main"},
     .webviews = {}},
};

// Each test works in its own fresh temporary directory; TearDown removes every file written
// through write() and then the directory.
class PermissionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_autoptr(GError) error = nullptr;
    // g_dir_make_tmp replaces the XXXXXX with a unique suffix.
    g_autofree gchar* made = g_dir_make_tmp("mekado-permissions-XXXXXX", &error);
    // On failure g_dir_make_tmp returns null and sets the error, whose message says why.
    ASSERT_NE(made, nullptr) << error->message;
    dir = made;
  }
  void TearDown() override {
    for (const auto& file : files) g_remove(file.c_str());
    // dir stays empty when SetUp failed, so there is nothing to remove.
    if (!dir.empty()) g_rmdir(dir.c_str());
  }

  // Writes a file into the test directory and returns its full path; the check is EXPECT because a
  // helper that returns a value cannot use gtest's ASSERT macros.
  std::string write(const std::string& name, const std::string& text) {
    g_autofree gchar* path = g_build_filename(dir.c_str(), name.c_str(), nullptr);
    EXPECT_TRUE(g_file_set_contents(path, text.c_str(), static_cast<gssize>(text.size()), nullptr));
    files.emplace_back(path);
    return path;
  }

  std::string dir;
  std::vector<std::string> files;
};

// Two permissions of one command each, and a default set naming both, so granting the set reaches
// both commands in this order.
constexpr const char* kNotificationCatalogue = R"({
  "namespace": "notification",
  "permissions": {
    "notification:allow-notify": {"commands": ["plugin:notification|notify"]},
    "notification:allow-request-permission": {"commands": ["plugin:notification|request_permission"]}
  },
  "sets": {"notification:default": ["notification:allow-notify", "notification:allow-request-permission"]}
})";

// core:default holds only another set, core:event:default, which holds the single listen
// permission: two levels of nesting to expand.
constexpr const char* kCoreCatalogue = R"({
  "namespace": "core",
  "permissions": {"core:event:allow-listen": {"commands": ["plugin:event|listen"]}},
  "sets": {"core:event:default": ["core:event:allow-listen"], "core:default": ["core:event:default"]}
})";

TEST_F(PermissionsTest, RemoteCapabilityGivesALocalGrantAndOnePerPatternInOrder) {
  const auto catalogue = write("notification.json", kNotificationCatalogue);
  const auto capability = write("notifications.json", R"({
    "identifier": "notifications", "windows": ["main"], "local": true,
    "remote": ["http://127.0.0.1:*", "http://localhost:*"], "permissions": ["notification:default"]})");

  auto table = resolve_access({catalogue}, {capability});
  ASSERT_TRUE(table) << table.error();
  const auto& expected = notification_grants;
  ASSERT_EQ(table->size(), 2u);
  EXPECT_EQ((*table)[0].first, "plugin:notification|notify");
  EXPECT_EQ((*table)[1].first, "plugin:notification|request_permission");
  for (const auto& [command, grants] : *table) EXPECT_EQ(grants, expected) << command;
}

TEST_F(PermissionsTest, NestedSetsExpandAndEqualGrantsFromTwoCapabilitiesAppearOnce) {
  const auto core = write("core.json", kCoreCatalogue);
  const auto first = write("a.json", R"({"identifier": "a", "windows": ["main"], "local": true, "remote": [],
                                         "permissions": ["core:default"]})");
  const auto second = write("b.json", R"({"identifier": "b", "windows": ["main"], "local": true,
                                          "remote": ["http://localhost:*"],
                                          "permissions": ["core:event:allow-listen"]})");

  // Capability a reaches listen through two nested sets with a local grant; b adds the same local
  // grant again plus a localhost one, and the duplicate is kept once.
  auto table = resolve_access({core}, {first, second});
  ASSERT_TRUE(table) << table.error();
  ASSERT_EQ(table->size(), 1u);
  EXPECT_EQ(table->front().first, "plugin:event|listen");
  EXPECT_EQ(
      table->front().second,
      (std::vector<Grant>{
          {.origin = fw::acl::OriginKind::Local, .remote_pattern = "", .windows = {"main"}, .webviews = {}},
          {.origin = fw::acl::OriginKind::Remote,
           .remote_pattern = "http://localhost:*",
           .windows = {"main"},
           .webviews = {}}}));
}

// A malformed input pair and a substring that the resolution error must contain.
struct BrokenCase {
  const char* name;
  const char* catalogue;
  const char* capability;
  const char* error;
};
// Lets gtest print a failing parameter by its case name instead of its raw bytes.
void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

class BrokenInputTest : public PermissionsTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenInputTest, FailsTheBuildNamingTheFault) {
  const auto catalogue = write("catalogue.json", GetParam().catalogue);
  const auto capability = write("capability.json", GetParam().capability);
  // Each broken pair must fail resolution outright, with no table produced.
  auto table = resolve_access({catalogue}, {capability});
  ASSERT_FALSE(table);
  EXPECT_NE(table.error().find(GetParam().error), std::string::npos) << table.error();
}

// A well-formed capability, so the cases that use it fail only because of their catalogue.
constexpr const char* kGrantCoreDefault =
    R"({"identifier": "x", "windows": ["main"], "local": true, "remote": [], "permissions": ["core:default"]})";

// The cases cover a misspelt set id, a two-set cycle, a permission id in another namespace, a
// capability with no origin, one with no window, a remote pattern missing its scheme, and
// truncated JSON; each case is named by its name field.
INSTANTIATE_TEST_SUITE_P(
    Resolution, BrokenInputTest,
    ::testing::Values(
        BrokenCase{"UnknownPermission", kCoreCatalogue,
                   R"({"identifier": "x", "windows": ["main"], "local": true, "remote": [],
                       "permissions": ["core:defualt"]})",
                   "\"core:defualt\" is not defined"},
        BrokenCase{"SetContainingItself",
                   R"({"namespace": "core", "permissions": {},
                       "sets": {"core:default": ["core:inner"], "core:inner": ["core:default"]}})",
                   kGrantCoreDefault, "contains itself"},
        BrokenCase{"IdOutsideItsNamespace",
                   R"({"namespace": "core", "permissions": {"updater:allow-check": {"commands": ["c"]}},
                       "sets": {"core:default": []}})",
                   kGrantCoreDefault, "outside the namespace"},
        BrokenCase{"NoOrigin", kCoreCatalogue,
                   R"({"identifier": "x", "windows": ["main"], "local": false, "remote": [],
                       "permissions": ["core:default"]})",
                   "neither local nor remote"},
        BrokenCase{"NoWindowNorWebView", kCoreCatalogue,
                   R"({"identifier": "x", "windows": [], "local": true, "remote": [],
                       "permissions": ["core:default"]})",
                   "neither a window nor a web view"},
        BrokenCase{"RemotePatternWithoutHttpScheme", kCoreCatalogue,
                   R"({"identifier": "x", "windows": ["main"], "local": false, "remote": ["127.0.0.1:*"],
                       "permissions": ["core:default"]})",
                   "not an http(s) URL pattern"},
        BrokenCase{"NotJson", "{", kGrantCoreDefault, "not valid JSON"}),
    [](const auto& test) { return std::string(test.param.name); });

// --- The shell's own table, as compiled in --------------------------------------------------------

// "plugin:window|title" -> "window"
std::string group_of(const std::string& command) {
  // For "plugin:window|title" the colon is at 6 and the bar at 13, so substr(7, 6) yields
  // "window".
  auto colon = command.find(':');
  auto bar = command.find('|');
  return command.substr(colon + 1, bar - colon - 1);
}

class ShellTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = build_context();
    ASSERT_TRUE(built) << built.error();
    // Only the access table is kept from the built context.
    table = std::move(built->access);
  }
  fw::acl::Table table;
};

TEST_F(ShellTableTest, GrantsTheCoreToTheSplashPageAndNotificationsToTheEnginesPagesToo) {
  // The counts add up to 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 28 = 92 core commands plus 16
  // notification ones, 108 in all.
  const std::map<std::string, std::size_t> expected_groups = {
      {"app", 8},       {"event", 4}, {"image", 5},   {"menu", 22},   {"path", 8},
      {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28}, {"notification", 16}};
  std::map<std::string, std::size_t> groups;
  for (const auto& [command, grants] : table.commands) ++groups[group_of(command)];
  EXPECT_EQ(groups, expected_groups);
  ASSERT_EQ(table.commands.size(), 108u);

  // Core commands get only the local grant in main; notification commands also get the two
  // loopback remote grants.
  const std::vector<Grant> core_grants = {local_in_main};
  for (std::size_t i = 0; i < table.commands.size(); ++i) {
    const auto& [command, grants] = table.commands[i];
    // The core's 92 come first, in the order of the capabilities, then the notification plug-in's 16.
    bool notification = group_of(command) == "notification";
    // Position alone must separate the two kinds: index 92 is the first notification command.
    EXPECT_EQ(notification, i >= 92) << command;
    EXPECT_EQ(grants, notification ? notification_grants : core_grants) << command;
  }
  // Shell commands, and the updater and deep-link commands, have no entry in the table at all.
  for (const char* command :
       {"splash_locale", "splash_failure", "plugin:updater|check", "plugin:updater|download_and_install",
        "plugin:deep-link|get_current", "plugin:deep-link|register"})
    EXPECT_EQ(table.grants_for(command), nullptr) << command;
}

// Every command of the table, and the ones outside it, from every kind of page in two windows.
TEST_F(ShellTableTest, DecidesByOriginWindowAndGroup) {
  enum class Page { Splash, Engine, Foreign };
  const std::pair<const char*, Page> pages[] = {
      {"app://localhost/index.html", Page::Splash},
      {"http://127.0.0.1:38211/", Page::Engine},
      {"http://localhost:5173/settings?tab=1", Page::Engine},
      {"https://127.0.0.1:38211/", Page::Foreign},
      {"https://localhost:38211/", Page::Foreign},
      {"http://[::1]:38211/", Page::Foreign},
      {"http://192.168.1.20:38211/", Page::Foreign},
      {"http://127.0.0.1.example.invalid:38211/", Page::Foreign},
      {"app://localhost:1/index.html", Page::Foreign},
  };
  // Every table command, two plug-in commands missing from the table, and the two shell commands.
  std::vector<std::pair<std::string, bool>> commands;  // name, shell command
  for (const auto& [command, grants] : table.commands) commands.emplace_back(command, false);
  for (const char* command : {"plugin:updater|check", "plugin:deep-link|get_current"})
    commands.emplace_back(command, false);
  for (const char* command : {"splash_locale", "splash_failure"}) commands.emplace_back(command, true);

  for (const auto& [page, kind] : pages)
    for (const char* window : {"main", "settings"})
      for (const auto& [command, shell_command] : commands) {
        const auto group = shell_command ? std::string("shell") : group_of(command);
        bool accepted = false;
        // Expected rule: shell commands pass only from the splash page, in any window; table
        // commands pass only in main, all of them from the splash page and only notification ones
        // from engine pages; updater and deep-link never pass.
        if (shell_command)
          accepted = kind == Page::Splash;  // decided without the table, in any window
        else if (group != "updater" && group != "deep-link" && std::string(window) == "main")
          accepted = kind == Page::Splash || (kind == Page::Engine && group == "notification");
        // An accepted call yields an empty refusal; a refused one yields the exact ACL message
        // built from the command name.
        auto refused = fw::acl::refusal(table, {.command = command,
                                                .page_url = page,
                                                .window = window,
                                                .webview = window,
                                                .shell_command = shell_command});
        if (accepted)
          EXPECT_FALSE(refused) << command << " from " << page << " in " << window;
        else
          EXPECT_EQ(refused, "Command " + command + " not allowed by ACL")
              << command << " from " << page << " in " << window;
      }
}

}  // namespace
}  // namespace mekado::config::gen

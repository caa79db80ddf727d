// The deep-link plug-in and the shell's wiring of it, on the fake backend.
#include "framework/plugins/deep_link/deep_link.hpp"

#include <gtest/gtest.h>

#include "shell/plugins.hpp"
#include "tests/framework/fake_app.hpp"

namespace mekado::fw::deep_link {
namespace {

using testing::FakeApp;
using Settings = std::vector<std::pair<std::string, std::string>>;

// The calls the fake backend records when the window is brought forward, in this order; every test
// that expects the window to come forward compares against this list.
const std::vector<std::string> shown = {"show main", "unminimize main", "focus main"};
// The shipped configuration: one desktop protocol with a single scheme.
constexpr const char* configured = R"({"desktop":{"schemes":["mekado"]}})";

// parse_config takes "desktop" as either one protocol object or an array of them and joins their
// schemes in order; a missing "desktop" member or an empty list yields no schemes rather than an
// error.
TEST(DeepLinkConfig, CollectsEverySchemeOfEveryDesktopProtocolInOrder) {
  struct Case {
    const char* name;
    const char* json;
    std::vector<std::string> schemes;
  } cases[] = {
      {"the shipped entry", configured, {"mekado"}},
      {"several schemes", R"({"desktop":{"schemes":["mekado","mekado-dev"]}})", {"mekado", "mekado-dev"}},
      {"a list of protocols", R"({"desktop":[{"schemes":["a"]},{"schemes":["b","c"]}]})", {"a", "b", "c"}},
      {"no desktop member", R"({"mobile":[]})", {}},
      {"no schemes", R"({"desktop":{"schemes":[]}})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = parse_config(c.json);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->schemes, c.schemes);
  }
}

TEST(DeepLinkConfig, RefusesOtherShapes) {
  // Refused in turn: text that is not JSON, a non-object root, null, schemes that are not an
  // array, a non-string scheme, a protocol without schemes, and an array element that is not an
  // object.
  for (const char* json : {"not json", "[]", "null", R"({"desktop":{"schemes":"mekado"}})",
                           R"({"desktop":{"schemes":[1]}})", R"({"desktop":{}})", R"({"desktop":[1]})"}) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(parse_config(json));
  }
}

// links_among never looks at the first argument, matches the scheme regardless of case, and needs
// a colon right after it, so the bare scheme word and a longer scheme with the same prefix are not
// links.
TEST(DeepLinkArguments, AreTheArgumentsWithAConfiguredScheme) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> links;
  } cases[] = {
      {"none", {"/usr/bin/mekado"}, {}},
      {"one link", {"/usr/bin/mekado", "mekado://open/x"}, {"mekado://open/x"}},
      {"scheme in another case", {"prog", "MEKADO:x"}, {"MEKADO:x"}},
      {"other schemes and words",
       {"prog", "https://example.invalid/", "--flag", "mekado", "mekadox://y"},
       {}},
      {"the program path never counts", {"mekado://prog"}, {}},
      {"several, in order", {"prog", "mekado://a", "x", "mekado://b"}, {"mekado://a", "mekado://b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(links_among(c.arguments, {"mekado"}), c.links);
  }
}

// The shell's deep-link wiring in an App built with the plug-in.
struct Wired {
  // The fake app built with the deep-link plug-in; its state records the backend calls the tests
  // compare.
  FakeApp fake;
  // Whatever wire_deep_links wrote to stderr, where a failed registration is reported.
  std::string log;

  // Builds the app, wires deep links while capturing stderr, then drains the fake queue so work
  // posted during wiring, such as links from the command line, has run before the test looks.
  explicit Wired(std::vector<std::pair<std::string, std::string>> settings,
                 std::optional<std::vector<std::string>> command_line = std::nullopt)
      : fake(builder(), context(std::move(settings), std::move(command_line))) {
    ::testing::internal::CaptureStderr();
    shell::wire_deep_links(*fake.app);
    log = ::testing::internal::GetCapturedStderr();
    fake.state->drain();
  }
  // add_deep_links sees only a minimal context; the plug-in settings under test reach the app
  // through the Context that FakeApp is built with.
  static Builder builder() {
    Builder builder;
    shell::add_deep_links(builder, testing::minimal_context());
    return builder;
  }
  // A nullopt command line means the app was started without one, which is not the same as an
  // empty argument list.
  static Context context(std::vector<std::pair<std::string, std::string>> settings,
                         std::optional<std::vector<std::string>> command_line) {
    auto context = testing::minimal_context();
    context.plugin_settings = std::move(settings);
    context.command_line = std::move(command_line);
    return context;
  }
  // Delivers one notification as the plug-in would, runs the work it causes, and answers every
  // call recorded so far; since the constructor drained already, a fresh Wired shows only this
  // delivery's effect unless the command line held links.
  std::vector<std::string> after(std::string notification) {
    DeepLink(*fake.app).deliver(std::move(notification));
    fake.state->drain();
    return fake.state->calls_copy();
  }
};

TEST(DeepLinkWiring, ConfiguredSchemesLogTheFailedRegistrationAtEveryStart) {
  // Each Wired is a separate start; both must log the failure, so nothing remembered from an
  // earlier start silences it.
  for (int start = 0; start < 2; ++start) {
    // The unrelated "updater" entry checks that the deep-link entry is found by name among others.
    Wired wired(Settings{{"deep-link", configured}, {"updater", "{}"}});
    EXPECT_EQ(wired.log, "[deep-link] kayit basarisiz: unsupported platform\n");
  }
  // Registration stops at the first error: one line, not one per scheme.
  Wired several(Settings{{"deep-link", R"({"desktop":{"schemes":["a","b"]}})"}});
  // Two schemes still give a single line, as registration stops at the first error.
  EXPECT_EQ(several.log, "[deep-link] kayit basarisiz: unsupported platform\n");
}

TEST(DeepLinkWiring, NothingIsLoggedWithoutSchemesToRegister) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
  } cases[] = {
      {"no deep-link entry", {{"updater", "{}"}}},
      {"no settings at all", {}},
      {"an entry without schemes", {{"deep-link", R"({"desktop":{"schemes":[]}})"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With no schemes nothing is registered, so there is nothing to fail and nothing to log.
    Wired wired(c.settings);
    EXPECT_EQ(wired.log, "");
    // The subscription is made all the same.
    EXPECT_EQ(wired.after(R"(["mekado://x"])"), shown);
  }
}

// A notification brings the window forward only if it parses as a JSON array whose elements are
// all strings holding absolute URLs, and a web URL must also have a host; an empty array
// qualifies.
TEST(DeepLinkWiring, AListOfUrlsBringsTheWindowForwardAndAnythingElseIsIgnored) {
  struct Case {
    const char* name;
    const char* notification;
    bool shows;
  } cases[] = {
      {"one link", R"(["mekado://x"])", true},
      {"several links", R"(["mekado://a/b?c=d", "mekado:e"])", true},
      {"an empty list is still a list of URLs", "[]", true},
      {"not JSON", "mekado://x", false},
      {"a string", R"("mekado://x")", false},
      {"an object", R"({"urls":["mekado://x"]})", false},
      {"a number in the list", R"(["mekado://x", 1])", false},
      {"a relative address in the list", R"(["mekado://x", "no scheme"])", false},
      {"a web address without host", R"(["https://"])", false},
      {"cut off", R"(["mekado://x")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Wired wired(Settings{{"deep-link", configured}});
    // Each case uses a fresh app, so a window shown by an earlier case cannot leak into the next
    // one's recorded calls.
    EXPECT_EQ(wired.after(c.notification), c.shows ? shown : std::vector<std::string>{});
  }
}

TEST(DeepLinkWiring, ALinkOnTheFirstLaunchsCommandLineArrivesOnceSubscribed) {
  // The constructor's drain has already delivered the command-line link, so the calls are visible
  // without calling after().
  Wired with_link(Settings{{"deep-link", configured}},
                  std::vector<std::string>{"/usr/bin/mekado", "mekado://x"});
  // The links are the window's business only: no page hears of them.
  EXPECT_EQ(with_link.fake.state->calls_copy(), shown);

  // No argument carries the scheme, so nothing is delivered and no call is recorded.
  Wired without(Settings{{"deep-link", configured}}, std::vector<std::string>{"/usr/bin/mekado", "--flag"});
  EXPECT_TRUE(without.fake.state->calls_copy().empty());
}

TEST(DeepLinkWiring, NotificationsBeforeTheSubscriptionWaitForIt) {
  FakeApp fake(Wired::builder(), Wired::context(Settings{{"deep-link", configured}}, std::nullopt));
  // No one is subscribed yet; the notification must be held, not dropped, and must cause no call.
  DeepLink(*fake.app).deliver(R"(["mekado://early"])");
  fake.state->drain();
  EXPECT_TRUE(fake.state->calls_copy().empty());
  ::testing::internal::CaptureStderr();
  // Subscribing is what releases the held notification; the drain below then runs it.
  shell::wire_deep_links(*fake.app);
  (void)::testing::internal::GetCapturedStderr();
  fake.state->drain();
  EXPECT_EQ(fake.state->calls_copy(), shown);
}

// A schemes value that is a string instead of an array makes build() fail, and the error is
// prefixed with the plug-in's name.
TEST(DeepLinkPlugin, AMalformedEntryFailsTheBuild) {
  Builder builder = Wired::builder();
  auto built = builder.build(
      Wired::context(Settings{{"deep-link", R"({"desktop":{"schemes":"mekado"}})"}}, std::nullopt),
      std::make_unique<testing::FakeBackend>(std::make_shared<testing::FakeState>()));
  ASSERT_FALSE(built);
  EXPECT_NE(built.error().find("deep-link: "), std::string::npos);
}

}  // namespace
}  // namespace mekado::fw::deep_link

/*
 * Tests how page requests reach command handlers: ask hands the core a CommandRequest as a page
 * would and keeps the answer and the thread it arrived on. The cases cover unknown commands,
 * immediate and later answers, responders dropped unanswered or answered twice, ACL refusals, the
 * built-in plugin:event commands, dispatch to plugins, and a plugin whose init fails the build. A
 * handler returns false when the command is not its own and true once it has taken the responder.
 */
#include <thread>

#include <gtest/gtest.h>

#include "framework/app_core.hpp"
#include "tests/framework/fake_app.hpp"

namespace mekado::fw {
namespace {

using testing::FakeApp;

// Asset-origin page address used as the default; the refusal cases contrast it with a loopback
// http page.
constexpr const char* splash = "app://localhost/index.html";

// Grants the three plugin:event commands only to Local-origin pages in the window "main".
acl::Table events_table() {
  acl::Table table;
  for (const char* name : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit"})
    table.commands.push_back({name, {acl::Grant{.origin = acl::OriginKind::Local, .windows = {"main"}}}});
  return table;
}

// answer stays empty until the responder calls back, so a test can tell "not answered yet" from an
// error answer.
struct Asked {
  std::optional<Result<Json>> answer;
  std::thread::id answered_on;
};

// Sends one request as a page would and collects the answer.
std::shared_ptr<Asked> ask(FakeApp& fake, std::string command, std::string page_url = splash,
                           std::string window = "main", Json args = Json::object()) {
  // Shared with the callback so the answer outlives ask; the window name fills both window and
  // webview.
  auto asked = std::make_shared<Asked>();
  fake.app->core()->command(CommandRequest{.command = std::move(command),
                                           .args = std::move(args),
                                           .window = window,
                                           .webview = window,
                                           .page_url = std::move(page_url)},
                            [asked](Result<Json> answer) {
                              asked->answer = std::move(answer);
                              asked->answered_on = std::this_thread::get_id();
                            });
  return asked;
}

Builder with_handler(CommandHandler handler) {
  Builder builder;
  builder.commands(std::move(handler));
  return builder;
}

Context context_with(acl::Table table) {
  // Starts from the minimal context and replaces only its ACL table.
  auto context = testing::minimal_context();
  context.access = std::move(table);
  return context;
}

TEST(Commands, AnUnknownCommandAnswersNotFound) {
  // This handler declines every command, so the core answers with command_not_found, whose text is
  // "command <name> not found".
  FakeApp fake(with_handler([](App, const CommandRequest&, Responder&) { return false; }));
  auto asked = ask(fake, "no_such_command");
  ASSERT_TRUE(asked->answer);
  ASSERT_FALSE(*asked->answer);
  EXPECT_EQ(asked->answer->error(), "command no_such_command not found");
  EXPECT_EQ(asked->answer->error(), command_not_found("no_such_command"));
}

TEST(Commands, AnImmediateAnswerReachesThePage) {
  FakeApp fake(with_handler([](App, const CommandRequest& request, Responder& responder) {
    if (request.command != "ping") return false;
    // Resolving before returning true delivers the answer within the command call, so the test
    // needs no drain.
    responder.resolve(Json{{"pong", request.args}});
    return true;
  }));
  auto asked = ask(fake, "ping", splash, "main", Json{1, 2});
  ASSERT_TRUE(asked->answer && *asked->answer);
  EXPECT_EQ(**asked->answer, (Json{{"pong", {1, 2}}}));
}

TEST(Commands, AnAsynchronousAnswerIsDeliveredOnTheMainThread) {
  FakeApp fake(with_handler([](App app, const CommandRequest&, Responder& responder) {
    // The responder is copied into a runtime task and resolved off the main thread; the answer is
    // delivered through the main queue, so the test drains until it appears and then checks it
    // arrived on the test thread.
    app.runtime().spawn([responder]() mutable { responder.resolve("later"); });
    return true;
  }));
  auto asked = ask(fake, "slow");
  while (!asked->answer) fake.state->drain();
  EXPECT_EQ(**asked->answer, "later");
  EXPECT_EQ(asked->answered_on, std::this_thread::get_id());
}

TEST(Commands, AResponderDroppedUnansweredAnswersAnError) {
  // Returning true without answering: once the responder is gone the page gets an error, already
  // present right after ask returns.
  FakeApp fake(with_handler([](App, const CommandRequest&, Responder&) { return true; }));
  auto asked = ask(fake, "forgetful");
  ASSERT_TRUE(asked->answer);
  EXPECT_FALSE(*asked->answer);
}

TEST(Commands, OnlyTheFirstAnswerCounts) {
  // Only resolve(1) reaches the page; the second resolve and the reject are ignored.
  FakeApp fake(with_handler([](App, const CommandRequest&, Responder& responder) {
    responder.resolve(1);
    responder.resolve(2);
    responder.reject("late");
    return true;
  }));
  auto asked = ask(fake, "twice");
  EXPECT_EQ(**asked->answer, 1);
}

TEST(Commands, RefusedRequestsNeverReachTheHandler) {
  bool reached = false;
  FakeApp fake(with_handler([&](App, const CommandRequest&, Responder& responder) {
                 reached = true;
                 responder.resolve(nullptr);
                 return true;
               }),
               context_with(events_table()));
  // splash_failure is accepted from the asset origin and refused from a loopback page; event
  // commands are refused outside "main" or from loopback; plugin:updater|check has no grant at
  // all.
  struct Case {
    const char* command;
    const char* page;
    const char* window;
    bool accepted;
  } cases[] = {
      {"splash_failure", splash, "main", true},
      {"splash_failure", "http://127.0.0.1:4000/", "main", false},
      {"plugin:event|listen", splash, "main", true},
      {"plugin:event|listen", splash, "other", false},
      {"plugin:event|listen", "http://127.0.0.1:4000/", "main", false},
      {"plugin:updater|check", splash, "main", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " from " + c.page + " in " + c.window);
    // Reset for each case so a refusal is checked against this request alone.
    reached = false;
    auto asked = ask(fake, c.command, c.page, c.window, Json{{"event", "x"}});
    ASSERT_TRUE(asked->answer);
    EXPECT_EQ(asked->answer->has_value(), c.accepted);
    if (!c.accepted) {
      // A refusal answers "Command <name> not allowed by ACL" and the handler is never called.
      EXPECT_EQ(asked->answer->error(), std::string("Command ") + c.command + " not allowed by ACL");
      EXPECT_FALSE(reached);
    }
  }
}

TEST(Commands, APageEmitReachesPagesAndNativeListeners) {
  // No handler is set, so plugin:event|emit is served by the core: the payload goes to pages,
  // logged by the fake as "emit hello {...}", and to the native listener.
  FakeApp fake({}, context_with(events_table()));
  Json seen;
  fake.app->listen("hello", [&](const Json& payload) { seen = payload; });
  auto asked =
      ask(fake, "plugin:event|emit", splash, "main", Json{{"event", "hello"}, {"payload", {{"a", 1}}}});
  ASSERT_TRUE(asked->answer && *asked->answer);
  EXPECT_EQ(seen, (Json{{"a", 1}}));
  EXPECT_EQ(fake.state->calls_copy(), (std::vector<std::string>{R"(emit hello {"a":1})"}));
}

TEST(Commands, ListenWithoutAnEventNameIsAnError) {
  FakeApp fake({}, context_with(events_table()));
  // The args carry no "event" field, so the listen request is answered with an error.
  auto asked = ask(fake, "plugin:event|listen", splash, "main", Json::object());
  ASSERT_TRUE(asked->answer);
  EXPECT_FALSE(*asked->answer);
}

// Takes only plugin:echo|say and answers with the request args unchanged; any other command
// returns false.
class EchoPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "echo"; }
  Status init(App) override { return {}; }
  bool command(App, const CommandRequest& request, Responder& responder) override {
    if (request.command != "plugin:echo|say") return false;
    responder.resolve(request.args);
    return true;
  }
};

TEST(Commands, PluginCommandsGoToTheirPlugin) {
  // Plugin commands need their own grant, added here beside the event grants.
  auto table = events_table();
  table.commands.push_back(
      {"plugin:echo|say", {acl::Grant{.origin = acl::OriginKind::Local, .windows = {"main"}}}});
  Builder builder;
  builder.plugin(std::make_unique<EchoPlugin>());
  FakeApp fake(std::move(builder), context_with(std::move(table)));
  auto asked = ask(fake, "plugin:echo|say", splash, "main", "hi");
  EXPECT_EQ(**asked->answer, "hi");
}

// init always fails with "no socket", so any build that includes this plugin fails.
class FailingPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "broken"; }
  Status init(App) override { return fail("no socket"); }
};

TEST(Builder, APluginThatFailsToStartFailsTheBuildWithItsName) {
  Builder builder;
  builder.plugin(std::make_unique<EchoPlugin>()).plugin(std::make_unique<FailingPlugin>());
  // plugin_names keeps the order of adding; the build error is the failing plugin's name, a colon,
  // then its message.
  EXPECT_EQ(builder.plugin_names(), (std::vector<std::string>{"echo", "broken"}));
  auto built = builder.build(testing::minimal_context(),
                             std::make_unique<testing::FakeBackend>(std::make_shared<testing::FakeState>()));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "broken: no socket");
}

}  // namespace
}  // namespace mekado::fw

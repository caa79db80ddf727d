// The notification plug-in behind the shell's real permission table, on a private session bus with a
// stand-in notification service.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "config/context.hpp"
#include "framework/app_core.hpp"
#include "framework/plugins/notification/notification_plugin.hpp"
#include "tests/framework/fake_app.hpp"

namespace mekado::fw {
namespace {

using namespace std::chrono_literals;
using testing::FakeApp;

// The page address most requests claim to come from; it is one of the origins the permission table
// grants.
constexpr const char* engine_page = "http://127.0.0.1:41873/";

// The stand-in service as a child process; it records every notification it is given in a file.
class FakeService {
 public:
  // Starts the server and blocks until its first line of output; passing nullptr instead of
  // "--silent" ends the argument list after the record file.
  explicit FakeService(const std::string& record_file, bool silent = false) {
    g_autoptr(GError) error = nullptr;
    // MEKADO_FAKE_NOTIFICATION_SERVER is a compile-time macro naming the server program.
    process_ = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, MEKADO_FAKE_NOTIFICATION_SERVER,
                                record_file.c_str(), silent ? "--silent" : nullptr, nullptr);
    if (!process_) {
      ADD_FAILURE() << error->message;
      return;
    }
    g_autoptr(GDataInputStream) out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
    // If the child exits before printing, read_line returns null and the comparison reports the
    // failure.
    g_autofree gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
    if (g_strcmp0(line, "ready") != 0) ADD_FAILURE() << "the fake notification service did not start";
  }
  // SIGTERM then wait, so the child has ended and released its bus name before the test tears the
  // bus down.
  ~FakeService() {
    if (!process_) return;
    g_subprocess_send_signal(process_, SIGTERM);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
  }
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

 private:
  GSubprocess* process_ = nullptr;
};

class NotificationPluginTest : public ::testing::Test {
 protected:
  // Each test gets a private session bus; GTestDBus points this process's session bus address at
  // it, and children started afterwards inherit that, so the app and the fake service meet there.
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    g_autoptr(GError) error = nullptr;
    // A fresh folder per test keeps one test's record file from showing up in another's.
    g_autofree gchar* dir = g_dir_make_tmp("mekado-notify-XXXXXX", &error);
    ASSERT_NE(dir, nullptr) << error->message;
    dir_ = dir;
    record_file_ = dir_ + "/received.jsonl";
  }
  void TearDown() override {
    // The app goes first, then the record file and folder, and the bus last, so nothing is still
    // using the bus as it goes down.
    fake_.reset();
    g_remove(record_file_.c_str());
    g_rmdir(dir_.c_str());
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  // The application with the shell's compiled-in permission table and the plug-in alone.
  void start(notification::Options options = {}) {
    // The shell's real context, including its compiled-in permission table, so the tests check
    // that table rather than one of their own.
    auto context = config::build_context();
    ASSERT_TRUE(context) << context.error();
    Builder builder;
    builder.plugin(notification::make_plugin(options));
    fake_.emplace(std::move(builder), std::move(*context));
  }

  // Sends one request as a page would and runs the fake main loop until it is answered.
  Result<Json> ask(const std::string& command, Json args = Json::object(), std::string page = engine_page) {
    // The callback may run during a drain or later; the optional stays empty until it does.
    std::optional<Result<Json>> answer;
    fake_->app->core()->command(CommandRequest{.command = command,
                                               .args = std::move(args),
                                               .window = "main",
                                               .webview = "main",
                                               .page_url = page},
                                [&answer](Result<Json> result) { answer = std::move(result); });
    auto& state = *fake_->state;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!answer && std::chrono::steady_clock::now() < deadline) {
      // Each pass runs queued work; if none ran, it sleeps until something is queued or 50 ms
      // pass, so replies posted from elsewhere wake it without busy spinning.
      if (state.drain() == 0) {
        std::unique_lock lock(state.mutex);
        state.changed.wait_for(lock, 50ms, [&] { return !state.queue.empty(); });
      }
    }
    // After 20 s without an answer the request counts as failed instead of hanging the test.
    if (!answer) return fail("no answer");
    return std::move(*answer);
  }

  // Reads the record file as one JSON object per line; a missing file means nothing was received,
  // and the empty string after the final newline is skipped.
  std::vector<Json> received() const {
    std::vector<Json> lines;
    g_autofree gchar* text = nullptr;
    if (!g_file_get_contents(record_file_.c_str(), &text, nullptr, nullptr)) return lines;
    g_auto(GStrv) split = g_strsplit(text, "\n", -1);
    for (gchar** line = split; *line; ++line)
      if (**line) lines.push_back(Json::parse(*line));
    return lines;
  }

  GTestDBus* bus_ = nullptr;
  std::string dir_;
  std::string record_file_;
  std::optional<FakeApp> fake_;
};

TEST_F(NotificationPluginTest, PermissionQuestionsAnswerGrantedToEveryGrantedOrigin) {
  start();
  // Three origins times three commands: every combination must answer "granted".
  for (const char* page : {"app://localhost/index.html", "http://127.0.0.1:41873/", "http://localhost:5/x"})
    for (const char* command :
         {"plugin:notification|permission_state", "plugin:notification|check_permissions",
          "plugin:notification|request_permission"}) {
      SCOPED_TRACE(std::string(command) + " from " + page);
      auto answer = ask(command, Json::object(), page);
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(*answer, Json("granted"));
    }
}

TEST_F(NotificationPluginTest, NotifyAndShowHandTheTitleAndBodyToTheService) {
  FakeService service(record_file_);
  start();
  // Quotes, non-ASCII letters and newlines must reach the service unchanged; notify itself answers
  // null.
  auto notified =
      ask("plugin:notification|notify", {{"title", "Güncelleme \"hazır\""}, {"body", "satır 1\nsatır 2"}});
  ASSERT_TRUE(notified) << notified.error();
  EXPECT_EQ(*notified, Json(nullptr));
  auto shown = ask("plugin:notification|show", {{"title", "Only a title"}}, "http://localhost:8123/");
  ASSERT_TRUE(shown) << shown.error();

  // The app name comes from the shell's context, not from the page, and a title-only notification
  // is sent with an empty body.
  EXPECT_EQ(received(),
            (std::vector<Json>{
                {{"app_name", "Mekado"}, {"title", "Güncelleme \"hazır\""}, {"body", "satır 1\nsatır 2"}},
                {{"app_name", "Mekado"}, {"title", "Only a title"}, {"body", ""}},
            }));
}

TEST_F(NotificationPluginTest, ANotificationWithoutATextTitleIsRefusedBeforeTheBus) {
  FakeService service(record_file_);
  start();
  // Refused cases: no title, a numeric title, a non-string body, and arguments that are not an
  // object; each error mentions "title" and nothing reaches the service.
  for (const Json& args : {Json::object(), Json{{"title", 5}}, Json{{"title", "t"}, {"body", Json::array()}},
                           Json("just text")}) {
    SCOPED_TRACE(args.dump());
    auto answer = ask("plugin:notification|notify", args);
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("\"title\""), std::string::npos) << answer.error();
  }
  EXPECT_TRUE(received().empty());
}

TEST_F(NotificationPluginTest, GrantedCommandsWithoutABodyAnswerNotFound) {
  start();
  // These commands pass the permission table but have no handler, so each answers exactly
  // command_not_found.
  for (const char* command :
       {"plugin:notification|batch", "plugin:notification|cancel", "plugin:notification|get_active",
        "plugin:notification|get_pending", "plugin:notification|remove_active",
        "plugin:notification|create_channel", "plugin:notification|delete_channel",
        "plugin:notification|list_channels", "plugin:notification|register_action_types",
        "plugin:notification|register_listener", "plugin:notification|remove_listener"}) {
    auto answer = ask(command);
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error(), command_not_found(command));
  }
}

// One broken-service case: its name labels the test, and the flags say whether the service runs
// and whether it holds calls unanswered.
struct BrokenService {
  const char* name;
  bool service_running;
  bool silent;
};
// Lets GoogleTest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const BrokenService& c, std::ostream* out) { *out << c.name; }

class BrokenServiceTest : public NotificationPluginTest,
                          public ::testing::WithParamInterface<BrokenService> {};

// The page gets an error it can show, and the application keeps answering.
TEST_P(BrokenServiceTest, NotifyAnswersAClearErrorAndTheAppCarriesOn) {
  std::optional<FakeService> service;
  if (GetParam().service_running) service.emplace(record_file_, GetParam().silent);
  // The 300 ms timeout bounds the wait on a service that never answers; with no service the call
  // fails without waiting that long.
  start({.timeout = 300ms});
  auto answer = ask("plugin:notification|notify", {{"title", "t"}, {"body", "b"}});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("the notification service did not take the notification: "))
      << answer.error();
  // A later request still succeeds, showing the failed notify left the app able to answer.
  auto granted = ask("plugin:notification|request_permission");
  ASSERT_TRUE(granted) << granted.error();
}

INSTANTIATE_TEST_SUITE_P(Notify, BrokenServiceTest,
                         ::testing::Values(BrokenService{"NoServiceOnTheBus", false, false},
                                           BrokenService{"ServiceThatNeverAnswers", true, true}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace mekado::fw

/*
 * Tests startup wiring. updater_enabled reads the settings list, and configure registers the
 * shared records and leaves unknown commands to the framework. show_main_window drives the main
 * window from any thread. on_window_event and shutdown_sidecar stop an engine child, and
 * build_context_on_thread runs a context build on its own thread. The WithEngine fixture spawns a
 * real child and stores it in SidecarProcess, so tests can check with process_exists whether it
 * was reaped or left running.
 */
#include "shell/startup.hpp"

#include <chrono>

#include <gtest/gtest.h>
#include <pthread.h>

#include "framework/app_core.hpp"
#include "shell/context_thread.hpp"
#include "shell/main_window.hpp"
#include "shell/updater_flag.hpp"
#include "sidecar/recovery.hpp"
#include "sidecar/shutdown.hpp"
#include "sidecar/sidecar_process.hpp"
#include "tests/framework/fake_app.hpp"
#include "tests/support/child.hpp"
#include "updates/update_state.hpp"

namespace mekado::shell {
namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;
using fw::testing::FakeApp;

TEST(UpdaterFlag, IsSetByTheUpdaterKeyWhateverItsValue) {
  // Only an exact "updater" key counts, and its value is not inspected, not even "null". When any
  // setting fails to parse, as "{not json" does, the result is false even though "updater" is
  // present.
  struct Case {
    const char* name;
    Settings settings;
    bool enabled;
  } cases[] = {
      {"present",
       {{"deep-link", R"({"desktop":{"schemes":["mekado"]}})"}, {"updater", R"({"endpoints":[]})"}},
       true},
      {"null value", {{"updater", "null"}}, true},
      {"absent", {{"deep-link", "{}"}}, false},
      {"no settings", {}, false},
      {"does not convert", {{"updater", "{}"}, {"deep-link", "{not json"}}, false},
      {"a near name", {{"Updater", "{}"}, {"updater ", "{}"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(updater_enabled(c.settings), c.enabled);
  }
}

TEST(Configure, RegistersTheThreeSharedRecords) {
  FakeApp fake(configure(fw::testing::minimal_context()));
  // Reaching each record by type aborts when it was not registered.
  (void)fake.app->state<sidecar::SidecarProcess>();
  (void)fake.app->state<sidecar::Recovery>();
  (void)fake.app->state<updates::UpdateState>();
}

TEST(Configure, LeavesUnknownPageCommandsToTheFramework) {
  FakeApp fake(configure(fw::testing::minimal_context()));
  // The answer is checked right after command returns, so the not-found reply must arrive without
  // draining the main loop.
  std::optional<fw::Result<fw::Json>> answer;
  fake.app->core()->command(
      {.command = "nope", .window = "main", .webview = "main", .page_url = "app://localhost/index.html"},
      [&](fw::Result<fw::Json> got) { answer = std::move(got); });
  ASSERT_TRUE(answer && !*answer);
  EXPECT_EQ(answer->error(), fw::command_not_found("nope"));
}

TEST(ShowMainWindow, ShowsRestoresAndFocusesInThatOrder) {
  FakeApp fake;
  show_main_window(*fake.app);
  EXPECT_EQ(fake.state->calls_copy(),
            (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
}

TEST(ShowMainWindow, AFailingStepDoesNotStopTheNext) {
  // Each step is made to fail in turn; all three calls are still recorded.
  for (const char* failing : {"show", "unminimize", "focus"}) {
    SCOPED_TRACE(failing);
    FakeApp fake;
    fake.state->failing = {failing};
    show_main_window(*fake.app);
    EXPECT_EQ(fake.state->calls_copy().size(), 3u);
  }
}

TEST(ShowMainWindow, DoesNothingWhenTheWindowIsGone) {
  FakeApp fake;
  // With no windows left, no backend call is made at all.
  fake.state->windows.clear();
  show_main_window(*fake.app);
  EXPECT_TRUE(fake.state->calls_copy().empty());
}

TEST(ShowMainWindow, FromAWorkerRunsOnTheMainThread) {
  FakeApp fake;
  std::thread worker([&] { show_main_window(*fake.app); });
  while (fake.state->calls_copy().size() < 3) fake.state->drain();
  worker.join();
  EXPECT_EQ(fake.state->calls_copy().back(), "focus main");
}

struct WithEngine : ::testing::Test {
  FakeApp fake{configure(fw::testing::minimal_context())};
  pid_t start(std::vector<std::string> argv) {
    // The pid is read before the child is moved into SidecarProcess, so the test can still look
    // the process up afterwards.
    auto child = testing::spawn_with_input(argv);
    pid_t pid = child.pid();
    fake.app->state<sidecar::SidecarProcess>().child.set(std::move(child));
    return pid;
  }
};

TEST_F(WithEngine, ADestroyedWindowStopsTheEngineThenExitsWithZero) {
  pid_t pid = start({"cat"});
  on_window_event(*fake.app->window("main"), fw::WindowEvent::Destroyed);
  EXPECT_FALSE(testing::process_exists(pid));  // reaped, not a zombie
  // take returns nothing, so the child was unregistered as well as reaped.
  EXPECT_FALSE(fake.app->state<sidecar::SidecarProcess>().child.take().has_value());
  EXPECT_EQ(fake.state->calls_copy(), (std::vector<std::string>{"exit 0"}));
}

TEST_F(WithEngine, OtherWindowEventsChangeNothing) {
  // cat keeps running until its input closes; none of the other events may stop it or call the
  // backend, and the final shutdown_sidecar ends it before the test does.
  pid_t pid = start({"cat"});
  for (auto event : {fw::WindowEvent::CloseRequested, fw::WindowEvent::Resized, fw::WindowEvent::Moved,
                     fw::WindowEvent::Focused, fw::WindowEvent::Unfocused, fw::WindowEvent::ThemeChanged})
    on_window_event(*fake.app->window("main"), event);
  EXPECT_TRUE(testing::process_exists(pid));
  EXPECT_TRUE(fake.state->calls_copy().empty());
  sidecar::shutdown_sidecar(*fake.app);
}

TEST_F(WithEngine, AnExitThatCannotBeDeliveredEndsTheProcessWithZero) {
  // EXPECT_EXIT runs the block in a child process. With the exit call failing, the process must
  // still end with code 0 before it reaches _Exit(3), which would give 3.
  EXPECT_EXIT(
      {
        fake.state->failing = {"exit"};
        on_window_event(*fake.app->window("main"), fw::WindowEvent::Destroyed);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(WithEngine, ShutdownOfAnEngineThatStopsOnEndOfInputDoesNotWaitForTheGrace) {
  // cat ends as soon as its input closes, so shutdown must return long before the 30 s grace; the
  // 10 s bound shows it did not wait it out.
  pid_t pid = start({"cat"});
  auto began = std::chrono::steady_clock::now();
  sidecar::shutdown_sidecar(*fake.app, std::chrono::seconds(30));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  EXPECT_FALSE(testing::process_exists(pid));
}

TEST_F(WithEngine, ShutdownKillsAnEngineThatIgnoresItsInput) {
  // sleep ignores its input, so once the 100 ms grace is over, shutdown has to kill it.
  pid_t pid = start({"sleep", "60"});
  sidecar::shutdown_sidecar(*fake.app, std::chrono::milliseconds(100));
  EXPECT_FALSE(testing::process_exists(pid));
}

TEST_F(WithEngine, ShutdownWithoutAnEngineReturnsAtOnce) {
  sidecar::shutdown_sidecar(*fake.app);
  EXPECT_FALSE(fake.app->state<sidecar::SidecarProcess>().child.take().has_value());
}

TEST(ContextThread, BuildsOnAThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  auto main_id = pthread_self();
  // The build function records its own stack size and whether it runs off the calling thread;
  // pthread_getattr_np is a GNU extension.
  auto outcome = build_context_on_thread([&]() -> fw::Result<fw::Context> {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(pthread_self(), main_id);
    return fw::testing::minimal_context();
  });
  ASSERT_TRUE(outcome.context);
  EXPECT_TRUE(other_thread);
  // 8 << 20 is 8 × 1,048,576 = 8,388,608 bytes, the lowest stack size accepted.
  EXPECT_GE(stack, std::size_t{8} << 20);
  EXPECT_EQ(outcome.context->windows.at(0).label, "main");
}

TEST(ContextThread, ABuildFailureIsReportedAsSuch) {
  // A failing build gives no context and the error BuildFailed, and the build's own message stays
  // as the context's error.
  auto outcome = build_context_on_thread([]() -> fw::Result<fw::Context> { return fw::fail("bad table"); });
  ASSERT_FALSE(outcome.context);
  EXPECT_EQ(outcome.error, ContextError::BuildFailed);
  EXPECT_EQ(outcome.context.error(), "bad table");
}

}  // namespace
}  // namespace mekado::shell

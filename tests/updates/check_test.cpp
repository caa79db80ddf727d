/*
 * Tests check_for_update_once and the looping check_for_update against ServedTest's loopback HTTPS
 * server, using a fake tray application. A newer version must end up pending, written to the
 * marker file, emitted as an event and shown as the first tray menu item. Same, older, empty,
 * broken or failing answers leave nothing pending and emit nothing. The boolean result says
 * whether checking should stop: true after a find or when no updater can be built, false when
 * checking goes on.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "tests/tray/tray_fixture.hpp"
#include "tests/updater/served_test.hpp"
#include "tray/tray_setup.hpp"
#include "updates/update_check.hpp"
#include "updates/update_marker.hpp"
#include "updates/updater_config.hpp"

namespace mekado::updates {
namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// Only the version changes between callers. The single platform key matches the target that
// config() sets.
nlohmann::json manifest(const std::string& version) {
  return {{"version", version},
          {"platforms",
           {{"linux-x86_64-bundle", {{"url", "https://127.0.0.1:1/a.tar.gz"}, {"signature", "sig"}}}}}};
}

struct Check : mekado::testing::ServedTest {
  mekado::testing::TempDir data;
  tray::testing::TrayApp t;

  // Starts from the application's own updater_config and points it at one served path. It fixes
  // the current version at 1.4.0 and the target at linux x86_64 bundle, so results do not depend
  // on the machine, and it trusts the test CA.
  fw::updater::UpdaterConfig config(const std::string& path) {
    auto config = updater_config(t.app());
    config.endpoints = {url(path)};
    config.current_version = *fw::Version::parse("1.4.0");
    config.target = fw::updater::Target{.os = "linux", .arch = "x86_64", .bundle_kind = "bundle"};
    config.transport = trusting();
    return config;
  }

  // Returns nullopt when no marker file exists, so a test can tell "not written" apart from an
  // empty file.
  std::optional<std::string> marker() {
    std::ifstream in(data.path() / marker_file_name);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  Lines emitted() {
    Lines events;
    for (const auto& call : t.fake.state->calls_copy())
      if (call.starts_with("emit ")) events.push_back(call);
    return events;
  }
};

TEST_F(Check, AFoundUpdateIsKeptMarkedAnnouncedAndShownAndEndsChecking) {
  // The manifest says v1.5.0, but the log, the offer and the marker all carry 1.5.0, so the
  // leading v is dropped on parsing.
  serve("/found.json", manifest("v1.5.0").dump());
  t.off_main([&] { tray::setup_tray(t.app()); });
  t.updates().marker_dir.set(data.path().string());
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(check_for_update_once(t.app(), config("/found.json")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[updater] yeni surum: 1.5.0\n");
  EXPECT_EQ(t.updates().pending.get()->version, "1.5.0");
  EXPECT_EQ(marker(), R"({"state":"available","version":"1.5.0"})");
  // drain runs the main-loop work the find queued, so the emit and the tray menu change can be
  // inspected.
  t.fake.state->drain();
  EXPECT_EQ(emitted(), (Lines{R"(emit updater://available "1.5.0")"}));
  EXPECT_EQ(t.fake.state->tray_menu("main").front(), "update Update to 1.5.0");
}

TEST_F(Check, WithoutAnUpdateOrOnFailureCheckingGoesOn) {
  serve("/same.json", manifest("1.4.0").dump());
  serve("/older.json", manifest("1.3.9").dump());
  serve("/broken.json", "{not json");
  struct Case {
    const char* path;
    const char* log_prefix;
  } cases[] = {
      {"/same.json", ""},
      {"/older.json", ""},
      {"/status/204", ""},
      {"/broken.json", "[updater] kontrol basarisiz: "},
      {"/status/500", "[updater] kontrol basarisiz: "},
  };
  // Same and older versions and a 204 are quiet non-finds. Broken JSON and a 500 each log exactly
  // one failure line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(check_for_update_once(t.app(), config(c.path)));
    auto log = ::testing::internal::GetCapturedStderr();
    if (*c.log_prefix) {
      EXPECT_TRUE(log.starts_with(c.log_prefix)) << log;
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    } else {
      EXPECT_EQ(log, "");
    }
    EXPECT_FALSE(t.updates().pending.get());
  }
  t.fake.state->drain();
  EXPECT_TRUE(emitted().empty());
}

TEST_F(Check, AnUpdaterThatCannotBeBuiltStopsCheckingSilently) {
  auto no_endpoints = config("/x.json");
  no_endpoints.endpoints.clear();
  ::testing::internal::CaptureStderr();
  // Here true means stop: with no endpoints no updater can be made, so checking ends and logs
  // nothing.
  EXPECT_TRUE(check_for_update_once(t.app(), no_endpoints));
  // The shipped configuration without the updater settings gives no endpoints either.
  EXPECT_TRUE(check_for_update_once(t.app()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Check, TheCheckerChecksUntilItFindsAnUpdateAndThenAsksNoMore) {
  auto context = fw::testing::minimal_context();
  context.identity.version = *fw::Version::parse("1.4.0");
  context.plugin_settings = {
      {"updater", nlohmann::json{{"endpoints", {url("/loop.json")}}, {"pubkey", "K"}}.dump()}};
  context.updater_extra_ca = trusting().extra_ca_file;
  tray::testing::TrayApp app(context);
  ::testing::internal::CaptureStderr();
  std::thread checker([&] { check_for_update(app.app(), std::chrono::milliseconds(20)); });
  // Nothing is served yet: each check fails and the next follows after the interval.
  for (int i = 0; i < 500 && count("/loop.json") < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The manifest appears only after at least two failed requests; the next check then finds it and
  // check_for_update returns.
  serve("/loop.json", manifest("1.5.0").dump());
  checker.join();  // returns once the update is found
  const int asked = count("/loop.json");
  // Waits five 20 ms intervals to confirm that no request arrived after the find.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(count("/loop.json"), asked);
  const auto log = ::testing::internal::GetCapturedStderr();
  // At least two failures plus the request that found the update.
  EXPECT_GE(asked, 3);
  EXPECT_TRUE(log.starts_with("[updater] kontrol basarisiz: ")) << log;
  EXPECT_TRUE(log.ends_with("[updater] yeni surum: 1.5.0\n")) << log;
  EXPECT_EQ(app.updates().pending.get()->version, "1.5.0");
  app.fake.state->drain();  // the tray refresh the find queued holds the application
}

TEST_F(Check, TheConfigurationsEndpointsKeyAndArgumentsReachTheUpdater) {
  auto context = fw::testing::minimal_context();
  context.plugin_settings = {{"updater", R"({"endpoints":["https://127.0.0.1:9/a.json"],"pubkey":"KEY"})"}};
  context.command_line = std::vector<std::string>{"/opt/m/mekado-desktop", "mekado://x"};
  context.updater_extra_ca = "/tmp/ca.pem";
  tray::testing::TrayApp app(context);
  auto built = updater_config(app.app());
  EXPECT_EQ(built.endpoints, (Lines{"https://127.0.0.1:9/a.json"}));
  EXPECT_EQ(built.pubkey, "KEY");
  EXPECT_EQ(built.args, (Lines{"/opt/m/mekado-desktop", "mekado://x"}));
  EXPECT_EQ(built.transport.extra_ca_file, "/tmp/ca.pem");
  EXPECT_FALSE(built.executable.empty());
  EXPECT_TRUE(built.headers.empty());
  EXPECT_FALSE(built.target_override);
}

}  // namespace
}  // namespace mekado::updates

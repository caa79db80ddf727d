/*
 * Tests install_update on a fake tray application against a loopback HTTPS server. The server's
 * /bytes routes serve a chosen size, piece size, pacing, status or chunked encoding. Every offer
 * carries a signature that cannot verify, so each install ends on the failure path. The tests
 * watch the tray item's text history, the title and badge calls, the marker file and the server's
 * request count. DownloadProgress is checked on its own for which percentages it reports.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/tray/tray_fixture.hpp"
#include "tests/updater/https_server.hpp"
#include "tray/labels.hpp"
#include "tray/tray_setup.hpp"
#include "tray/update_item.hpp"
#include "updates/install_update.hpp"
#include "updates/update_marker.hpp"

namespace mekado::updates {
namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// add(length, total) sums bytes and returns a percentage only when the whole percent changes, and
// nothing when the total is absent or 0. In "rounded down", 199 of 1000 is 19.9 and shows as 19;
// one more byte gives 200, shown as 20. Past the total it keeps counting, so 1500 of 1000 gives
// 150.
TEST(DownloadProgress, ShowsEachWholePercentageOnceAndOnlyWithAUsableTotal) {
  struct Step {
    std::uint64_t length;
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> shown;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"first chunk shows 0", {{1, 1000, 0}, {9, 1000, 1}, {1, 1000, std::nullopt}, {989, 1000, 100}}},
      {"unknown total", {{10, std::nullopt, std::nullopt}, {10, std::nullopt, std::nullopt}}},
      {"total 0", {{10, 0, std::nullopt}}},
      {"more than announced is not clamped", {{1000, 1000, 100}, {500, 1000, 150}}},
      {"rounded down", {{199, 1000, 19}, {1, 1000, 20}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadProgress progress;
    for (const auto& step : c.steps) EXPECT_EQ(progress.add(step.length, step.total), step.shown);
  }
}

// The shell with its tray built and an offer in it, and a loopback HTTPS server to download from.
struct Install : ::testing::Test {
  // One CA folder and one server are shared by every test in the suite; SetUpTestSuite creates
  // them once.
  static inline std::unique_ptr<mekado::testing::TempDir> ca;
  static inline std::unique_ptr<mekado::testing::HttpsServer> server;
  static void SetUpTestSuite() {
    ca = std::make_unique<mekado::testing::TempDir>();
    mekado::testing::make_test_ca(ca->path());
    server = std::make_unique<mekado::testing::HttpsServer>(ca->path(), mekado::testing::ServerOptions{});
  }
  static void TearDownTestSuite() {
    server.reset();
    ca.reset();
  }

  mekado::testing::TempDir data;
  tray::testing::TrayApp t;

  // Builds the tray and stores a pending 1.4.0 update that points at path and has a bad signature.
  // It refreshes the update item, drains the main loop, then clears the recorded calls so each
  // test sees only what install_update causes. "tr" sets the locale cookie before the tray is
  // built.
  void offer(const std::string& path, const std::string& lang = "en") {
    if (lang == "tr") t.set_locale_cookie("tr");
    t.off_main([&] { tray::setup_tray(t.app()); });
    fw::updater::Update update;
    update.version = "1.4.0";
    update.download_url = server->url(path);
    update.signature = "not a signature";
    update.transport.extra_ca_file = (ca->path() / "ca.pem").string();
    t.updates().pending.set(std::move(update));
    t.updates().marker_dir.set(data.path().string());
    tray::refresh_update_item(t.app());
    t.fake.state->drain();
    std::lock_guard lock(t.fake.state->mutex);
    t.fake.state->calls.clear();
  }

  // Plays the main loop until the install has ended the way a failure ends it: the badge comes back
  // last, after `installing` was reset.
  bool wait_for_failure() {
    // The 30 s deadline makes a hang fail the test instead of blocking it; meanwhile the main loop
    // is drained every 2 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      t.fake.state->drain();
      auto calls = t.fake.state->calls_copy();
      // Both checks are needed: installing is reset before the badge comes back, so seeing both
      // means the failure path has finished.
      if (!t.updates().installing.load() && !calls.empty() && calls.back() == "badge main 1") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  void clear_calls() {
    std::lock_guard lock(t.fake.state->mutex);
    t.fake.state->calls.clear();
  }

  Lines item_texts() {
    auto item = t.updates().tray_item.get();
    // history() holds every text the menu item was given, in order, not just the current one.
    return static_cast<const fw::testing::FakeMenuItem&>(*item->backend_item()).history();
  }

  std::string marker() {
    std::ifstream in(data.path() / marker_file_name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  int requests(const std::string& path) {
    fw::updater::Transport transport;
    transport.extra_ca_file = (ca->path() / "ca.pem").string();
    auto answer = fw::updater::http_get({.url = server->url("/count?path=" + path)}, transport);
    // Returns -1 when the count cannot be read, which fails any comparison with a real count.
    if (!answer || answer->status != 200) return -1;
    return std::stoi(std::string(answer->body.begin(), answer->body.end()));
  }
};

TEST_F(Install, WithoutAnOfferNothingHappens) {
  t.off_main([&] { tray::setup_tray(t.app()); });
  install_update(t.app());
  EXPECT_FALSE(t.updates().installing.load());
  t.fake.state->drain();
  EXPECT_FALSE(fs::exists(data.path() / marker_file_name));
}

struct InstallIn : Install, ::testing::WithParamInterface<const char*> {};

TEST_P(InstallIn, ABadSignatureTakesTheFailurePathAfterShowingEveryPercentageOnce) {
  const std::string lang = GetParam();
  const auto& labels = tray::labels_for(lang);
  // 200 KiB in 1 KiB pieces: the first piece is well under one percent.
  offer("/bytes/204800?piece=1024", lang);
  ::testing::internal::CaptureStderr();
  install_update(t.app());
  ASSERT_TRUE(wait_for_failure());
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with("[updater] kurulum basarisiz: "));
  auto texts = item_texts();
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[0], labels.downloading);
  EXPECT_EQ(texts[1], tray::fill(labels.downloading_percent, "0"));
  EXPECT_EQ(texts.back(), labels.update_failed);
  // Between them, each whole percentage at most once, up to 100.
  std::vector<std::string> percents(texts.begin() + 1, texts.end() - 1);
  EXPECT_EQ(std::set<std::string>(percents.begin(), percents.end()).size(), percents.size());
  EXPECT_EQ(percents.back(), tray::fill(labels.downloading_percent, "100"));
  EXPECT_EQ(marker(), R"({"state":"failed","version":"1.4.0"})");
  // The download cleared the arrow and the badge; the failure brought them back.
  Lines presentation;
  for (const auto& call : t.fake.state->calls_copy())
    if (call.starts_with("tray_title") || call.starts_with("badge")) presentation.push_back(call);
  EXPECT_EQ(presentation,
            (Lines{"tray_title main (none)", "badge main (none)", "tray_title main \u2191", "badge main 1"}));
  // A failed install keeps the offer pending, so a later install_update can retry it, as the retry
  // test does.
  EXPECT_TRUE(t.updates().pending.get());
  EXPECT_FALSE(t.updates().installing.load());
}

INSTANTIATE_TEST_SUITE_P(Languages, InstallIn, ::testing::Values("en", "tr"));

TEST_F(Install, WithoutAContentLengthTheItemKeepsSayingDownloading) {
  offer("/bytes/65536?chunked=1&piece=4096");
  ::testing::internal::CaptureStderr();
  install_update(t.app());
  ASSERT_TRUE(wait_for_failure());
  (void)::testing::internal::GetCapturedStderr();
  // A chunked reply has no Content-Length, so progress has no total and no percentage appears
  // between the two texts.
  EXPECT_EQ(item_texts(), (Lines{"Downloading\u2026", "Update failed \u2014 try again"}));
}

TEST_F(Install, AStatusOutside200To299IsTheDownloadsFailure) {
  offer("/bytes/100?status=404");
  ::testing::internal::CaptureStderr();
  install_update(t.app());
  ASSERT_TRUE(wait_for_failure());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[updater] kurulum basarisiz: Download request failed with status: 404\n");
}

TEST_F(Install, TwoQuickRequestsStartOneDownloadAndARetryStartsAnother) {
  offer("/bytes/300000?piece=1024&interval=1");
  ::testing::internal::CaptureStderr();
  install_update(t.app());
  // The pieces are paced so the first download is still running; this second call is dropped while
  // installing is set, and the request count stays at 1.
  install_update(t.app());  // ignored: the first still runs
  ASSERT_TRUE(wait_for_failure());
  EXPECT_EQ(requests("/bytes/300000"), 1);
  // Without clearing, wait_for_failure would match the badge left by the first failure at once.
  clear_calls();
  install_update(t.app());
  ASSERT_TRUE(wait_for_failure());
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(requests("/bytes/300000"), 2);
}

TEST_F(Install, BeforeTheTrayShowsTheItemOnlyTitleAndBadgeChange) {
  offer("/bytes/100?status=500");
  // With no tray item stored, the failure still restores the title, the badge and the failed
  // marker.
  t.updates().tray_item.set(std::nullopt);
  ::testing::internal::CaptureStderr();
  install_update(t.app());
  ASSERT_TRUE(wait_for_failure());
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(t.fake.state->tray("main")->title, "\u2191");
  EXPECT_EQ(t.fake.state->badges["main"], "1");
  EXPECT_EQ(marker(), R"({"state":"failed","version":"1.4.0"})");
}

}  // namespace
}  // namespace mekado::updates

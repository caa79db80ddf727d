// Updater::build and Updater::check against manifests served over HTTPS on loopback.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/updater/updater.hpp"
#include "tests/updater/served_test.hpp"

namespace {

using namespace mekado::fw::updater;
using mekado::fw::Result;
using mekado::fw::Version;
using nlohmann::json;

// The cases below expect this target to look up the platform key linux-x86_64-bundle first, and
// linux-x86_64 as the key without the bundle kind.
const Target linux_target{.os = "linux", .arch = "x86_64", .bundle_kind = "bundle"};

// Port 1 on loopback is also used below as the unreachable endpoint. Check only copies this URL
// into the Update, and these tests compare it as text.
json entry(const std::string& name) {
  return {{"url", "https://127.0.0.1:1/" + name + ".tar.gz"}, {"signature", name + "-signature"}};
}

// The notes and pub_date values are fixed here; FillsTheUpdateWithWhatItsDownloadNeeds expects
// exactly these strings in the Update.
json manifest(const std::string& version, json platforms) {
  return {{"version", version},
          {"notes", "Fixes"},
          {"pub_date", "2026-03-01T10:00:00Z"},
          {"platforms", platforms}};
}

class Check : public mekado::testing::ServedTest {
 protected:
  void SetUp() override {
    // scratch_ comes from ServedTest. create_directories does not fail when the folder already
    // exists, so every test starts with the same bundle path.
    bundle_ = std::filesystem::path(scratch_->path()) / "installed" / "Mekado";
    std::filesystem::create_directories(bundle_);
  }

  // The executable lies inside bundle_, which is what lets Updater::build find a bundle around it.
  // Tests change single fields of this config before building.
  UpdaterConfig config(std::vector<std::string> endpoints) const {
    UpdaterConfig config;
    config.endpoints = std::move(endpoints);
    config.pubkey = "public-key";
    config.current_version = *Version::parse("1.0.0");
    config.executable = (bundle_ / "mekado-desktop").string();
    config.args = {config.executable, "--flag"};
    config.target = linux_target;
    config.transport = trusting();
    return config;
  }

  Result<std::optional<Update>> check(std::vector<std::string> endpoints) const {
    auto updater = Updater::build(config(std::move(endpoints)));
    // The "build: " prefix keeps a construction failure apart from a check failure when an error
    // text is searched for a substring.
    if (!updater) return mekado::fw::fail("build: " + updater.error());
    return updater->check();
  }

  std::filesystem::path bundle_;
};

TEST_F(Check, BuildRefusesAConfigurationItCannotServe) {
  struct Case {
    const char* what;
    std::vector<std::string> endpoints;
    std::string executable;  // empty: the fixture's
    std::string error;
  };
  // Only the start of each error is compared, because the "no bundle" message goes on with a path.
  // In "plain http" a valid HTTPS endpoint comes first, so build must examine every endpoint and
  // not only the first.
  const std::vector<Case> cases = {
      {"no endpoint", {}, "", "Updater does not have any endpoints set."},
      {"plain http",
       {url("/a.json"), "http://127.0.0.1/latest.json"},
       "",
       "The update endpoint is not an HTTPS address: http://127.0.0.1/latest.json"},
      {"no scheme",
       {"127.0.0.1/latest.json"},
       "",
       "The update endpoint is not an HTTPS address: 127.0.0.1/latest.json"},
      {"no bundle",
       {url("/a.json")},
       (scratch_->path() / "nowhere" / "mekado-desktop").string(),
       "The application bundle was not found around"},
  };
  for (const auto& c : cases) {
    auto settings = config(c.endpoints);
    if (!c.executable.empty()) settings.executable = c.executable;
    const auto updater = Updater::build(settings);
    ASSERT_FALSE(updater.has_value()) << c.what;
    EXPECT_EQ(updater.error().substr(0, c.error.size()), c.error) << c.what << ": " << updater.error();
  }
  // An upper-case scheme is accepted. Build succeeds even with this unreachable address, which
  // shows that build does not contact any endpoint.
  EXPECT_TRUE(Updater::build(config({"HTTPS://127.0.0.1:1/latest.json"})).has_value());
}

// One endpoint's answer and what the check makes of it.
TEST_F(Check, ReadsTheManifestOfTheEndpoint) {
  struct Case {
    const char* what;
    std::string body;                    // served as the endpoint's manifest
    std::optional<std::string> version;  // an update of this version; nullopt: see error
    std::string error;                   // empty: no update and no error
    std::string target = "linux-x86_64-bundle";
  };
  // Both keys are present and the full key must win: the cases expect "first" whenever the target
  // is linux-x86_64-bundle.
  const json both = {{"linux-x86_64-bundle", entry("first")}, {"linux-x86_64", entry("second")}};
  // "neither key, not newer" expects an error although 0.1.0 is older than 1.0.0, so a missing
  // platform key is reported even when there is no update. "missing url" and "missing signature"
  // have no platforms object, so the top-level fields are read and the absent one is named.
  const std::vector<Case> cases = {
      {"leading v", manifest("v1.5.0", both).dump(), "1.5.0", ""},
      {"pre-release canonical", manifest("vv2.0.0-rc.1+b.7", both).dump(), "2.0.0-rc.1+b.7", ""},
      {"equal version", manifest("1.0.0", both).dump(), std::nullopt, ""},
      {"older version", manifest("0.9.9", both).dump(), std::nullopt, ""},
      {"only the key without the kind", manifest("1.1.0", {{"linux-x86_64", entry("second")}}).dump(),
       "1.1.0", "", "linux-x86_64"},
      {"neither key, not newer", manifest("0.1.0", {{"darwin-x86_64-app", entry("mac")}}).dump(),
       std::nullopt, "linux-x86_64-bundle"},
      {"bad pub_date", json{{"version", "2.0.0"}, {"pub_date", "1 March 2026"}, {"platforms", both}}.dump(),
       std::nullopt, "invalid value for `pub_date`: "},
      {"missing url", json{{"version", "2.0.0"}, {"signature", "s"}}.dump(), std::nullopt,
       "the `url` field was not set on the updater response"},
      {"missing signature", json{{"version", "2.0.0"}, {"url", "https://127.0.0.1:1/a.tar.gz"}}.dump(),
       std::nullopt, "the `signature` field was not set on the updater response"},
      {"not JSON", "<html>maintenance</html>", std::nullopt, "is not JSON"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // Each case is served at its own indexed path, so a body from an earlier case cannot answer a
    // later one.
    const std::string path = "/read/" + std::to_string(i) + ".json";
    serve(path, c.body);
    const auto result = check({url(path)});
    // A case has three possible outcomes: an error containing c.error, a successful check with no
    // update, or an update whose fields are checked below.
    if (!c.error.empty()) {
      ASSERT_FALSE(result.has_value()) << c.what;
      EXPECT_NE(result.error().find(c.error), std::string::npos) << c.what << ": " << result.error();
      continue;
    }
    ASSERT_TRUE(result.has_value()) << c.what << ": " << result.error();
    if (!c.version) {
      EXPECT_FALSE(result->has_value()) << c.what;
      continue;
    }
    ASSERT_TRUE(result->has_value()) << c.what;
    const Update& update = **result;
    EXPECT_EQ(update.version, *c.version) << c.what;
    EXPECT_EQ(update.target, c.target) << c.what;
    // The expected entry follows from the key used: the full key maps to "first" and the fallback
    // key maps to "second".
    const std::string name = c.target == "linux-x86_64-bundle" ? "first" : "second";
    EXPECT_EQ(update.download_url, "https://127.0.0.1:1/" + name + ".tar.gz") << c.what;
    EXPECT_EQ(update.signature, name + "-signature") << c.what;
  }
}

TEST_F(Check, FillsTheUpdateWithWhatItsDownloadNeeds) {
  const json served = manifest("1.2.0", {{"linux-x86_64-bundle", entry("first")}});
  serve("/fill.json", served.dump());
  auto settings = config({url("/fill.json")});
  settings.headers = {{"X-Channel", "beta"}};
  // The lambda is non-empty, so the later EXPECT_TRUE on the function's bool conversion proves
  // that before_exit was carried into the Update.
  settings.before_exit = [] {};
  const auto updater = Updater::build(settings);
  ASSERT_TRUE(updater.has_value()) << updater.error();
  const auto result = updater->check();
  ASSERT_TRUE(result.has_value() && result->has_value()) << (result ? "no update" : result.error());
  const Update& update = **result;
  EXPECT_EQ(update.current_version, "1.0.0");
  EXPECT_EQ(update.notes, "Fixes");
  EXPECT_EQ(update.pub_date, "2026-03-01T10:00:00Z");
  // raw is the whole parsed manifest, compared as JSON values and not as text.
  EXPECT_EQ(update.raw, served);
  EXPECT_EQ(update.headers, settings.headers);
  EXPECT_EQ(update.pubkey, "public-key");
  // The bundle is the folder holding the executable; here that is bundle_ itself.
  EXPECT_EQ(update.bundle, bundle_.string());
  EXPECT_EQ(update.executable, settings.executable);
  EXPECT_EQ(update.args, settings.args);
  EXPECT_TRUE(update.before_exit);
  EXPECT_EQ(update.transport.extra_ca_file, settings.transport.extra_ca_file);
}

// Which endpoints are asked, in order, and when the search ends.
TEST_F(Check, WalksTheEndpointsInOrder) {
  const std::string good = manifest("2.0.0", {{"linux-x86_64-bundle", entry("first")}}).dump();
  // This manifest has a version but no platforms, url or signature, so the check rejects it as
  // invalid.
  const std::string invalid = json{{"version", "2.0.0"}}.dump();
  struct Case {
    const char* what;
    std::vector<std::string> first;  // the first endpoint: a route, or a file served with this body
    std::string outcome;             // "update", "none", or a part of the error
    bool second_asked;
  };
  // Unreachable, 404, 500 and an invalid manifest let the walk move on to the second endpoint. A
  // valid manifest, a 204 (no update) and malformed JSON (an error) end the walk at the first
  // endpoint.
  const std::vector<Case> cases = {
      {"unreachable, then a manifest", {"unreachable"}, "update", true},
      {"404, then a manifest", {"/status/404"}, "update", true},
      {"500, then a manifest", {"/status/500"}, "update", true},
      {"invalid manifest, then a manifest", {"file", invalid}, "update", true},
      {"a manifest ends the search", {"file", good}, "update", false},
      {"204 ends the search with no update", {"/status/204"}, "none", false},
      {"not JSON ends the search with an error", {"file", "{"}, "is not JSON", false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const std::string base = "/walk/" + std::to_string(i);
    std::string first;
    if (c.first[0] == "unreachable") {
      first = "https://127.0.0.1:1/latest.json";
    } else if (c.first[0] == "file") {
      serve(base + "/first.json", c.first[1]);
      first = url(base + "/first.json");
    } else {
      first = url(c.first[0]);
    }
    // The second endpoint always serves a valid manifest, so its request count alone tells whether
    // the walk reached it.
    serve(base + "/second.json", good);
    const auto result = check({first, url(base + "/second.json")});
    if (c.outcome == "update" || c.outcome == "none") {
      ASSERT_TRUE(result.has_value()) << c.what << ": " << result.error();
      EXPECT_EQ(result->has_value(), c.outcome == "update") << c.what;
    } else {
      ASSERT_FALSE(result.has_value()) << c.what;
      EXPECT_NE(result.error().find(c.outcome), std::string::npos) << c.what << ": " << result.error();
    }
    EXPECT_EQ(count(base + "/second.json"), c.second_asked ? 1 : 0) << c.what;
  }
}

// Three endpoints fail in different ways, and the reported error is the third one's missing url.
// In the second call the 503 of the last endpoint is reported, not the earlier 404.
TEST_F(Check, FailsWithTheLastErrorWhenNoEndpointHasAManifest) {
  serve("/last/invalid.json", json{{"version", "2.0.0"}, {"signature", "s"}}.dump());
  const auto result =
      check({"https://127.0.0.1:1/latest.json", url("/status/500"), url("/last/invalid.json")});
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("the `url` field was not set"), std::string::npos) << result.error();

  const auto statuses = check({url("/status/404"), url("/status/503")});
  ASSERT_FALSE(statuses.has_value());
  EXPECT_NE(statuses.error().find("503"), std::string::npos) << statuses.error();
}

TEST_F(Check, SendsAcceptAndUserAgentAndRewritesThePlaceholders) {
  const std::string body = manifest("1.0.0", {{"linux-x86_64-bundle", entry("first")}}).dump();
  serve("/headers/linux/x86_64/default.json", body);
  // {{target}} becomes the OS ("linux"), and the percent-encoded {{arch}} is also rewritten, to
  // x86_64. The manifest version equals the current one, so the check succeeds with no update
  // after making exactly one request.
  ASSERT_TRUE(check({url("/headers/{{target}}/%7B%7Barch%7D%7D/default.json")}).has_value());
  EXPECT_EQ(count("/headers/linux/x86_64/default.json"), 1);
  const json seen = last_headers("/headers/linux/x86_64/default.json");
  EXPECT_EQ(seen.value("accept", ""), "application/json");
  // rfind with position 0 only matches at the start, so this is a starts-with test on the default
  // agent.
  EXPECT_EQ(seen.value("user-agent", "").rfind("mekado-updater/", 0), 0u) << seen;

  // A configured Accept, whatever its case, is the only one; a transport's agent replaces the default.
  serve("/headers/own.json", body);
  auto settings = config({url("/headers/own.json")});
  // Header names are compared case-insensitively. The server reports them in lower case, which is
  // why x-channel is looked up below.
  settings.headers = {{"aCCept", "application/vnd.mekado+json"}, {"X-Channel", "beta"}};
  settings.transport.user_agent = "mekado-test/3";
  ASSERT_TRUE(Updater::build(settings)->check().has_value());
  const json own = last_headers("/headers/own.json");
  EXPECT_EQ(own.value("accept", ""), "application/vnd.mekado+json");
  EXPECT_EQ(own.value("x-channel", ""), "beta");
  EXPECT_EQ(own.value("user-agent", ""), "mekado-test/3");
}

TEST_F(Check, AnOverrideReplacesTheBuildsPlatformKeys) {
  serve("/override.json",
        manifest("3.0.0", {{"linux-x86_64-bundle", entry("first")}, {"linux-aarch64", entry("arm")}}).dump());
  auto settings = config({url("/override.json")});
  // The override replaces both keys from the target, so only linux-aarch64 is looked up, even
  // though linux-x86_64-bundle is present in the manifest.
  settings.target_override = "linux-aarch64";
  const auto result = Updater::build(settings)->check();
  ASSERT_TRUE(result.has_value() && result->has_value()) << (result ? "no update" : result.error());
  EXPECT_EQ((*result)->target, "linux-aarch64");
  EXPECT_EQ((*result)->download_url, "https://127.0.0.1:1/arm.tar.gz");
}

TEST_F(Check, AManifestOverTheCapIsNotRead) {
  serve("/big.json", manifest("2.0.0", {{"linux-x86_64-bundle", entry("first")}}).dump());
  auto settings = config({url("/big.json")});
  // 20 bytes is far below the size of the served manifest, so the cap must stop the read.
  settings.transport.max_manifest_bytes = 20;
  const auto result = Updater::build(settings)->check();
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("exceeds the limit of 20 bytes"), std::string::npos) << result.error();
}

}  // namespace

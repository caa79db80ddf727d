// scripts/release, run as a release is made: a key made now, a small bundle, and the outputs read back by
// the updater's own reader and verifier.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/updater/base64.hpp"
#include "framework/updater/manifest.hpp"
#include "framework/updater/minisign.hpp"
#include "framework/updater/platform_key.hpp"
#include "tests/updater/tool_run.hpp"

namespace mekado::fw::updater {
namespace {

using testing::read_file;
using testing::run_tool;
using testing::TempDir;

// This must be an https URL, because the script refuses plain http. Each manifest URL is this
// base, a slash and the archive name.
constexpr const char* kBaseUrl = "https://updates.example.test/releases";
const Target kLinux{.os = "linux", .arch = "x86_64", .bundle_kind = "bundle"};

class ReleaseTool : public ::testing::Test {
 protected:
  // Creates a fresh minisign key pair with -W, meaning no password, so the tool never prompts;
  // run_tool feeds stdin from /dev/null, so a prompt would fail rather than hang. It then lays out
  // a tiny bundle with one script and one resource.
  void SetUp() override {
    const auto made =
        run_tool({"minisign", "-G", "-W", "-p", dir_ / "release.pub", "-s", dir_ / "release.key"});
    ASSERT_TRUE(made.succeeded) << made.err;
    std::filesystem::create_directories(dir_ / "build/mekado-desktop/resources");
    testing::write_file(dir_ / "build/mekado-desktop/mekado-desktop", "#!/bin/sh\n");
    testing::write_file(dir_ / "build/mekado-desktop/resources/sidecar.js", "// engine\n");
  }

  // Argument positions matter. RefusesWhatTheUpdaterCouldNotUse overwrites index 3 (bundle path)
  // and 9 (base URL) by number and prints 5 (version), so any reordering here must be matched
  // there.
  std::vector<std::string> release_args(const std::string& version) const {
    return {"bash",       MEKADO_RELEASE_SCRIPT,
            "--bundle",   dir_ / "build/mekado-desktop",
            "--version",  version,
            "--key",      dir_ / "release.key",
            "--base-url", kBaseUrl,
            "--out",      dir_ / "out",
            "--notes",    "Hata duzeltmeleri"};
  }

  TempDir dir_;
};

class ReleaseModes : public ReleaseTool, public ::testing::WithParamInterface<bool> {};

// Runs once per signing mode: false uses the default prehashed signature, true passes --legacy.
TEST_P(ReleaseModes, WritesASignedArchiveAndAManifestTheUpdaterAccepts) {
  const bool legacy = GetParam();
  std::vector<std::string> args = release_args("1.5.0-rc.1");
  if (legacy) args.push_back("--legacy");
  const auto released = run_tool(args);
  ASSERT_TRUE(released.succeeded) << released.err;

  // The archive is named product-version-os-arch, without the bundle kind; here that is 1.5.0-rc.1
  // and linux-x86_64.
  const std::string archive_name = "mekado-desktop-1.5.0-rc.1-linux-x86_64.tar.gz";
  const std::string archive = dir_ / ("out/" + archive_name);
  const auto listed = run_tool({"tar", "-tzf", archive});
  ASSERT_TRUE(listed.succeeded) << listed.err;
  std::istringstream entries(listed.out);
  std::vector<std::string> names;
  for (std::string line; std::getline(entries, line);) names.push_back(line);
  EXPECT_EQ(names,
            (std::vector<std::string>{"mekado-desktop/", "mekado-desktop/mekado-desktop",
                                      "mekado-desktop/resources/", "mekado-desktop/resources/sidecar.js"}));

  const auto manifest = parse_manifest(nlohmann::json::parse(read_file(dir_ / "out/latest.json")));
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(manifest->version.to_string(), "1.5.0-rc.1");
  EXPECT_EQ(manifest->notes, "Hata duzeltmeleri");
  ASSERT_TRUE(manifest->pub_date.has_value());
  // The manifest holds two platform entries, and pick_platform takes linux-x86_64-bundle, the
  // first key platform_keys yields for this target.
  EXPECT_EQ(manifest->platforms.size(), 2u);
  const auto picked = pick_platform(*manifest, platform_keys(kLinux));
  ASSERT_TRUE(picked.has_value()) << picked.error();
  EXPECT_EQ(picked->first, "linux-x86_64-bundle");
  EXPECT_EQ(picked->second.url, std::string(kBaseUrl) + "/" + archive_name);
  // The manifest's signature is the whole .minisig file in base64, and the public key file is
  // handed to the verifier the same way.
  EXPECT_EQ(picked->second.signature, base64_encode(read_file(archive + ".minisig")));

  const std::string bytes = read_file(archive);
  const Status verified =
      verify_minisign(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
                      picked->second.signature, base64_encode(read_file(dir_ / "release.pub")));
  EXPECT_TRUE(verified.has_value()) << verified.error();
  const std::string signature_text = read_file(archive + ".minisig");
  // The second line of a .minisig file is the base64 signature, whose decoded bytes start with a
  // two-byte algorithm tag. Its second byte is 'd' for legacy signing of the file and 'D' for the
  // prehashed form.
  const std::size_t second_line = signature_text.find('\n') + 1;
  const auto signature_line =
      base64_decode(signature_text.substr(second_line, signature_text.find('\n', second_line) - second_line));
  ASSERT_TRUE(signature_line.has_value());
  EXPECT_EQ(signature_line->at(1), legacy ? 'd' : 'D');
}

// Names the instances Prehashed and Legacy instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Modes, ReleaseModes, ::testing::Values(false, true),
                         [](const auto& mode) { return mode.param ? "Legacy" : "Prehashed"; });

TEST_F(ReleaseTool, RefusesWhatTheUpdaterCouldNotUse) {
  auto bad_version = release_args("v1.5.0");
  auto plain_http = release_args("1.5.0");
  plain_http[9] = "http://updates.example.test";
  auto no_bundle = release_args("1.5.0");
  no_bundle[3] = dir_ / "missing";
  for (const auto& args : {bad_version, plain_http, no_bundle}) {
    const auto released = run_tool(args);
    EXPECT_FALSE(released.succeeded) << args[3] << " " << args[5] << " " << args[9];
    EXPECT_NE(released.err.find("release: "), std::string::npos) << released.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out/latest.json"));
}

}  // namespace
}  // namespace mekado::fw::updater

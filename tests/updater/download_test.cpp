// download_and_install and restart: a release made by scripts/release at test time, served over HTTPS on
// loopback, found by a check, downloaded, verified and installed over a scratch bundle.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/updater/base64.hpp"
#include "framework/updater/updater.hpp"
#include "tests/updater/served_test.hpp"

namespace {

using namespace mekado::fw::updater;
using mekado::fw::Status;
using mekado::fw::Version;
using mekado::testing::run_command;

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

class Download : public mekado::testing::ServedTest {
 protected:
  // One key pair and one signed release for the suite: minisign and tar are the slow part.
  static void SetUpTestSuite() {
    // The base suite setup runs first, before scratch_ and www() are used below.
    ServedTest::SetUpTestSuite();
    const auto keys = scratch_->path() / "keys";
    std::filesystem::create_directories(keys);
    // -G creates the key pair and -W leaves the secret key without a password, so no prompt blocks
    // the run.
    ASSERT_EQ(run_command({"/usr/bin/minisign", "-G", "-W", "-p", (keys / "release.pub").string(), "-s",
                           (keys / "release.key").string()}),
              0);
    const auto source = scratch_->path() / "source" / "Mekado";
    write_text(source / "mekado-desktop", "#!/bin/sh\necho new\n");
    write_text(source / "VERSION", "2.0.0\n");
    // The release script writes the archive, its signature and a manifest under www()/rel, with
    // URLs under url("/rel"). found_update then reads that manifest as rel/latest.json.
    ASSERT_EQ(run_command({"/bin/bash", MEKADO_RELEASE_SCRIPT, "--bundle", source.string(), "--version",
                           "2.0.0", "--key", (keys / "release.key").string(), "--base-url", url("/rel"),
                           "--out", (www() / "rel").string()}),
              0);
    // A signature by the same key over other bytes.
    write_text(keys / "other", "other bytes");
    // A valid signature by the release key, made over different bytes. It is used later as a
    // signature that must fail to verify against the archive.
    ASSERT_EQ(run_command({"/usr/bin/minisign", "-S", "-s", (keys / "release.key").string(), "-m",
                           (keys / "other").string(), "-x", (keys / "other.minisig").string()}),
              0);
  }

  void SetUp() override {
    bundle_ = scratch_->path() / "installed" / "Mekado";
    // The old bundle is removed and rewritten, so an install from an earlier test or loop round
    // cannot leave VERSION at 2.0.0.
    std::filesystem::remove_all(bundle_);
    write_text(bundle_ / "mekado-desktop", "#!/bin/sh\necho old\n");
    write_text(bundle_ / "VERSION", "1.0.0\n");
  }

  // The update a check finds in the release's own manifest.
  Update found_update() const {
    UpdaterConfig config;
    config.endpoints = {url("/rel/latest.json")};
    // The key is given as base64 of the whole .pub file text. The second signature case below
    // encodes a .minisig file the same way.
    config.pubkey = base64_encode(read_text(scratch_->path() / "keys" / "release.pub"));
    config.current_version = *Version::parse("1.0.0");
    config.executable = (bundle_ / "mekado-desktop").string();
    config.target = {.os = "linux", .arch = "x86_64", .bundle_kind = "bundle"};
    config.transport = trusting();
    auto updater = Updater::build(config);
    EXPECT_TRUE(updater.has_value()) << updater.error();
    auto result = updater->check();
    EXPECT_TRUE(result.has_value() && result->has_value()) << (result ? "no update" : result.error());
    return **result;
  }

  static std::string archive_path(const Update& update) {
    // Keeps the part of the URL from "/rel/" on, which is the server path used for last_headers
    // and for the file size under www().
    return update.download_url.substr(update.download_url.find("/rel/"));
  }

  std::filesystem::path bundle_;
};

// Records what the two callbacks observed: bytes and chunk count, the total passed with each
// chunk, how often the done callback ran, and whether any chunk arrived after it.
struct Progress {
  std::uint64_t received = 0;
  std::size_t chunks = 0;
  std::vector<std::optional<std::uint64_t>> totals;
  int done = 0;
  bool chunk_after_done = false;
};

Status download(const Update& update, Progress& progress) {
  return download_and_install(
      update,
      [&progress](std::uint64_t length, std::optional<std::uint64_t> total) {
        progress.received += length;
        ++progress.chunks;
        progress.totals.push_back(total);
        if (progress.done) progress.chunk_after_done = true;
      },
      [&progress] { ++progress.done; });
}

TEST_F(Download, InstallsTheVerifiedArchiveWithProgress) {
  const Update base = found_update();
  ASSERT_EQ(base.version, "2.0.0");
  const std::string path = archive_path(base);
  // substr(1) drops the leading slash, so the path joins relative to www() instead of replacing
  // it.
  const std::uint64_t size = std::filesystem::file_size(www() / path.substr(1));
  struct Case {
    const char* query;
    std::optional<std::uint64_t> total;
  };
  // The archive is sent three ways: with a Content-Length, chunked, and with no length. Only the
  // first may report a total; the others must pass nullopt with every chunk.
  for (const Case& c : {Case{"?piece=100", size}, Case{"?piece=100&chunked=1", std::nullopt},
                        Case{"?piece=100&nolength=1", std::nullopt}}) {
    // SetUp is called again to restore the old bundle, so each round really installs 2.0.0 over
    // 1.0.0.
    SetUp();
    Update update = base;
    update.download_url += c.query;
    Progress progress;
    const auto installed = download(update, progress);
    ASSERT_TRUE(installed.has_value()) << c.query << ": " << installed.error();
    EXPECT_EQ(progress.received, size) << c.query;
    EXPECT_GT(progress.chunks, 1u) << c.query;
    for (const auto& total : progress.totals) EXPECT_EQ(total, c.total) << c.query;
    EXPECT_EQ(progress.done, 1) << c.query;
    EXPECT_FALSE(progress.chunk_after_done) << c.query;
    EXPECT_EQ(read_text(bundle_ / "VERSION"), "2.0.0\n") << c.query;
  }
  const auto headers = last_headers(path);
  EXPECT_EQ(headers.value("accept", ""), "application/octet-stream");
  EXPECT_EQ(headers.value("user-agent", "").rfind("mekado-updater/", 0), 0u) << headers;
}

TEST_F(Download, FailsWithoutTouchingTheBundle) {
  const Update base = found_update();
  const std::string other_signature = base64_encode(read_text(scratch_->path() / "keys" / "other.minisig"));
  struct Case {
    const char* what;
    std::string url;
    std::string signature;
    std::string error;  // the whole text, or its start when it ends with "..."
    int done;
  };
  // A done value of 0 marks failures before the archive arrived. A done value of 1 marks signature
  // failures, where the download finished and verification then failed. An error of just "..."
  // leaves an empty prefix, so in those cases any message passes.
  const std::vector<Case> cases = {
      {"404", url("/status/404"), base.signature, "Download request failed with status: 404", 0},
      {"500", url("/status/500"), base.signature, "Download request failed with status: 500", 0},
      {"signature over other bytes", base.download_url, other_signature, "...", 1},
      {"signature not base64", base.download_url, "not a signature", "...", 1},
      {"unreachable", "https://127.0.0.1:1/a.tar.gz", base.signature, "request to https://127.0.0.1:1/...",
       0},
  };
  for (const auto& c : cases) {
    Update update = base;
    update.download_url = c.url;
    update.signature = c.signature;
    Progress progress;
    const auto installed = download(update, progress);
    ASSERT_FALSE(installed.has_value()) << c.what;
    if (c.error.ends_with("...")) {
      const std::string start = c.error.substr(0, c.error.size() - 3);
      EXPECT_EQ(installed.error().substr(0, start.size()), start) << c.what << ": " << installed.error();
    } else {
      EXPECT_EQ(installed.error(), c.error) << c.what;
    }
    EXPECT_EQ(progress.done, c.done) << c.what;
    // An error page is no progress of the archive.
    if (c.done == 0) {
      EXPECT_EQ(progress.chunks, 0u) << c.what;
    }
    EXPECT_EQ(read_text(bundle_ / "VERSION"), "1.0.0\n") << c.what;
  }
}

TEST_F(Download, AnArchiveOverTheCapIsRefused) {
  Update update = found_update();
  // The archive is larger than 100 bytes, so the cap is hit before the download completes and the
  // done callback never runs.
  update.transport.max_archive_bytes = 100;
  Progress progress;
  const auto installed = download(update, progress);
  ASSERT_FALSE(installed.has_value());
  EXPECT_NE(installed.error().find("exceeds the limit of 100 bytes"), std::string::npos) << installed.error();
  EXPECT_EQ(progress.done, 0);
  EXPECT_EQ(read_text(bundle_ / "VERSION"), "1.0.0\n");
}

// The fork is needed because a successful restart replaces the calling process. The child's status
// is then the new image's exit code. 100 means restart returned success, 101 means it returned an
// error, and -1 means the child did not exit normally.
int exit_status_of_restart(const Update& update) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const auto failed = restart(update);
    ::_exit(failed.has_value() ? 100 : 101);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Restart, RunsTheRecordedExecutableWithTheOriginalArguments) {
  Update update;
  update.executable = "/bin/sh";
  // The status comes from the last argument: the arguments reach the new image, in order.
  update.args = {"sh", "-c", "exit $1", "sh", "7"};
  EXPECT_EQ(exit_status_of_restart(update), 7);

  update.executable = "/nonexistent/mekado-desktop";
  EXPECT_EQ(exit_status_of_restart(update), 101);
  // Here the exec fails, so restart returns an error in this same process, and the test can
  // inspect the message.
  const auto failed = restart(update);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().find("/nonexistent/mekado-desktop"), std::string::npos) << failed.error();
}

}  // namespace

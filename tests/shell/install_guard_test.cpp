/*
 * Tests the install-location guard. classify_bundle sorts a path by its text markers.
 * refused_bundle walks up from an executable to its bundle and decides whether to refuse it,
 * asking a WriteProbe only for bundles under /Volumes/. create_write_probe really creates and
 * removes a probe file. check_install_location combines these on an app, and on a stop it logs a
 * line, sets the pending failure on Recovery and emits it. RecordingProbe replaces the file-system
 * probe in the table cases, and WriteProbeTest exercises the real probe in a temporary folder.
 */
#include "shell/install_guard.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/startup.hpp"
#include "sidecar/recovery.hpp"
#include "tests/framework/fake_app.hpp"

namespace mekado::shell {
namespace {
namespace fs = std::filesystem;

// A probe that records where it was asked to write and answers as told.
struct RecordingProbe {
  // The answer every probe call gives; rows set it to model a writable or a read-only volume.
  bool writable = true;
  // Every path handed to the probe, in call order; rows expect it empty when no probe should be
  // asked.
  std::vector<std::string> paths;
  WriteProbe probe() {
    // The lambda captures this, so the RecordingProbe must outlive the WriteProbe it returns.
    return [this](const std::string& path) {
      paths.push_back(path);
      return writable;
    };
  }
};

TEST(ClassifyBundle, MatchesTheMarkersExactly) {
  // The markers are matched case-sensitively and with both slashes. "/AppTranslocation/" counts
  // anywhere in the text, but "/Volumes/" only at its start, so "//Volumes/B.app" is ordinary.
  // When both appear, translocation wins.
  struct Case {
    const char* text;
    BundlePlace place;
  } cases[] = {
      {"/Applications/Mekado.app", BundlePlace::Ordinary},
      {"/private/var/folders/x/T/AppTranslocation/ABC/d/Mekado.app", BundlePlace::Translocated},
      {"/AppTranslocation/", BundlePlace::Translocated},
      {"/AppTranslocation", BundlePlace::Ordinary},
      {"AppTranslocation/", BundlePlace::Ordinary},
      {"/x/apptranslocation/B.app", BundlePlace::Ordinary},
      {"/x/AppTranslocations/B.app", BundlePlace::Ordinary},
      {"/Volumes/Mekado/Mekado.app", BundlePlace::MountedVolume},
      {"/Volumes/", BundlePlace::MountedVolume},
      {"/Volumes", BundlePlace::Ordinary},
      {"/home/u/Volumes/B.app", BundlePlace::Ordinary},
      {"/volumes/Mekado/B.app", BundlePlace::Ordinary},
      {"//Volumes/B.app", BundlePlace::Ordinary},
      {"/Volumes/AppTranslocation/B.app", BundlePlace::Translocated},
      {"", BundlePlace::Ordinary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(classify_bundle(c.text), c.place);
  }
}

// The bundle is the folder three levels above the executable:
// ".../Mekado.app/Contents/MacOS/mekado-desktop" gives ".../Mekado.app", and "/a/b/e" reaches "/",
// which runs. That bundle path is then classified, so "/x/AppTranslocation" without its closing
// slash is ordinary. A translocated bundle is refused without probing. For a volume, the probe
// file goes into the bundle's parent folder, and the bundle is refused only when that probe fails.
TEST(RefusedBundle, FollowsThePathRules) {
  struct Case {
    const char* name;
    std::string executable;
    bool writable;
    std::optional<std::string> refused;
    std::vector<std::string> probed;
  } cases[] = {
      {"applications folder", "/Applications/Mekado.app/Contents/MacOS/mekado-desktop", false, {}, {}},
      {"translocated",
       "/private/var/folders/x/T/AppTranslocation/ABC/d/Mekado.app/Contents/MacOS/mekado-desktop",
       false,
       "/private/var/folders/x/T/AppTranslocation/ABC/d/Mekado.app",
       {}},
      {"the bundle is the marker's folder",
       "/AppTranslocation/x/Contents/MacOS/e",
       true,
       "/AppTranslocation/x",
       {}},
      {"marker without its closing slash", "/x/AppTranslocation/Contents/MacOS/mekado-desktop", true, {}, {}},
      {"marker below the bundle", "/opt/B.app/AppTranslocation/MacOS/e", true, {}, {}},
      {"read-only volume",
       "/Volumes/Mekado/Mekado.app/Contents/MacOS/mekado-desktop",
       false,
       "/Volumes/Mekado/Mekado.app",
       {"/Volumes/Mekado/.mekado-write-probe-4242"}},
      {"writable volume",
       "/Volumes/Disk/Apps/Mekado.app/Contents/MacOS/mekado-desktop",
       true,
       {},
       {"/Volumes/Disk/Apps/.mekado-write-probe-4242"}},
      {"bundle at the top of the volumes folder",
       "/Volumes/Mekado.app/Contents/MacOS/e",
       false,
       "/Volumes/Mekado.app",
       {"/Volumes/.mekado-write-probe-4242"}},
      {"volumes not at the start", "/home/u/Volumes/Mekado.app/Contents/MacOS/e", false, {}, {}},
      {"volumes in lower case", "/volumes/Mekado/Mekado.app/Contents/MacOS/e", false, {}, {}},
      {"volumes without the slash after it", "/VolumesX/Mekado.app/Contents/MacOS/e", false, {}, {}},
      {"translocation wins over the volume",
       "/Volumes/AppTranslocation/B.app/Contents/MacOS/e",
       true,
       "/Volumes/AppTranslocation/B.app",
       {}},
      {"three levels reach the root", "/a/b/e", true, {}, {}},
      {"fewer than three levels", "/AppTranslocation/e", true, {}, {}},
      {"only the executable", "/e", true, {}, {}},
      {"empty path", "", true, {}, {}},
      {"non-UTF-8 bytes in the bundle path",
       "/x/AppTranslocation/\xff\xfe.app/Contents/MacOS/e",
       true,
       "/x/AppTranslocation/\xEF\xBF\xBD\xEF\xBF\xBD.app",
       {}},
      {"non-UTF-8 bytes reach the probe unchanged",
       "/Volumes/V\xff/B.app/Contents/MacOS/e",
       false,
       "/Volumes/V\xEF\xBF\xBD/B.app",
       {"/Volumes/V\xff/.mekado-write-probe-4242"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh probe for each row; 4242 is the pid passed in, and it reappears as the probe file's
    // suffix.
    RecordingProbe probe{.writable = c.writable};
    // The result is the refused bundle path, or empty when the bundle may run.
    EXPECT_EQ(refused_bundle(c.executable, 4242, probe.probe()), c.refused);
    // In the last row the probe gets the original bytes of the path, while the refused path
    // returned carries different bytes in their place.
    EXPECT_EQ(probe.paths, c.probed);
  }
}

TEST(ProbeName, IsThePrefixAndThePlainProcessId) {
  // The name is the fixed prefix followed by the decimal pid with no padding.
  EXPECT_EQ(probe_name(7), ".mekado-write-probe-7");
  EXPECT_EQ(probe_name(123456), ".mekado-write-probe-123456");
}

// Each test gets its own folder from mkdtemp, and the destructor removes it with all its contents
// even when the test fails.
class WriteProbeTest : public ::testing::Test {
 protected:
  fs::path dir;
  WriteProbeTest() {
    std::string pattern = (fs::temp_directory_path() / "mekado-guard-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so it is given the mutable buffer of pattern.
    dir = ::mkdtemp(pattern.data());
  }
  ~WriteProbeTest() override {
    // The error is swallowed so that teardown never throws from a destructor.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  // The path create_write_probe would be given for this process in folder.
  std::string probe_in(const fs::path& folder) const { return (folder / probe_name(::getpid())).string(); }
  static std::string read(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(WriteProbeTest, AWritableFolderPassesAndKeepsNoProbe) {
  EXPECT_TRUE(create_write_probe(probe_in(dir)));
  // The folder ends empty, so the probe file is removed after the write.
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(WriteProbeTest, AStaleProbeFileIsTruncatedAndRemoved) {
  // A regular file already at the probe path does not make the check fail; it is overwritten and
  // then removed.
  std::ofstream(probe_in(dir)) << "left over";
  EXPECT_TRUE(create_write_probe(probe_in(dir)));
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(WriteProbeTest, AFolderThatCannotHoldTheProbeFails) {
  std::ofstream(dir / "plain-file") << "x";
  // Both cases return false rather than throwing: one folder does not exist, and the other
  // "folder" is a regular file.
  EXPECT_FALSE(create_write_probe(probe_in(dir / "missing"))) << "missing folder";
  EXPECT_FALSE(create_write_probe(probe_in(dir / "plain-file"))) << "the parent is a regular file";
}

// Root writes through permission bits, so the read-only folder is a read-only bind mount of one.
TEST_F(WriteProbeTest, AReadOnlyMountFails) {
  fs::create_directory(dir / "volume");
  // Binding the folder onto itself lets the next mount remount it read-only; where mounting is not
  // allowed, the test is skipped instead of failing.
  if (::mount((dir / "volume").c_str(), (dir / "volume").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "bind mounts are not allowed here";
  // The guard detaches the mount when the test leaves by any path, including a failed ASSERT,
  // before the fixture's destructor removes the folder.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{dir / "volume"};
  ASSERT_EQ(::mount(nullptr, (dir / "volume").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
            0);
  EXPECT_FALSE(create_write_probe(probe_in(dir / "volume")));
  // The failed probe must also leave nothing behind.
  EXPECT_TRUE(fs::is_empty(dir / "volume"));
}

TEST_F(WriteProbeTest, APlantedLinkIsRefusedAndItsTargetLeftAlone) {
  std::ofstream(dir / "precious") << "keep me";
  // A symlink at the probe path must not be followed: its target keeps its contents and the link
  // itself stays.
  fs::create_symlink(dir / "precious", probe_in(dir));
  EXPECT_FALSE(create_write_probe(probe_in(dir)));
  EXPECT_EQ(read(dir / "precious"), "keep me");
  EXPECT_TRUE(fs::is_symlink(probe_in(dir)));

  fs::remove(probe_in(dir));
  fs::create_symlink(dir / "nowhere", probe_in(dir));
  // The dangling link is the same trap; opening through it would create "nowhere".
  EXPECT_FALSE(create_write_probe(probe_in(dir))) << "a dangling link is not followed to create its target";
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(WriteProbeTest, APlantedFifoOrFolderIsRefusedWithoutWaiting) {
  // Opening a FIFO for writing can block until a reader appears. The test expects a plain false
  // and the FIFO left in place.
  ASSERT_EQ(::mkfifo(probe_in(dir).c_str(), 0600), 0);
  EXPECT_FALSE(create_write_probe(probe_in(dir)));
  EXPECT_TRUE(fs::is_fifo(probe_in(dir)));
  fs::remove(probe_in(dir));
  // A folder at the probe path is likewise refused and kept.
  fs::create_directory(probe_in(dir));
  EXPECT_FALSE(create_write_probe(probe_in(dir)));
  EXPECT_TRUE(fs::is_directory(probe_in(dir)));
}

// Uses configure so that Recovery is registered for the guard to record its failure in.
fw::Builder with_records() { return configure(fw::testing::minimal_context()); }

// The exact stderr line expected on a stop, newline included.
constexpr const char* stop_line = "[kurulum] paket yazilamaz bir yerden calisiyor, durduruldu\n";

TEST(CheckInstallLocation, AStopLogsThenShowsNotInstalledWithTheBundlePath) {
  fw::testing::FakeApp fake(with_records());
  ::testing::internal::CaptureStderr();
  // The bundle three levels up sits under "/AppTranslocation/", so it is refused without any probe
  // and the guard stops.
  auto outcome = check_install_location(
      *fake.app,
      {.executable = "/tmp/AppTranslocation/x/Mekado.app/Contents/MacOS/mekado-desktop", .pid = 9});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), stop_line);
  EXPECT_EQ(outcome, GuardOutcome::Stop);
  sidecar::Failure expected{sidecar::FailureCode::NotInstalled, "/tmp/AppTranslocation/x/Mekado.app"};
  // The stored failure has code NotInstalled and the bundle path as its detail.
  EXPECT_EQ(fake.app->state<sidecar::Recovery>().pending_failure.get(), expected);
  fake.state->drain();
  EXPECT_EQ(
      fake.state->calls_copy(),
      (std::vector<std::string>{
          R"(emit sidecar://failed {"code":"not-installed","detail":"/tmp/AppTranslocation/x/Mekado.app"})"}));
}

TEST(CheckInstallLocation, APassOrAnUnknownExecutableLeavesNoTrace) {
  struct Case {
    const char* name;
    std::optional<std::string> executable;
  } cases[] = {
      {"unknown executable", std::nullopt},
      {"ordinary folder", "/opt/mekado/Mekado.app/Contents/MacOS/mekado-desktop"},
      {"too short", "/AppTranslocation/e"},
  };
  // A missing executable, an ordinary folder and a path too short to hold a bundle must all
  // continue with no stderr, no pending failure, no backend call and no probe.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fw::testing::FakeApp fake(with_records());
    RecordingProbe probe;
    ::testing::internal::CaptureStderr();
    auto outcome =
        check_install_location(*fake.app, {.executable = c.executable, .pid = 9, .probe = probe.probe()});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(outcome, GuardOutcome::Continue);
    EXPECT_FALSE(fake.app->state<sidecar::Recovery>().pending_failure.get());
    fake.state->drain();
    EXPECT_TRUE(fake.state->calls_copy().empty());
    EXPECT_TRUE(probe.paths.empty());
  }
}

}  // namespace
}  // namespace mekado::shell

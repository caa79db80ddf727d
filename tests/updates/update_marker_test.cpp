/*
 * Tests the update marker. marker_json gives compact two-member JSON, and write_update_marker
 * writes it for the pending offer into UpdateState's marker_dir. sidecar::hand_off_data_dir sets
 * that directory when the engine reports it, then writes or removes the marker. A write needs both
 * a directory and an offer, and a file-system failure becomes one log line while the caller goes
 * on. Races between the check, the engine and a separate reader process show that a reader sees
 * either no file or one whole object.
 */
#include "updates/update_marker.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/startup.hpp"
#include "sidecar/update_handoff.hpp"
#include "tests/framework/fake_app.hpp"
#include "tests/support/temp_dir.hpp"

namespace mekado::updates {
namespace {

namespace fs = std::filesystem;
using mekado::testing::TempDir;

// Returns nullopt for a missing file, so a missing marker is not mistaken for an empty one.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Only the version is set, since that is all the marker takes from the offer.
void offer(UpdateState& state, const std::string& version) {
  fw::updater::Update update;
  update.version = version;
  state.pending.set(std::move(update));
}

struct Marker : ::testing::Test {
  TempDir dir;
  UpdateState state;
  fs::path file() const { return dir.path() / "data" / marker_file_name; }
  // Sets the directory without creating it; the writer has to make it.
  void know_dir() { state.marker_dir.set((dir.path() / "data").string()); }
};

TEST(MarkerJson, IsTheTwoMembersInOrderCompactWithoutANewline) {
  struct Case {
    MarkerState state;
    const char* version;
    const char* bytes;
  } cases[] = {
      {MarkerState::Available, "1.4.0", R"({"state":"available","version":"1.4.0"})"},
      {MarkerState::Installing, "1.4.0", R"({"state":"installing","version":"1.4.0"})"},
      {MarkerState::Failed, "2.0.0-rc.1", R"({"state":"failed","version":"2.0.0-rc.1"})"},
      {MarkerState::Available, "1.0.0\"x", R"({"state":"available","version":"1.0.0\"x"})"},
  };
  // The last case shows that the version is escaped as a JSON string, quote included.
  for (const auto& c : cases) EXPECT_EQ(marker_json(c.state, c.version), c.bytes);
}

TEST_F(Marker, IsWrittenWithItsDirectoryAndParentsAndNothingElse) {
  state.marker_dir.set((dir.path() / "a" / "b" / "data").string());
  offer(state, "1.4.0");
  write_update_marker(state, MarkerState::Installing);
  EXPECT_EQ(read_file(dir.path() / "a" / "b" / "data" / marker_file_name),
            R"({"state":"installing","version":"1.4.0"})");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "a" / "b" / "data"), fs::directory_iterator()),
            1);
}

TEST_F(Marker, ReplacesAnEarlierMarker) {
  know_dir();
  offer(state, "1.4.0");
  write_update_marker(state, MarkerState::Failed);
  write_update_marker(state, MarkerState::Installing);
  EXPECT_EQ(read_file(file()), R"({"state":"installing","version":"1.4.0"})");
}

// The first write has an offer but no directory, the second a directory but no offer. Neither one
// writes, creates the folder or logs.
TEST_F(Marker, NeedsBothADirectoryAndAnOffer) {
  offer(state, "1.4.0");
  write_update_marker(state, MarkerState::Available);
  state.pending.set(std::nullopt);
  know_dir();
  ::testing::internal::CaptureStderr();
  write_update_marker(state, MarkerState::Available);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(dir.path() / "data"));
}

// The marker name is replaced rather than written through. A symlink planted there leaves its
// target untouched and becomes a plain file.
TEST_F(Marker, ALinkPlantedAtTheNameIsReplacedNotFollowed) {
  know_dir();
  fs::create_directories(dir.path() / "data");
  std::ofstream(dir.path() / "target") << "keep";
  fs::create_symlink(dir.path() / "target", file());
  offer(state, "1.4.0");
  write_update_marker(state, MarkerState::Available);
  EXPECT_EQ(read_file(dir.path() / "target"), "keep");
  EXPECT_FALSE(fs::is_symlink(file()));
  EXPECT_EQ(read_file(file()), R"({"state":"available","version":"1.4.0"})");
}

TEST_F(Marker, AnUnwritableLocationIsOneLogLineAndNoFailure) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path&)> arrange;
    const char* reason;
  } cases[] = {
      {"a file where a folder must be",
       [](const fs::path& root) {
         std::ofstream(root / "file") << "x";
         return root / "file" / "data";
       },
       "Not a directory"},
      {"a read-only folder",
       [](const fs::path& root) {
         fs::create_directories(root / "ro");
         fs::permissions(root / "ro", fs::perms::owner_read | fs::perms::owner_exec);
         return root / "ro";
       },
       "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.reason) == "Permission denied" && ::geteuid() == 0) continue;  // root writes anyway
    TempDir root;
    UpdateState s;
    s.marker_dir.set(c.arrange(root.path()).string());
    offer(s, "1.4.0");
    ::testing::internal::CaptureStderr();
    write_update_marker(s, MarkerState::Available);
    // The reason is the system's error text, appended to the fixed prefix and ending in one
    // newline.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("[updater] isaret dosyasi yazilamadi: ") + c.reason + "\n");
  }
}

// A read-only file system, made for the writer alone in a mount namespace of its own (root can write to
// any folder whatever its mode, but not there).
TEST(MarkerOnAReadOnlyFileSystem, IsOneLogLineAndTheCallerGoesOn) {
  // First probes whether a mount namespace can be made here at all.
  if (std::system("unshare --mount --propagation private true 2>/dev/null") != 0) {
    GTEST_SKIP() << "no mount namespace can be made here";
  }
  TempDir dir;
  // Inside the namespace a read-only tmpfs covers the temp folder, and the writer is aimed at a
  // data folder it cannot create. Exit 77 marks a failed mount, so it turns into a skip rather
  // than a failure.
  const std::string script = "mount -t tmpfs -o ro none '" + dir.path().string() + "' || exit 77; exec '" +
                             MARKER_WRITER + "' '" + dir.path().string() + "/data'";
  const std::string command = "unshare --mount --propagation private sh -c \"" + script + "\" 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = ::pclose(pipe);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here: " << output;
  // 2>&1 merges stderr into the pipe, so the log line arrives before the "went on" that the writer
  // prints after its write call.
  EXPECT_EQ(output, "[updater] isaret dosyasi yazilamadi: Read-only file system\nwent on\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

struct HandOff : ::testing::Test {
  TempDir dir;
  // shell::configure builds an application whose state holds the UpdateState that state() returns.
  fw::testing::FakeApp fake{shell::configure(fw::testing::minimal_context())};
  UpdateState& state() { return fake.app->state<UpdateState>(); }
  std::string data() const { return (dir.path() / "data").string(); }
  fs::path file() const { return dir.path() / "data" / marker_file_name; }
};

TEST_F(HandOff, AnOfferFoundBeforeTheEngineWasReadyIsWrittenWhenItReports) {
  offer(state(), "1.4.0");
  // With no marker_dir yet this write is dropped, but the offer stays pending, and
  // hand_off_data_dir writes it next.
  write_update_marker(state(), MarkerState::Available);  // the check's own write: no directory yet
  EXPECT_FALSE(fs::exists(dir.path() / "data"));
  sidecar::hand_off_data_dir(*fake.app, data());
  EXPECT_EQ(state().marker_dir.get(), data());
  EXPECT_EQ(read_file(file()), R"({"state":"available","version":"1.4.0"})");
}

// Without a pending offer, hand_off_data_dir removes a stale marker, and removing one that does
// not exist logs nothing.
TEST_F(HandOff, WithoutAnOfferTheMarkerIsRemovedAndAMissingOneIsFine) {
  fs::create_directories(dir.path() / "data");
  std::ofstream(file()) << R"({"state":"installing","version":"1.4.0"})";
  sidecar::hand_off_data_dir(*fake.app, data());
  EXPECT_FALSE(fs::exists(file()));
  ::testing::internal::CaptureStderr();
  sidecar::hand_off_data_dir(*fake.app, data());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A nullopt directory never clears one that is already known.
TEST_F(HandOff, AReadyMessageWithoutADirectoryKeepsTheEarlierOne) {
  sidecar::hand_off_data_dir(*fake.app, std::nullopt);
  EXPECT_FALSE(state().marker_dir.get());
  sidecar::hand_off_data_dir(*fake.app, data());
  sidecar::hand_off_data_dir(*fake.app, std::nullopt);
  EXPECT_EQ(state().marker_dir.get(), data());
}

// The check storing an offer and the engine reporting its directory at the same moment: whichever way
// they cross, "available" is what stays.
TEST_F(HandOff, AnOfferFoundWhileTheEngineReportsStillLeavesAvailable) {
  // Each of the 300 rounds races the two threads once on a fresh application. The marker is
  // removed afterwards so the next round starts with no file.
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    fw::testing::FakeApp app{shell::configure(fw::testing::minimal_context())};
    auto& s = app.app->state<UpdateState>();
    std::thread engine([&] { sidecar::hand_off_data_dir(*app.app, data()); });
    std::thread check([&] {
      offer(s, "1.4.0");
      write_update_marker(s, MarkerState::Available);
    });
    engine.join();
    check.join();
    ASSERT_EQ(read_file(file()), R"({"state":"available","version":"1.4.0"})");
    fs::remove(file());
  }
}

// Writers of every state and the engine's hand-off, from several threads, while another process reads
// the file in a loop: a read finds no file or one whole object, never a torn one.
TEST_F(HandOff, ConcurrentWritesAndDeletionsNeverShowATornFile) {
  const fs::path stop = dir.path() / "stop";
  fs::create_directories(dir.path() / "data");
  std::string reader = MARKER_READER;
  std::string target = file().string();
  std::string stop_text = stop.string();
  // The reader process gets two arguments: the marker path to read and the stop file that ends its
  // loop.
  char* argv[] = {reader.data(), target.data(), stop_text.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);

  state().marker_dir.set(data());
  offer(state(), "1.0.0");
  std::vector<std::thread> threads;
  for (auto kind : {MarkerState::Available, MarkerState::Installing, MarkerState::Failed}) {
    threads.emplace_back([&, kind] {
      for (int i = 0; i < 2000; ++i) write_update_marker(state(), kind);
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 400; ++i) {
      // Rounds where i % 4 is non-zero offer a new version and every fourth round clears the
      // offer, so hand_off_data_dir alternates between writing and deleting.
      if (i % 4) {
        offer(state(), "1." + std::to_string(i) + ".0");
      } else {
        state().pending.set(std::nullopt);
      }
      sidecar::hand_off_data_dir(*fake.app, data());
    }
  });
  for (auto& thread : threads) thread.join();
  // The stop file is created only after every writer has finished, so the reader covers the whole
  // run; its exit status 0 means no torn read.
  std::ofstream(stop) << "";
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Nothing but the marker itself may be left in the folder.
  for (const auto& entry : fs::directory_iterator(dir.path() / "data")) {
    // Any other name here would be left over from a write.
    EXPECT_EQ(entry.path().filename(), marker_file_name);
  }
}

}  // namespace
}  // namespace mekado::updates

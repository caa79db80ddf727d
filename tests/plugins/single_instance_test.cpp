// The single-instance plug-in: the message on the wire, and the endpoint with real sockets, real
// processes and, where the tests run as root, a second user.
#include "framework/plugins/single_instance/single_instance.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/plugins/single_instance/endpoint.hpp"
#include "framework/plugins/single_instance/message.hpp"
#include "tests/framework/fake_app.hpp"

namespace mekado::fw::single_instance {
namespace {

using namespace std::string_literals;

// Used only when the tests run as root, to own files and run processes as a second user.
constexpr uid_t other_uid = 65534;  // nobody
constexpr gid_t other_gid = 65534;

TEST(Endpoint, IsNamedAfterTheIdentifier) {
  // Dots and hyphens in the identifier become underscores, and a fixed suffix is added.
  EXPECT_EQ(endpoint_for("com.mekado.desktop"), "/tmp/com_mekado_desktop_si.sock");
  EXPECT_EQ(endpoint_for("a-b.c-d"), "/tmp/a_b_c_d_si.sock");
}

// Wire format: directory, two NULs, then the arguments joined by single NULs with no trailing NUL;
// a directory that is not UTF-8 is sent empty, and invalid bytes in an argument become U+FFFD, the
// bytes EF BF BD.
TEST(MessageFormat, EncodesDirectoryTwoNulsThenArgumentsWithoutTerminator) {
  struct Case {
    const char* name;
    Message message;
    std::string bytes;
  } cases[] = {
      {"program only", {"/home/u", {"/usr/bin/mekado"}}, "/home/u\0\0/usr/bin/mekado"s},
      {"arguments", {"/w", {"prog", "mekado://x", "--flag"}}, "/w\0\0prog\0mekado://x\0--flag"s},
      {"empty arguments keep their place", {"/w", {"prog", "", "x", ""}}, "/w\0\0prog\0\0x\0"s},
      {"unreadable directory", {"", {"prog"}}, "\0\0prog"s},
      {"a directory that is not UTF-8 is sent empty", {"/w\xff", {"prog"}}, "\0\0prog"s},
      {"an argument that is not UTF-8 is sent with U+FFFD",
       {"/w", {"prog", "a\xff"}},
       "/w\0\0prog\0a\xEF\xBF\xBD"s},
      {"UTF-8 text", {"/ev/çalışma", {"prog", "ğüş"}}, "/ev/çalışma\0\0prog\0ğüş"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode(c.message), c.bytes);
  }
}

// decode splits at the first double NUL and the rest at every NUL, so "/w\0\0\0x" yields the
// arguments "" and "x"; each case must also survive a round trip through encode.
TEST(MessageFormat, DecodesWellFormedMessages) {
  struct Case {
    const char* name;
    std::string bytes;
    Message message;
  } cases[] = {
      {"program only", "/home/u\0\0/usr/bin/mekado"s, {"/home/u", {"/usr/bin/mekado"}}},
      {"arguments", "/w\0\0prog\0mekado://x"s, {"/w", {"prog", "mekado://x"}}},
      {"empty argument after the separator", "/w\0\0\0x"s, {"/w", {"", "x"}}},
      {"trailing empty argument", "/w\0\0prog\0"s, {"/w", {"prog", ""}}},
      {"empty directory", "\0\0prog"s, {"", {"prog"}}},
      {"nothing after the separator", "/w\0\0"s, {"/w", {""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode(c.bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, c.message);
    EXPECT_EQ(encode(*decoded), c.bytes);
  }
}

// Refused: empty input, no double NUL, invalid or truncated UTF-8 anywhere, and a message over
// max_message_bytes, here the limit plus four.
TEST(MessageFormat, RefusesMalformedMessages) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"no separator", "/w/prog"},
      {"one NUL only", "/w\0prog"s},
      {"ends after one NUL", "/w\0"s},
      {"directory not UTF-8", "/w\xff\0\0prog"s},
      {"argument not UTF-8", "/w\0\0prog\0\xc0\xaf"s},
      {"cut-off UTF-8 sequence", "/w\0\0prog\0\xc3"s},
      {"too long", "/w\0\0"s + std::string(max_message_bytes, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decode(c.bytes));
  }
}

// A fresh folder per test, so tests never meet at the real endpoint or at each other's.
struct EndpointTest : ::testing::Test {
  // The test's own folder, and the socket path inside it that every claim in the test uses.
  std::string dir;
  std::string path;

  void SetUp() override {
    char name[] = "/tmp/si-test.XXXXXX";
    // mkdtemp fills in the X's in place, hence a writable array, and creates the folder with mode
    // 0700.
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir = name;
    ::chmod(dir.c_str(), 0755);  // so that a second user can reach the socket inside
    path = dir + "/app_si.sock";
  }
  // Removes the socket, any lock file and leftovers along with the folder.
  void TearDown() override { std::filesystem::remove_all(dir); }

  static bool root() { return ::geteuid() == 0; }

  // A message from this process's point of view.
  static Message launch(std::vector<std::string> arguments) { return {"/somewhere", std::move(arguments)}; }

  // A child process as another user; `body` answers its exit status.
  template <class Body>
  static int as_other_user(Body body) {
    // The child drops supplementary groups, then its group, then its user; that order matters
    // because once it is no longer root it cannot change groups. Any failure exits with 90, and
    // _Exit skips the exit handlers the forked copy inherited.
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(other_gid, other_gid, other_gid) != 0 ||
          ::setresuid(other_uid, other_uid, other_uid) != 0)
        std::_Exit(90);
      std::_Exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Exit code if the child exited, otherwise 128 plus the signal number: a child killed by
    // SIGSEGV, 11, gives 139.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Answers a connected descriptor the caller must close, or -1 with connect's errno.
  static int connect_to(const std::string& at) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, at.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
};

// Runs serve() on a thread of its own and collects what reaches the callback.
struct Server {
  // Declared first, so it is destroyed last, after the serving thread has been joined.
  UniqueFd socket;
  std::mutex mutex;
  std::condition_variable changed;
  // Messages in arrival order, guarded by mutex, with changed signalled on each one.
  std::vector<Message> received;
  std::thread thread;

  // The deadline is passed through to serve; the test of silent connections shortens it to 200 ms.
  explicit Server(UniqueFd listening, std::chrono::milliseconds deadline = message_deadline)
      : socket(std::move(listening)) {
    thread = std::thread([this, deadline] {
      serve(
          socket,
          [this](Message message) {
            std::lock_guard lock(mutex);
            received.push_back(std::move(message));
            changed.notify_all();
          },
          deadline);
    });
  }
  ~Server() {
    // Ends accept() with an error, which ends serve().
    ::shutdown(socket.get(), SHUT_RDWR);
    // Joining must follow the shutdown, otherwise accept would block and the join would never
    // return.
    thread.join();
  }
  // Waits up to 20 s for count messages, then answers all that arrived, so a test comparing the
  // whole vector catches extra messages as well as missing ones.
  std::vector<Message> wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return received.size() >= count; });
    return received;
  }
  std::vector<Message> now() {
    std::lock_guard lock(mutex);
    return received;
  }
};

// Unwraps a Listening claim; otherwise records a failure, with the reason when it is Unavailable,
// and answers an empty UniqueFd so the caller's check fails.
UniqueFd listening(Claim claim) {
  auto* first = std::get_if<Listening>(&claim);
  if (first == nullptr) {
    auto* alone = std::get_if<Unavailable>(&claim);
    ADD_FAILURE() << "not listening" << (alone ? ": " + alone->reason : std::string());
    return {};
  }
  return std::move(first->socket);
}

TEST_F(EndpointTest, TheFirstLaunchListensOnASocketOnlyItsUserCanOpen) {
  // The first claim on a free path becomes the listener.
  auto socket = listening(claim_endpoint(path, launch({"prog"})));
  ASSERT_TRUE(socket);
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, ::geteuid());
  // The engine and every other child inherit no descriptor of ours.
  EXPECT_TRUE(::fcntl(socket.get(), F_GETFD) & FD_CLOEXEC);
}

TEST_F(EndpointTest, TheModeIsOwnerOnlyWhateverTheUmask) {
  const mode_t previous = ::umask(0);
  // With umask 0 nothing is masked from the socket's creation mode; the mode must still be 0600,
  // and the umask is restored before any assertion so other tests keep theirs.
  auto socket = listening(claim_endpoint(path, launch({"prog"})));
  ::umask(previous);
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(EndpointTest, ALaterLaunchHandsItsDirectoryAndArgumentsToTheRunningOne) {
  Server server(listening(claim_endpoint(path, launch({"prog"}))));
  // The trailing empty argument checks that empty arguments survive the trip.
  Message second{"/home/u/belgeler", {"/usr/bin/mekado", "mekado://x", ""}};
  EXPECT_TRUE(std::holds_alternative<HandedOver>(claim_endpoint(path, second)));
  EXPECT_EQ(server.wait_for(1), std::vector<Message>{second});
}

TEST_F(EndpointTest, ALeftoverFileWithNobodyListeningIsTakenOver) {
  struct Case {
    const char* name;
    // Puts something at the path that nobody is listening on.
    void (*leave)(const std::string& at);
  } cases[] = {
      {"socket of a crashed instance",
       [](const std::string& at) {
         // Bound but never listening, and closed when the lambda returns, leaving a socket file
         // that refuses connections.
         UniqueFd dead(::socket(AF_UNIX, SOCK_STREAM, 0));
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strcpy(address.sun_path, at.c_str());
         ASSERT_EQ(::bind(dead.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
       }},
      {"plain file", [](const std::string& at) { std::ofstream(at) << "x"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.leave(path);
    Server server(listening(claim_endpoint(path, launch({"prog"}))));
    EXPECT_TRUE(std::holds_alternative<HandedOver>(claim_endpoint(path, launch({"prog", "2"}))));
    // The unlink below clears the path, so the next case starts with only its own leftover.
    EXPECT_EQ(server.wait_for(1).size(), 1u);
    ::unlink(path.c_str());
  }
}

// Twenty claims race on one path; the jthreads join as the block ends, so every claim has finished
// before counting.
TEST_F(EndpointTest, TwentyLaunchesAtOnceLeaveExactlyOneListening) {
  std::vector<Claim> claims(20);
  {
    std::vector<std::jthread> launches;
    for (auto& claim : claims) launches.emplace_back([&] { claim = claim_endpoint(path, launch({"prog"})); });
  }
  // Exactly one claim may listen and every other one must hand over; no claim may end Unavailable.
  int listeners = 0, handed = 0;
  for (auto& claim : claims) {
    listeners += std::holds_alternative<Listening>(claim);
    handed += std::holds_alternative<HandedOver>(claim);
  }
  EXPECT_EQ(listeners, 1);
  EXPECT_EQ(handed, 19);
}

// A path owned by another user is left alone whether or not something listens there: the claim is
// Unavailable, the file keeps its owner, and nothing connects to it.
TEST_F(EndpointTest, AnEndpointOfAnotherUserIsNeitherUsedNorDeleted) {
  if (!root()) GTEST_SKIP() << "needs root to give a file to another user";
  struct Case {
    const char* name;
    bool listens;
  } cases[] = {{"nobody listens", false}, {"someone listens", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueFd theirs(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(theirs.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    if (c.listens) {
      ASSERT_EQ(::listen(theirs.get(), 8), 0);
    }
    // Only root can give the file to another user, hence the skip above.
    ASSERT_EQ(::chown(path.c_str(), other_uid, other_gid), 0);

    auto claim = claim_endpoint(path, launch({"prog"}));
    EXPECT_TRUE(std::holds_alternative<Unavailable>(claim));
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0) << "the other user's endpoint was deleted";
    EXPECT_EQ(info.st_uid, other_uid);
    if (c.listens) {
      // Nothing was even offered to it.
      ::fcntl(theirs.get(), F_SETFL, O_NONBLOCK);
      // Non-blocking, so accept fails at once when no connection is pending instead of blocking
      // the test.
      EXPECT_LT(::accept(theirs.get(), nullptr, nullptr), 0);
    }
    ::unlink(path.c_str());
  }
}

TEST_F(EndpointTest, ALockFileOfAnotherUserLeavesTheLaunchAlone) {
  if (!root()) GTEST_SKIP() << "needs root to give a file to another user";
  // The lock file sits beside the endpoint under the same name plus ".lock".
  const std::string lock = path + ".lock";
  std::ofstream(lock).flush();
  ASSERT_EQ(::chown(lock.c_str(), other_uid, other_gid), 0);
  EXPECT_TRUE(std::holds_alternative<Unavailable>(claim_endpoint(path, launch({"prog"}))));
  // The claim backs off before creating a socket of its own.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(EndpointTest, ARunningInstanceOfAnotherUserBehindOurOwnFileIsNotTrusted) {
  if (!root()) GTEST_SKIP() << "needs root to run a second user";
  // Another user listens; the file then changes hands, which leaves the listener's credentials alone.
  int ready[2];
  // The pipe tells the parent the other user's listener is up; the folder is opened to everyone so
  // that user can create the socket in it.
  ASSERT_EQ(::pipe(ready), 0);
  ::chmod(dir.c_str(), 0777);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(other_gid, other_gid, other_gid) != 0 ||
        ::setresuid(other_uid, other_uid, other_uid) != 0)
      std::_Exit(90);
    ::alarm(20);  // a claim that never connects fails the test instead of hanging it
    // The child exits 90, 91 or 92 at the step that failed, so a setup failure shows in the
    // status.
    UniqueFd theirs(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::bind(theirs.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(theirs.get(), 8) != 0)
      std::_Exit(91);
    if (::write(ready[1], "x", 1) != 1) std::_Exit(92);
    // Counts what reaches it: the test expects nothing.
    UniqueFd connection(::accept(theirs.get(), nullptr, nullptr));
    char byte;
    // A byte received means our message reached the other user and exits 1; no data or an error
    // exits 0.
    std::_Exit(::recv(connection.get(), &byte, 1, 0) > 0 ? 1 : 0);
  }
  char byte;
  // Blocks until the listener is up, so the chown below finds the file.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  // Now the file is ours, so only a check of the listener itself can catch that another user runs
  // it.
  ASSERT_EQ(::chown(path.c_str(), ::geteuid(), ::getegid()), 0);

  auto claim = claim_endpoint(path, launch({"prog", "secret"}));
  EXPECT_TRUE(std::holds_alternative<Unavailable>(claim));
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Killed by the alarm also fails here, since WIFEXITED is then false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's listener got our message";
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(EndpointTest, TheListenerDropsConnectionsOfAnotherUser) {
  if (!root()) GTEST_SKIP() << "needs root to run a second user";
  Server server(listening(claim_endpoint(path, launch({"prog"}))));
  // Without this the file's mode alone would keep the other user out, and the listener's own check
  // would go untested.
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  const std::string bytes = encode(launch({"prog", "from another user"}));
  // 91 would mean the other user could not connect at all, and the listener's own check would then
  // be untested.
  const int sent = as_other_user([&] {
    int fd = connect_to(path);
    if (fd < 0) return 91;
    // The listener may hang up before a byte is sent, which is the point.
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // The child exits 0 whether or not the send succeeded.
    return 0;
  });
  ASSERT_EQ(sent, 0);
  // Ours arrives after theirs was dropped, and alone.
  ASSERT_TRUE(std::holds_alternative<HandedOver>(claim_endpoint(path, launch({"prog", "ours"}))));
  // wait_for answers every message received, so one that got through from the other user would
  // make this a vector of two.
  EXPECT_EQ(server.wait_for(1), std::vector<Message>{launch({"prog", "ours"})});
}

TEST_F(EndpointTest, AnotherUserCannotOpenTheSocketAtAll) {
  if (!root()) GTEST_SKIP() << "needs root to run a second user";
  Server server(listening(claim_endpoint(path, launch({"prog"}))));
  // With the socket left at mode 0600, connect fails with EACCES, which the child turns into exit
  // 0.
  EXPECT_EQ(as_other_user([&] { return connect_to(path) < 0 && errno == EACCES ? 0 : 1; }), 0);
}

TEST_F(EndpointTest, MalformedAndSilentConnectionsDoNotStopTheListener) {
  // A 200 ms deadline so the silent connection is given up quickly instead of holding the
  // listener.
  Server server(listening(claim_endpoint(path, launch({"prog"}))), std::chrono::milliseconds(200));
  int malformed = connect_to(path);
  ASSERT_GE(malformed, 0);
  // 12 is the length of the text without its terminator; with no double NUL it cannot decode.
  ASSERT_EQ(::send(malformed, "no separator", 12, MSG_NOSIGNAL), 12);
  ::close(malformed);
  // Connected, sending nothing, never closing.
  int silent = connect_to(path);
  ASSERT_GE(silent, 0);
  // The later claim must still be handed over, and it must be the only message delivered.
  ASSERT_TRUE(std::holds_alternative<HandedOver>(claim_endpoint(path, launch({"prog", "after"}))));
  EXPECT_EQ(server.wait_for(1), std::vector<Message>{launch({"prog", "after"})});
  ::close(silent);
}

// The plug-in in an App of its own, on its own endpoint.
struct PluginTest : EndpointTest {
  std::mutex mutex;
  std::condition_variable changed;
  // Each callback's arguments and working folder, in order, guarded by mutex.
  std::vector<std::pair<std::vector<std::string>, std::string>> calls;

  // The plug-in with its endpoint moved to the test's path, and a callback that records each
  // handed-over launch.
  std::unique_ptr<SingleInstance> plugin() {
    return std::make_unique<SingleInstance>(
        [this](App, std::vector<std::string> arguments, std::string working_dir) {
          std::lock_guard lock(mutex);
          calls.emplace_back(std::move(arguments), std::move(working_dir));
          changed.notify_all();
        },
        Options{.endpoint = path});
  }
  // nullopt means the app had no command line at all.
  Context launched_with(std::optional<std::vector<std::string>> command_line) {
    auto context = testing::minimal_context();
    context.command_line = std::move(command_line);
    return context;
  }
};

TEST_F(PluginTest, TheFirstLaunchCallsBackForEveryLaterOne) {
  Builder builder;
  builder.plugin(plugin());
  // The first app claims the endpoint while being built and becomes the listener.
  testing::FakeApp first(std::move(builder), launched_with(std::vector<std::string>{"prog"}));
  ASSERT_TRUE(std::holds_alternative<HandedOver>(claim_endpoint(path, {"/d", {"prog", "a"}})));
  ASSERT_TRUE(std::holds_alternative<HandedOver>(claim_endpoint(path, {"/e", {"prog", "b"}})));
  std::unique_lock lock(mutex);
  changed.wait_for(lock, std::chrono::seconds(20), [&] { return calls.size() >= 2; });
  ASSERT_EQ(calls.size(), 2u);
  // Each call carries the launch's own arguments and folder, in the order sent.
  EXPECT_EQ(calls[0], (std::pair<std::vector<std::string>, std::string>{{"prog", "a"}, "/d"}));
  EXPECT_EQ(calls[1], (std::pair<std::vector<std::string>, std::string>{{"prog", "b"}, "/e"}));
}

TEST_F(PluginTest, ALaterLaunchEndsWithZeroWhileBeingBuilt) {
  // The default (fork) style: a re-executed child would build its own first instance on its own path.
  Builder builder;
  builder.plugin(plugin());
  testing::FakeApp first(std::move(builder), launched_with(std::vector<std::string>{"prog"}));
  // EXPECT_EXIT runs this in a forked child; building must find the listener, hand over and end
  // the process with 0, and _Exit(3) is reached only if build returns.
  EXPECT_EXIT(
      {
        Builder later;
        later.plugin(plugin());
        (void)later.build(launched_with(std::vector<std::string>{"prog", "mekado://x"}),
                          std::make_unique<testing::FakeBackend>(std::make_shared<testing::FakeState>()));
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  std::unique_lock lock(mutex);
  changed.wait_for(lock, std::chrono::seconds(20), [&] { return !calls.empty(); });
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, (std::vector<std::string>{"prog", "mekado://x"}));
  // The forked child shares the parent's working folder, so that is the folder the callback must
  // see.
  EXPECT_EQ(calls[0].second, std::filesystem::current_path().string());
}

TEST_F(PluginTest, AnEndpointThatCannotBeUsedLeavesTheLaunchRunningAlone) {
  // A folder at the path cannot be used as a socket or removed as a file.
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);  // in the way and not removable as a file
  Builder builder;
  builder.plugin(plugin());
  auto built = builder.build(launched_with(std::vector<std::string>{"prog"}),
                             std::make_unique<testing::FakeBackend>(std::make_shared<testing::FakeState>()));
  // The claim fails, yet the build succeeds and the app runs without the single-instance guard.
  EXPECT_TRUE(built);
}

TEST_F(PluginTest, AnAppWithoutACommandLineLeavesTheEndpointAlone) {
  Builder builder;
  builder.plugin(plugin());
  testing::FakeApp app(std::move(builder), launched_with(std::nullopt));
  // Without a command line the plug-in makes no claim, so no file appears at the path.
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace mekado::fw::single_instance

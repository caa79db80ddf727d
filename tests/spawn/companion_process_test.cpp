// mekado-spawn run as a real child process with its standard streams wired in each way that matters.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared here because posix_spawn is passed the test's own environment.
extern char** environ;

namespace {

// Exact text expected on standard error; tests also require it to be 45 bytes.
constexpr std::string_view kNotice = "mekado-spawn yalnizca Windows icin derlenir.\n";

// Owns one descriptor and closes it on destruction. reset() closes it early, which the tests use
// to drop pipe ends at chosen moments.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Pipe {
  Fd read_end;
  Fd write_end;
  static Pipe make() {
    int fds[2];
    // Close-on-exec keeps the child from inheriting stray pipe ends; dup2 onto 1 or 2 clears the
    // flag on the copy only. Without it, the child would hold the error pipe's read end and the
    // broken-pipe case would still have a reader.
    if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
    return Pipe{Fd(fds[0]), Fd(fds[1])};
  }
};

// Reads until end of file or an error, retrying on EINTR; on an error it returns whatever was
// gathered so far.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// How the child's standard error is wired. Standard output is always a pipe we read.
enum class Stderr { Pipe, File, Closed, BrokenPipe };

struct Outcome {
  // Raw status from waitpid; it stays 0 when the spawn failed.
  int wait_status = 0;
  std::string out;
  std::string err;
};

class SpawnedCompanion {
 public:
  // The child starts with SIGPIPE at its default action, whatever the test runner does with it,
  // so that a missing SIG_IGN in the program would show as a death by signal.
  static Outcome run(const std::vector<std::string>& args, Stderr wiring, int stderr_file = -1,
                     bool close_stdin = false) {
    Pipe out = Pipe::make();
    Pipe err = Pipe::make();
    // Dropped before spawning, so no process ever holds a reader and the child's write to
    // descriptor 2 fails.
    if (wiring == Stderr::BrokenPipe) err.read_end.reset();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (close_stdin) posix_spawn_file_actions_addclose(&actions, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write_end.get(), 1);
    switch (wiring) {
      case Stderr::Pipe:
      case Stderr::BrokenPipe:
        posix_spawn_file_actions_adddup2(&actions, err.write_end.get(), 2);
        break;
      case Stderr::File:
        posix_spawn_file_actions_adddup2(&actions, stderr_file, 2);
        break;
      case Stderr::Closed:
        posix_spawn_file_actions_addclose(&actions, 2);
        break;
    }

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // The set only takes effect together with the POSIX_SPAWN_SETSIGDEF flag below.
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    std::string program = MEKADO_SPAWN_PATH;
    argv.push_back(program.data());
    // argv needs non-const char*, so mutable copies are kept alive until posix_spawn has returned.
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    EXPECT_EQ(spawned, 0) << "cannot start " << program;
    // The empty Outcome has status 0, which reads as exit 0, so expect_exit_status_two still fails
    // the test.
    if (spawned != 0) return {};

    // The parent must close its write ends first; while it holds one, drain would never see end of
    // file.
    out.write_end.reset();
    err.write_end.reset();
    Outcome outcome;
    outcome.out = drain(out.read_end.get());
    // Skipped when the read end was dropped. With a file or a closed descriptor 2, the pipe has no
    // writer left, so the drain is empty.
    if (err.read_end.get() >= 0) outcome.err = drain(err.read_end.get());
    // Retries only on EINTR; any other waitpid error leaves wait_status at 0.
    while (waitpid(pid, &outcome.wait_status, 0) < 0 && errno == EINTR) {
    }
    return outcome;
  }
};

// An ASSERT here returns only from this helper, and the calling test goes on.
void expect_exit_status_two(int wait_status) {
  ASSERT_FALSE(WIFSIGNALED(wait_status)) << "killed by signal " << WTERMSIG(wait_status);
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 2);
}

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const ArgumentCase& each, std::ostream* os) { *os << each.name; }

class CompanionArguments : public testing::TestWithParam<ArgumentCase> {};

// Whatever the arguments, the notice appears once on standard error and standard output stays
// empty.
TEST_P(CompanionArguments, PrintsTheNoticeOnceAndExitsWithTwoWhateverTheArguments) {
  const Outcome outcome = SpawnedCompanion::run(GetParam().args, Stderr::Pipe);
  expect_exit_status_two(outcome.wait_status);
  EXPECT_EQ(outcome.err, kNotice);
  EXPECT_EQ(outcome.err.size(), 45u);
  EXPECT_EQ(outcome.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompanionArguments,
    testing::Values(ArgumentCase{"None", {}}, ArgumentCase{"Ordinary", {"run", "--port", "8080"}},
                    ArgumentCase{"Help", {"--help"}}, ArgumentCase{"Version", {"--version", "-v"}},
                    ArgumentCase{"EmptyAndDash", {"", "-", "--"}},
                    ArgumentCase{"ControlAndNonUtf8", {"line\nbreak", "\xff\xfe", "\t"}},
                    ArgumentCase{"Long", {std::string(100000, 'x')}},
                    ArgumentCase{"Many", std::vector<std::string>(2000, "arg")}),
    [](const testing::TestParamInfo<ArgumentCase>& each) { return std::string(each.param.name); });

TEST(CompanionStderr, RedirectedToAFileHoldsExactlyTheNotice) {
  // The file is unlinked at once, so it disappears when closed while the open descriptor keeps
  // working.
  char path[] = "/tmp/mekado-spawn-stderr-XXXXXX";
  Fd file(mkostemp(path, O_CLOEXEC));
  ASSERT_GE(file.get(), 0);
  unlink(path);

  const Outcome outcome = SpawnedCompanion::run({"--anything"}, Stderr::File, file.get());
  expect_exit_status_two(outcome.wait_status);

  struct stat info {};
  ASSERT_EQ(fstat(file.get(), &info), 0);
  // 45 bytes means the notice was written exactly once and nothing else was added.
  EXPECT_EQ(info.st_size, 45);
  // The child's descriptor shares this file's offset, which now sits at the end, so it is rewound
  // before reading.
  ASSERT_EQ(lseek(file.get(), 0, SEEK_SET), 0);
  EXPECT_EQ(drain(file.get()), kNotice);
  EXPECT_EQ(outcome.out, "");
}

// With descriptor 2 closed a careless program writes the line into whatever it opens next, or
// into standard output; the notice must go nowhere.
TEST(CompanionStderr, ClosedDropsTheNoticeSilently) {
  // Also run with descriptor 0 closed, so a program that opens something would get a low
  // descriptor number.
  for (bool close_stdin : {false, true}) {
    SCOPED_TRACE(close_stdin ? "stdin closed too" : "stdin open");
    const Outcome outcome = SpawnedCompanion::run({}, Stderr::Closed, -1, close_stdin);
    expect_exit_status_two(outcome.wait_status);
    EXPECT_EQ(outcome.out, "");
  }
}

// SIGPIPE is at its default action in the child, so a failed write would kill it unless the
// program ignores the signal; exit status 2 shows it survived.
TEST(CompanionStderr, PipeWithoutReaderDoesNotKillTheProcess) {
  const Outcome outcome = SpawnedCompanion::run({}, Stderr::BrokenPipe);
  expect_exit_status_two(outcome.wait_status);
  EXPECT_EQ(outcome.out, "");
}

}  // namespace

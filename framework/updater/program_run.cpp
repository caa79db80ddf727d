/*
 * Starts a program with posix_spawnp from an argument vector, passing the current environment, and
 * waits for it to end. The result is its exit status, or an error when it could not be started,
 * waiting failed, or a signal ended it.
 */
#include "framework/updater/program_run.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace mekado::fw::updater {

Result<int> run_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("no program to run");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The c_str pointers stay valid while `argv` lives; the trailing nullptr ends the vector as
  // posix_spawnp requires.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawnp answers the error number directly instead of setting errno.
  if (const int error = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ); error != 0) {
    return fail("cannot run " + argv[0] + ": " + std::strerror(error));
  }
  int status = 0;
  // A wait interrupted by a signal (EINTR) is retried; any other failure ends the call.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail("cannot wait for " + argv[0] + ": " + std::strerror(errno));
  }
  if (WIFSIGNALED(status)) return fail(argv[0] + " was ended by signal " + std::to_string(WTERMSIG(status)));
  return WEXITSTATUS(status);
}

}  // namespace mekado::fw::updater

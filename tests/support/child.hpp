#pragma once
// Starts a real child process with a pipe on its standard input, as the engine is started.
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "sidecar/engine_process.hpp"

namespace mekado::testing {

inline sidecar::EngineProcess spawn_with_input(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);
  return sidecar::EngineProcess(pid, fw::UniqueFd(pipe_fds[1]));
}

inline bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0; }

}  // namespace mekado::testing

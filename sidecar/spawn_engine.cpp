#include "sidecar/spawn_engine.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace mekado::sidecar {
namespace {

constexpr std::string_view resources_variable = "MEKADO_DESKTOP_RESOURCES=";

struct Pipe {
  fw::UniqueFd read;
  fw::UniqueFd write;
};

fw::Result<Pipe> make_pipe() {
  // Close-on-exec, so that neither the engine nor WebKit's helper processes inherit the other ends: the
  // engine must see end of input as soon as the shell lets go of it, even if the shell is killed.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fw::fail(std::strerror(errno));
  return Pipe{fw::UniqueFd(fds[0]), fw::UniqueFd(fds[1])};
}

// The shell's environment, with the resources folder when one was determined.
std::vector<std::string> engine_environment(const std::optional<std::string>& resources) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (resources && text.starts_with(resources_variable)) continue;
    entries.emplace_back(text);
  }
  if (resources) entries.push_back(std::string(resources_variable) + *resources);
  return entries;
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace

fw::Result<StartedEngine> spawn_engine(const EnginePaths& paths) {
  auto input = make_pipe();
  if (!input) return fw::fail(input.error());
  auto output = make_pipe();
  if (!output) return fw::fail(output.error());

  SpawnActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), input->read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), output->write.get(), STDOUT_FILENO);
  // Only the three standard streams reach the engine, whatever a library left open without the flag.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

  // The engine starts with no blocked signals and the default action for the ones the shell handles or
  // ignores itself.
  SpawnAttributes attributes;
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(attributes.get(), &none);
  posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  auto environment = engine_environment(paths.resources);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string runtime = paths.runtime;
  std::string script = paths.script;
  char* argv[] = {runtime.data(), script.data(), nullptr};

  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, runtime.c_str(), actions.get(), attributes.get(), argv, envp.data());
  if (error != 0) return fw::fail(std::strerror(error));
  // The child's ends now live in the child only.
  input->read.reset();
  output->write.reset();
  return StartedEngine{EngineProcess(pid, std::move(input->write)), std::move(output->read)};
}

}  // namespace mekado::sidecar

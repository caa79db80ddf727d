#pragma once
// The handle of a running engine process: its id, the write end of its standard input, and its exit
// status once reaped. Only this process's own child is ever waited for (never waitpid(-1): GLib reaps
// WebKit's processes), and it is signalled only before it has been reaped, so its id cannot have been
// reused by then.
#include <chrono>
#include <optional>

#include <sys/types.h>

#include "framework/result.hpp"
#include "framework/unique_fd.hpp"

namespace mekado::sidecar {

struct ExitStatus {
  // Stopped and Continued never come from reaping (only ends are waited for); they exist so that every
  // wait status has a description.
  enum class Kind { Exited, Signaled, Stopped, Continued };
  Kind kind = Kind::Exited;
  int value = 0;  // exit code or signal number
  bool core_dumped = false;
};

class EngineProcess {
 public:
  EngineProcess(pid_t pid, fw::UniqueFd input);
  EngineProcess(EngineProcess&&) noexcept = default;
  EngineProcess& operator=(EngineProcess&&) noexcept = default;

  pid_t pid() const { return pid_; }
  // The engine's stop request: end of its standard input.
  void close_input() { input_.reset(); }
  // Nothing while it runs; its status once it has ended (reaped then, and cached).
  fw::Result<std::optional<ExitStatus>> try_wait();
  fw::Result<ExitStatus> wait();
  fw::Status kill();
  // Blocks until the process has ended or `timeout` has passed, whichever comes first; it does not
  // reap. Wakes as soon as the process ends where the kernel offers process descriptors.
  void wait_for_end(std::chrono::milliseconds timeout);
  const std::optional<ExitStatus>& status() const { return status_; }

 private:
  fw::Result<std::optional<ExitStatus>> reap(int flags);
  pid_t pid_;
  fw::UniqueFd input_;
  fw::UniqueFd pidfd_;  // absent on kernels without process descriptors
  std::optional<ExitStatus> status_;
};

}  // namespace mekado::sidecar

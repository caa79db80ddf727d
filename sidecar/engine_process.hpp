#pragma once
// The handle of a running engine process: its id, the write end of its standard input, and its exit
// status once reaped. Only this process's own child is ever waited for (never waitpid(-1): GLib reaps
// WebKit's processes), and it is signalled only before it has been reaped, so its id cannot have been
// reused by then.
#include <optional>

#include <sys/types.h>

#include "framework/result.hpp"
#include "framework/unique_fd.hpp"

namespace mekado::sidecar {

struct ExitStatus {
  enum class Kind { Exited, Signaled };
  Kind kind = Kind::Exited;
  int value = 0;  // exit code or signal number
  bool core_dumped = false;
};

class EngineProcess {
 public:
  EngineProcess(pid_t pid, fw::UniqueFd input) : pid_(pid), input_(std::move(input)) {}
  EngineProcess(EngineProcess&&) noexcept = default;
  EngineProcess& operator=(EngineProcess&&) noexcept = default;

  pid_t pid() const { return pid_; }
  // The engine's stop request: end of its standard input.
  void close_input() { input_.reset(); }
  // Nothing while it runs; its status once it has ended (reaped then, and cached).
  fw::Result<std::optional<ExitStatus>> try_wait();
  fw::Result<ExitStatus> wait();
  fw::Status kill();
  const std::optional<ExitStatus>& status() const { return status_; }

 private:
  fw::Result<std::optional<ExitStatus>> reap(int flags);
  pid_t pid_;
  fw::UniqueFd input_;
  std::optional<ExitStatus> status_;
};

}  // namespace mekado::sidecar

/*
 * Wraps one child process: its stdin pipe, a pidfd when the kernel offers one, and a cached exit
 * status. try_wait and wait both go through reap, which waits on this pid only and stores the
 * result. Later calls, kill included, then see the end from the cache without touching the id
 * again.
 */
#include "sidecar/engine_process.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>

namespace mekado::sidecar {

// A process descriptor refers to this very process: it cannot be confused with a later one that gets
// the same id. It is opened close-on-exec.
EngineProcess::EngineProcess(pid_t pid, fw::UniqueFd input)
    : pid_(pid), input_(std::move(input)), pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}

void EngineProcess::wait_for_end(std::chrono::milliseconds timeout) {
  if (status_) return;
  if (!pidfd_) {
    // Without a pidfd there is nothing to poll, so the full timeout is slept even if the process
    // ended earlier.
    std::this_thread::sleep_for(timeout);
    return;
  }
  pollfd watch{.fd = pidfd_.get(), .events = POLLIN};
  (void)::poll(&watch, 1, static_cast<int>(timeout.count()));
}

fw::Result<std::optional<ExitStatus>> EngineProcess::reap(int flags) {
  if (status_) return status_;
  // Zeroing matters here, because with WNOHANG and a child still running, waitid may leave the
  // struct untouched, so si_pid stays 0.
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | flags) == 0) break;
    if (errno != EINTR) return fw::fail(std::string("waitid: ") + std::strerror(errno));
  }
  if (info.si_pid == 0) return std::nullopt;  // WNOHANG and still running
  ExitStatus status;
  if (info.si_code == CLD_EXITED) {
    status.value = info.si_status;
  } else {
    // Any code other than CLD_EXITED counts as a signal end, and si_status then holds the signal
    // number, e.g. CLD_KILLED with 9.
    status.kind = ExitStatus::Kind::Signaled;
    status.value = info.si_status;
    status.core_dumped = info.si_code == CLD_DUMPED;
  }
  status_ = status;
  return status_;
}

fw::Result<std::optional<ExitStatus>> EngineProcess::try_wait() { return reap(WNOHANG); }

fw::Result<ExitStatus> EngineProcess::wait() {
  auto reaped = reap(0);
  if (!reaped) return fw::fail(reaped.error());
  return **reaped;
}

fw::Status EngineProcess::kill() {
  if (status_) return {};
  if (::kill(pid_, SIGKILL) != 0) return fw::fail(std::string("kill: ") + std::strerror(errno));
  return {};
}

}  // namespace mekado::sidecar

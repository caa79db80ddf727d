#include "sidecar/engine_process.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include <signal.h>
#include <sys/wait.h>

namespace mekado::sidecar {

fw::Result<std::optional<ExitStatus>> EngineProcess::reap(int flags) {
  if (status_) return status_;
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

/*
 * Turns an ExitStatus, or the engine's own reason, into text and can append the log path on a
 * second line. Signal numbers gain a name from glibc's sigabbrev_np, which gives the abbreviation
 * without its SIG prefix, e.g. "KILL" for 9.
 */
#include "sidecar/exit_description.hpp"

#include <cstring>

namespace mekado::sidecar {
namespace {

// " (SIGKILL)" for the classic signals 1 to 31; nothing for real-time ones.
std::string signal_name(int signal) {
  // Real-time and out-of-range numbers get no name, so 34 yields just "signal: 34".
  if (signal < 1 || signal > 31) return "";
  const char* abbreviation = ::sigabbrev_np(signal);
  if (abbreviation == nullptr) return "";
  return std::string(" (SIG") + abbreviation + ")";
}

}  // namespace

std::string wait_status_text(const ExitStatus& status) {
  const std::string number = std::to_string(status.value);
  switch (status.kind) {
    case ExitStatus::Kind::Exited:
      return "exit status: " + number;
    case ExitStatus::Kind::Signaled:
      return "signal: " + number + signal_name(status.value) + (status.core_dumped ? " (core dumped)" : "");
    case ExitStatus::Kind::Stopped:
      return "stopped (not terminated) by signal: " + number + signal_name(status.value);
    case ExitStatus::Kind::Continued:
      return "continued (WIFCONTINUED)";
  }
  // Reached only for a value outside the enum's four kinds.
  return "?";
}

std::string describe_exit(const std::optional<std::string>& exit_reason,
                          const fw::Result<ExitStatus>& waited) {
  // The engine's reason wins even when waiting succeeded.
  if (exit_reason) return *exit_reason;
  if (!waited) return "?";
  return wait_status_text(*waited);
}

std::string with_log_path(std::string description, const std::optional<std::string>& log_path) {
  if (log_path) description += "\n" + *log_path;
  return description;
}

}  // namespace mekado::sidecar

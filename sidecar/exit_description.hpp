#pragma once
// The words for how an engine ended, as they appear in a failure's detail and in the log.
#include <optional>
#include <string>

#include "framework/result.hpp"
#include "sidecar/engine_process.hpp"

namespace mekado::sidecar {

// "exit status: 1", "signal: 9 (SIGKILL)", "signal: 11 (SIGSEGV) (core dumped)", ...
std::string wait_status_text(const ExitStatus& status);

// The first line of the description: the engine's own last word when it sent one, "?" when waiting for
// it failed, its wait status otherwise.
std::string describe_exit(const std::optional<std::string>& exit_reason,
                          const fw::Result<ExitStatus>& waited);

// The description with the engine's log file, when one is known, on a second line.
std::string with_log_path(std::string description, const std::optional<std::string>& log_path);

}  // namespace mekado::sidecar

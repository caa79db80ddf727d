#pragma once
// Running a helper program (pkexec, mv, touch) from an argument vector: never through a shell.
#include <string>
#include <vector>

#include "framework/result.hpp"

namespace mekado::fw::updater {

// Runs `argv` (the program, looked up in PATH, first), waits for it and answers its exit status. Fails
// when it cannot be started or is ended by a signal.
Result<int> run_program(const std::vector<std::string>& argv);

}  // namespace mekado::fw::updater

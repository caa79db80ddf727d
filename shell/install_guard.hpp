#pragma once
// Refuses to run from a location the application cannot update itself in: a translocated copy, or a
// bundle on a mounted volume that cannot be written.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "framework/app.hpp"

namespace mekado::shell {

enum class GuardOutcome { Continue, Stop };

// Creates the probe file at `path` and removes it again; false when it cannot be created.
using WriteProbe = std::function<bool(const std::string& path)>;

// ".mekado-write-probe-" and the process id.
std::string probe_name(pid_t pid);

// The probe in its safe form: a link or any other entry that is not a plain file at the probe's name
// counts as "cannot be created" and is left alone, so a planted link can neither redirect the create
// nor make the shell truncate or delete a file somewhere else.
bool create_write_probe(const std::string& path);

// What the bundle path's text alone says, byte for byte and case-sensitive.
enum class BundlePlace { Ordinary, Translocated, MountedVolume };
BundlePlace classify_bundle(std::string_view bundle_text);

// The rules over the executable's path: nullopt when the location passes, otherwise the bundle path
// text (three levels above the executable, invalid UTF-8 replaced) that the shell refuses to run from.
// `probe` runs only for a bundle under the mounted-volume prefix.
std::optional<std::string> refused_bundle(std::string_view executable, pid_t pid, const WriteProbe& probe);

struct InstallLocation {
  std::optional<std::string> executable;  // nullopt when the system cannot tell
  pid_t pid = 0;
  WriteProbe probe = create_write_probe;
};

// On Stop the log line is written and the failure is shown; nothing else of the set-up may start.
GuardOutcome check_install_location(fw::App app, const InstallLocation& location);

// The same for the running process: its own executable and process id.
GuardOutcome check_install_location(fw::App app);

}  // namespace mekado::shell

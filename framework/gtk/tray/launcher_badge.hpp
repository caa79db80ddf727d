#pragma once
// The launcher's count badge, told over the com.canonical.Unity.LauncherEntry signal.
#include <optional>
#include <string>

#include <gio/gio.h>

#include "framework/result.hpp"

namespace mekado::fw::gtk::tray {

// `identifier` names the application's desktop entry ("<identifier>.desktop"). A numeric badge shows that
// count; any other text shows the badge without a count; nullopt hides it.
Status send_launcher_badge(GDBusConnection* bus, const std::string& identifier,
                           const std::optional<std::string>& badge);

}  // namespace mekado::fw::gtk::tray

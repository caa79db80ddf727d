/*
 * Sends one Update signal on the launcher-entry interface that sets or hides a dock's count badge
 * for a desktop entry.
 */
#include "framework/gtk/tray/launcher_badge.hpp"

#include <charconv>
#include <cstdint>

namespace mekado::fw::gtk::tray {

Status send_launcher_badge(GDBusConnection* bus, const std::string& identifier,
                           const std::optional<std::string>& badge) {
  // Text that is not wholly a number leaves the count at 0 but keeps the badge visible: "7" gives
  // 7, "7a" stops before the end and gives 0, and nullopt sends count 0 with count-visible false.
  std::int64_t count = 0;
  if (badge) {
    const char* end = badge->data() + badge->size();
    auto [stop, error] = std::from_chars(badge->data(), end, count);
    if (error != std::errc() || stop != end) count = 0;
  }
  std::string app_uri = "application://" + identifier + ".desktop";
  // Docks match the signal by its application address; the path only has to be ours and stable.
  std::string path = "/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(app_uri.c_str()));

  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(badge.has_value()));
  g_autoptr(GError) error = nullptr;
  // A null destination broadcasts the signal, and the builder is ended into the a{sv} argument.
  if (!g_dbus_connection_emit_signal(bus, nullptr, path.c_str(), "com.canonical.Unity.LauncherEntry",
                                     "Update", g_variant_new("(sa{sv})", app_uri.c_str(), &properties),
                                     &error)) {
    return fail(std::string("launcher badge: ") + error->message);
  }
  return {};
}

}  // namespace mekado::fw::gtk::tray

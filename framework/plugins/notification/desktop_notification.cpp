#include "framework/plugins/notification/desktop_notification.hpp"

#include <gio/gio.h>

namespace mekado::fw::notification {

namespace {

constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* object_path = "/org/freedesktop/Notifications";

}  // namespace

Result<std::uint32_t> send_desktop_notification(const DesktopNotification& notification,
                                                std::chrono::milliseconds timeout) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return fail(std::string("no session bus: ") + error->message);

  // Auto-start stays on: most desktops start their notification daemon on the first call. A
  // service that never answers is cut off by the timeout, so the page always gets an answer.
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  GVariant* arguments =
      g_variant_new("(susssasa{sv}i)", notification.app_name.c_str(), 0u, "", notification.title.c_str(),
                    notification.body.c_str(), &actions, &hints, -1);
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, service, object_path, service, "Notify", arguments, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<gint>(timeout.count()), nullptr, &error);
  if (!reply) {
    g_dbus_error_strip_remote_error(error);
    return fail(std::string("the notification service did not take the notification: ") + error->message);
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  return id;
}

}  // namespace mekado::fw::notification

// A stand-in for the desktop's notification service on whatever session bus the environment names:
//   fake_notification_server RECORD_FILE [--silent]
// Owns org.freedesktop.Notifications, prints "ready" once it does, and appends one JSON line per Notify
// call ({"app_name", "title", "body"}) to RECORD_FILE. With --silent it records the call but never
// answers, as a hung service would. Ends on SIGTERM or when the bus goes away.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <glib-unix.h>
#include <nlohmann/json.hpp>

namespace {

// Introspection data for the two methods served; Notify's argument list must match the format
// string read in on_call.
constexpr const char* interface_xml = R"XML(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg direction="in" type="s" name="app_name"/>
      <arg direction="in" type="u" name="replaces_id"/>
      <arg direction="in" type="s" name="app_icon"/>
      <arg direction="in" type="s" name="summary"/>
      <arg direction="in" type="s" name="body"/>
      <arg direction="in" type="as" name="actions"/>
      <arg direction="in" type="a{sv}" name="hints"/>
      <arg direction="in" type="i" name="expire_timeout"/>
      <arg direction="out" type="u" name="id"/>
    </method>
    <method name="GetServerInformation">
      <arg direction="out" type="s" name="name"/>
      <arg direction="out" type="s" name="vendor"/>
      <arg direction="out" type="s" name="version"/>
      <arg direction="out" type="s" name="protocol_version"/>
    </method>
  </interface>
</node>)XML";

// State shared with the GDBus callbacks through the user-data pointer; it lives on main's stack
// for the whole main loop.
struct Server {
  std::string record_file;
  bool silent = false;
  // Ids start at 1 and rise by one per answered Notify; held calls take no id.
  guint32 next_id = 1;
  GMainLoop* loop = nullptr;
  // Calls left unanswered on purpose; released when the server ends.
  std::vector<GDBusMethodInvocation*> held;
};

// Opens the file in append mode for each call and closes it, so every line is on disk before any
// reply and a reader can see it; if the file cannot be opened the line is dropped without notice.
void record(const Server& server, const char* app_name, const char* title, const char* body) {
  std::string line = nlohmann::json{{"app_name", app_name}, {"title", title}, {"body", body}}.dump() + "\n";
  if (FILE* file = std::fopen(server.record_file.c_str(), "a")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
}

// GDBus dispatches only methods declared in the interface data, so anything that is not
// GetServerInformation here is Notify.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) noexcept {
  auto& server = *static_cast<Server*>(data);
  if (g_strcmp0(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "mekado", "1", "1.2"));
    return;
  }
  const gchar* app_name = nullptr;
  const gchar* title = nullptr;
  const gchar* body = nullptr;
  // The &s forms borrow strings from parameters without copying, valid for this call; nullptr
  // skips the fields not recorded.
  g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app_name, nullptr, nullptr, &title, &body, nullptr,
                nullptr, nullptr);
  record(server, app_name, title, body);
  if (server.silent) {
    // The extra reference keeps the invocation alive without a reply, so the caller waits until
    // its own timeout.
    server.held.push_back(static_cast<GDBusMethodInvocation*>(g_object_ref(invocation)));
    return;
  }
  // Post-increment answers the current id and then advances: the first call gets 1, the second 2.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", server.next_id++));
}

// Runs on the main loop when SIGTERM arrives; returning G_SOURCE_REMOVE makes it fire only once.
gboolean on_term(gpointer data) noexcept {
  g_main_loop_quit(static_cast<Server*>(data)->loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s RECORD_FILE [--silent]\n", argv[0]);
    return 2;
  }
  // --silent is recognised only as the second argument; anything else there is ignored.
  Server server{.record_file = argv[1], .silent = argc > 2 && g_strcmp0(argv[2], "--silent") == 0};

  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "fake_notification_server: %s\n", error->message);
    return 1;
  }
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(interface_xml, &error);
  if (!node) return 1;
  // Only method calls are handled; the interface has no properties.
  const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  guint registration = g_dbus_connection_register_object(
      bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, &server, nullptr, &error);
  if (registration == 0) {
    std::fprintf(stderr, "fake_notification_server: %s\n", error->message);
    return 1;
  }
  // DO_NOT_QUEUE makes RequestName fail at once if another owner holds the name, instead of
  // waiting in the queue.
  g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  guint32 result = 0;
  if (owned) g_variant_get(owned, "(u)", &result);
  // A failed call leaves result at 0, so it is reported here too.
  if (result != 1 /* PRIMARY_OWNER */) {
    std::fprintf(stderr, "fake_notification_server: could not own the name\n");
    return 1;
  }

  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  server.loop = loop;
  g_unix_signal_add(SIGTERM, on_term, &server);
  // "ready" is printed only once the name is owned, so a parent reading it can send Notify right
  // away.
  std::printf("ready\n");
  std::fflush(stdout);
  g_main_loop_run(loop);

  // Held calls are released unanswered only after the loop ends.
  for (auto* invocation : server.held) g_object_unref(invocation);
  g_dbus_connection_unregister_object(bus, registration);
  return 0;
}

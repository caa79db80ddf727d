/*
 * Serves one tray icon as an org.kde.StatusNotifierItem object. export_object registers the object
 * from the introspection XML, owns the item's bus name and watches the watcher name; each
 * appearance of a watcher triggers an asynchronous registration. Hosts read the icon's state
 * through on_get_property. property answers from fields that are fixed at construction or replaced
 * by set_label and set_tooltip, and those setters then emit the matching change signal. Method
 * calls from the host are answered at once and turned into click events for the shell, and the
 * destructor undoes the watch, the pending calls, the name and the object before the menu goes.
 */
#include "framework/gtk/tray/status_notifier_item.hpp"

#include <cstdio>

#include <unistd.h>

namespace mekado::fw::gtk::tray {
namespace {

constexpr const char* item_interface = "org.kde.StatusNotifierItem";

// Parsed by export_object; its only interface is the one registered, and its method and property
// names are the ones on_method_call and property compare against.
constexpr const char* interface_xml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)xml";

// The protocol's pixmaps are ARGB32 in network byte order; ours are RGBA with straight alpha.
std::vector<unsigned char> to_argb(std::span<const unsigned char> rgba) {
  // Each pixel's alpha byte moves to the front: RGBA bytes 10,20,30,255 become 255,10,20,30.
  // create has already checked that the size is width times height times 4, so no trailing bytes
  // are left over.
  std::vector<unsigned char> argb(rgba.size());
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    argb[i] = rgba[i + 3];
    argb[i + 1] = rgba[i];
    argb[i + 2] = rgba[i + 1];
    argb[i + 3] = rgba[i + 2];
  }
  return argb;
}

// Reply to a registration. Cancellation comes only from the destructor and is not logged; any
// other failure is printed.
void registered(GObject* source, GAsyncResult* result, gpointer) noexcept {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_printerr("[tray] durum bildirim sunucusu simgeyi reddetti: %s\n", error->message);
  }
}

// GVariant strings must be UTF-8; a broken sequence from a caller is shown replaced, not refused.
std::optional<std::string> valid_text(const std::optional<std::string>& text) {
  // nullopt passes through unchanged, which keeps an absent label or tooltip absent rather than
  // empty.
  if (!text) return std::nullopt;
  g_autofree char* valid = g_utf8_make_valid(text->data(), static_cast<gssize>(text->size()));
  return std::string(valid);
}

bool name_has_owner(GDBusConnection* bus, const char* name) {
  // Blocks until the bus daemon answers; an error or a missing reply counts as not owned.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) g_variant_get(reply, "(b)", &owned);
  return owned;
}

}  // namespace

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(GDBusConnection* bus,
                                                                       BackendTrayOptions options,
                                                                       std::string title, int serial) {
  // Checked before anything is exported: a 16x16 icon must bring exactly 1024 bytes. The product
  // is taken in size_t, and a width or height of 0 or below is refused whatever the byte count.
  if (options.icon) {
    const Icon& icon = *options.icon;
    auto expected = static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4;
    if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != expected) {
      return fail("the tray icon has " + std::to_string(icon.rgba.size()) + " bytes, not " +
                  std::to_string(icon.width) + "x" + std::to_string(icon.height) + "x4");
    }
  }
  std::unique_ptr<StatusNotifierItem> item(
      new StatusNotifierItem(bus, std::move(options), std::move(title), serial));
  // On failure the half-made item is destroyed here, and its destructor releases only the ids that
  // export_object got before it failed.
  if (auto exported = item->export_object(); !exported) return fail(exported.error());
  return item;
}

// The bus name joins the process id and the serial: process 4242 with serial 2 gives
// org.kde.StatusNotifierItem-4242-2, so the icons of one process do not share a name.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, BackendTrayOptions options, std::string title,
                                       int serial)
    : bus_(retain(bus)),
      bus_name_("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(serial)),
      id_(std::move(options.id)),
      title_(valid_text(title).value_or("")),
      label_(valid_text(options.title)),
      tooltip_(valid_text(options.tooltip)),
      on_icon_(std::move(options.on_icon)),
      menu_(std::make_unique<DbusMenu>(menu_path, std::move(options.on_menu))),
      pending_(adopt(g_cancellable_new())) {
  // options.icon and options.menu are still whole here, because the initializers moved only the
  // id, the icon handler and the menu handler out of options.
  if (options.icon) {
    icon_width_ = options.icon->width;
    icon_height_ = options.icon->height;
    icon_argb_ = to_argb(options.icon->rgba);
  }
  (void)menu_->set_items(options.menu);
}

Status StatusNotifierItem::export_object() {
  g_autoptr(GError) error = nullptr;
  node_.reset(g_dbus_node_info_new_for_xml(interface_xml, &error));
  if (!node_) return fail(std::string("the tray's interface: ") + error->message);
  // Static because GDBus keeps a pointer to the table for as long as the object stays registered.
  static const GDBusInterfaceVTable vtable = {
      .method_call = &StatusNotifierItem::on_method_call,
      .get_property = &StatusNotifierItem::on_get_property,
      .set_property = nullptr,
      .padding = {},
  };
  // Passes this as user data with no free function, so the registration must be removed before the
  // item goes, as the destructor does.
  object_id_ = g_dbus_connection_register_object(bus_.get(), item_path, node_->interfaces[0], &vtable, this,
                                                 nullptr, &error);
  if (object_id_ == 0) return fail(std::string("cannot export the tray icon: ") + error->message);

  // No name callbacks are given, so losing the name, or failing to get it under DO_NOT_QUEUE, is
  // not reported.
  name_id_ = g_bus_own_name_on_connection(bus_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                          nullptr, nullptr, nullptr, nullptr);
  // Only decides whether to log; the watch below does the registering either way.
  if (!name_has_owner(bus_.get(), watcher_name)) {
    g_printerr("[tray] durum bildirim sunucusu yok; simge bir sunucu acildiginda gorunecek\n");
  }
  // Also tells about a watcher that is already there: that is when the first registration goes out.
  watch_id_ =
      g_bus_watch_name_on_connection(bus_.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     &StatusNotifierItem::on_watcher_appeared, nullptr, this, nullptr);
  return {};
}

// The watch goes first so no new registration starts, and the cancel then ends any call still in
// flight. The object is unregistered before the menu is reset, so no method call or property read
// reaches a freed member.
StatusNotifierItem::~StatusNotifierItem() {
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  g_cancellable_cancel(pending_.get());
  if (name_id_ != 0) g_bus_unown_name(name_id_);
  if (object_id_ != 0) g_dbus_connection_unregister_object(bus_.get(), object_id_);
  menu_.reset();
}

Status StatusNotifierItem::set_menu(const std::vector<std::shared_ptr<BackendMenuItem>>& items) {
  return menu_->set_items(items);
}

// The guide argument is always empty, as is the XAyatanaLabelGuide property.
void StatusNotifierItem::set_label(const std::optional<std::string>& label) {
  label_ = valid_text(label);
  emit("XAyatanaNewLabel", g_variant_new("(ss)", label_.value_or("").c_str(), ""));
}

// NewToolTip carries no value, so hosts read the ToolTip property again, which tooltip_value
// builds from tooltip_.
void StatusNotifierItem::set_tooltip(const std::optional<std::string>& tooltip) {
  tooltip_ = valid_text(tooltip);
  emit("NewToolTip", nullptr);
}

void StatusNotifierItem::register_with(const char* watcher) noexcept {
  // The watcher's unique name, so a registration cannot land at its successor by accident; the
  // successor's own appearance registers again.
  g_dbus_connection_call(bus_.get(), watcher, "/StatusNotifierWatcher", watcher_name,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, pending_.get(), &registered, nullptr);
}

// No icon gives an empty array; otherwise the array has one entry of width, height and the ARGB
// bytes.
GVariant* StatusNotifierItem::pixmap_value() const {
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  if (!icon_argb_.empty()) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon_argb_.data(), icon_argb_.size(), 1);
    g_variant_builder_add(&pixmaps, "(ii@ay)", icon_width_, icon_height_, bytes);
  }
  return g_variant_builder_end(&pixmaps);
}

// The tooltip text goes in the title slot of the (icon name, pixmaps, title, description)
// structure; the icon name and the description stay empty.
GVariant* StatusNotifierItem::tooltip_value() const {
  GVariant* no_pixmaps = g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
  return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps, tooltip_.value_or("").c_str(), "");
}

// Each call builds a new value for GDBus to send. An unknown name gives nullptr, which
// on_get_property turns into an UnknownProperty error.
GVariant* StatusNotifierItem::property(const char* name) const {
  std::string_view wanted(name);
  if (wanted == "Category") return g_variant_new_string("ApplicationStatus");
  if (wanted == "Id") return g_variant_new_string(id_.c_str());
  if (wanted == "Title") return g_variant_new_string(title_.c_str());
  if (wanted == "Status") return g_variant_new_string("Active");
  if (wanted == "IconName") return g_variant_new_string("");
  if (wanted == "IconPixmap") return pixmap_value();
  if (wanted == "ToolTip") return tooltip_value();
  if (wanted == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (wanted == "Menu") return g_variant_new_object_path(menu_path);
  if (wanted == "XAyatanaLabel") return g_variant_new_string(label_.value_or("").c_str());
  if (wanted == "XAyatanaLabelGuide") return g_variant_new_string("");
  return nullptr;
}

// A null destination broadcasts the signal; a failure is only logged.
void StatusNotifierItem::emit(const char* signal, GVariant* parameters) const noexcept {
  g_autoptr(GError) error = nullptr;
  if (!g_dbus_connection_emit_signal(bus_.get(), nullptr, item_path, item_interface, signal, parameters,
                                     &error)) {
    g_printerr("[tray] %s: %s\n", signal, error->message);
  }
}

// Every host activation becomes one Click with the button already up; no Down state is ever sent.
void StatusNotifierItem::icon_event(MouseButton button) const noexcept {
  if (on_icon_) {
    on_icon_(
        TrayIconEvent{.kind = TrayIconEventKind::Click, .button = button, .state = MouseButtonState::Up});
  }
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const char*, const char*, const char*,
                                        const char* method, GVariant*, GDBusMethodInvocation* invocation,
                                        gpointer self) noexcept {
  auto* item = static_cast<StatusNotifierItem*>(self);
  std::string_view name(method);
  // Answered before the handler runs: a handler that opens a window must not keep the host waiting.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // Scroll and any other method are answered but not passed on.
  if (name == "Activate") {
    item->icon_event(MouseButton::Left);
  } else if (name == "SecondaryActivate") {
    item->icon_event(MouseButton::Middle);
  } else if (name == "ContextMenu") {
    // The host shows the menu itself; the shell only hears of the click.
    item->icon_event(MouseButton::Right);
  }
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                              const char* name, GError** error, gpointer self) noexcept {
  GVariant* value = static_cast<StatusNotifierItem*>(self)->property(name);
  if (value == nullptr) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  }
  return value;
}

// Runs again for each new owner of the watcher name, so a restarted watcher learns of the icon;
// owner is that watcher's unique name.
void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const char*, const char* owner,
                                             gpointer self) noexcept {
  static_cast<StatusNotifierItem*>(self)->register_with(owner);
}

}  // namespace mekado::fw::gtk::tray

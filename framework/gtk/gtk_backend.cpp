/*
 * Implements the GTK and WebKit backend. run() opens the display, builds one web context with its
 * own data folder, cookie store and asset scheme, opens each configured window, and runs the main
 * loop until exit() quits it. Windows report back through the private WindowOwner calls, which
 * reach the host only while host_ is set. host_ is cleared before any teardown, so nothing reaches
 * a host that has already decided to end. Work from other threads enters through the PostQueue,
 * which run() closes on each return and the destructor closes again. Tray icons and the launcher
 * badge share one session bus connection, opened on first need.
 */
#include "framework/gtk/gtk_backend.hpp"

#include <csignal>

#include <glib-unix.h>
#include <libsoup/soup.h>

#include "framework/gtk/asset_scheme.hpp"
#include "framework/gtk/backend.hpp"
#include "framework/gtk/bridge_scripts.hpp"
#include "framework/gtk/tray/launcher_badge.hpp"
#include "framework/gtk/tray/status_notifier_item.hpp"

namespace mekado::fw::gtk {
namespace {

// Prefers the GError's own message, and uses fallback when the call failed without setting one.
std::string error_text(const GError* error, std::string_view fallback) {
  return error != nullptr ? std::string(error->message) : std::string(fallback);
}

// Sets the icon GTK gives windows that have none, from tightly packed 8-bit RGBA: a 16x16 icon
// needs a stride of 64 and 1024 bytes. A non-positive size is skipped silently and a byte count
// that does not match is skipped with a warning; both leave GTK's default in place.
void set_default_icon(const Icon& icon) {
  if (icon.width <= 0 || icon.height <= 0) return;
  auto stride = static_cast<std::size_t>(icon.width) * 4;
  if (icon.rgba.size() != stride * static_cast<std::size_t>(icon.height)) {
    g_warning("[framework] the default icon has %zu bytes, not %dx%dx4", icon.rgba.size(), icon.width,
              icon.height);
    return;
  }
  // g_bytes_new copies the pixels, so the pixbuf does not point into icon.rgba; both local
  // references are released at scope end.
  g_autoptr(GBytes) bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                          icon.height, static_cast<int>(stride));
  gtk_window_set_default_icon(pixbuf);
}

// GLib's parser with no flags accepts only absolute URIs, so an address without a scheme fails
// here. The error text names the address and GLib's reason.
Status check_address(const std::string& url) {
  g_autoptr(GError) error = nullptr;
  if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, &error)) {
    return fail("not a valid address: \"" + url + "\" (" + error_text(error, "unparsable") + ")");
  }
  return {};
}

// Carries the caller's callback through WebKit's untyped user data to cookies_ready.
struct CookieRequest {
  std::function<void(Result<std::vector<Cookie>>)> done;
};

// Takes ownership of the request on its first line, so the callback object is freed on the error
// path too, and done is called exactly once. Only name, value, domain and path are copied, and
// null strings from libsoup become empty. The list and every cookie in it are freed before done
// runs.
void cookies_ready(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<CookieRequest> request(static_cast<CookieRequest*>(data));
  g_autoptr(GError) error = nullptr;
  GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
  if (error != nullptr) return request->done(fail("cookies: " + error_text(error, "")));
  std::vector<Cookie> cookies;
  for (GList* item = list; item != nullptr; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    auto text = [](const char* value) { return value != nullptr ? std::string(value) : std::string(); };
    cookies.push_back(Cookie{.name = text(soup_cookie_get_name(cookie)),
                             .value = text(soup_cookie_get_value(cookie)),
                             .domain = text(soup_cookie_get_domain(cookie)),
                             .path = text(soup_cookie_get_path(cookie))});
  }
  g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  request->done(std::move(cookies));
}

}  // namespace

std::unique_ptr<Backend> make_backend(std::string identifier) {
  return std::make_unique<GtkBackend>(std::move(identifier));
}

GtkBackend::GtkBackend(std::string identifier) : identifier_(std::move(identifier)) {}

// host_ is cleared first, so windows destroyed here cannot call back into the host. The queue
// closes last and drops closures still waiting.
GtkBackend::~GtkBackend() {
  host_ = nullptr;
  close_trays();
  windows_.clear();
  queue_->close();
}

// Single use: a second call returns 1 because loop_ is already set. Each early failure also closes
// the queue, so posted work is refused instead of waiting for a loop that will never run. Returns
// the status last given to exit(), or 0.
int GtkBackend::run(BackendHost& host) {
  if (loop_) {
    g_warning("[framework] the event loop runs only once");
    return 1;
  }
  // loop_ is set even when the display then fails, so a later run() still refuses.
  loop_.reset(g_main_loop_new(nullptr, FALSE));
  if (!gtk_init_check(nullptr, nullptr)) {
    g_warning("[framework] cannot open the display");
    queue_->close();
    return 1;
  }
  host_ = &host;
  const Context& context = host.context();
  {
    // A non-empty identifier from the constructor wins over the configured one. The lock pairs
    // with data_dir(), which workers may call.
    std::lock_guard lock(identifier_mutex_);
    if (identifier_.empty()) identifier_ = context.identity.identifier;
  }
  // Must come before the windows, because each WebWindow is built on web_context_.
  if (auto created = create_web_context(); !created) {
    g_warning("[framework] %s", created.error().c_str());
    host_ = nullptr;
    queue_->close();
    return 1;
  }
  set_default_icon(context.default_icon);

  // A signal ends the application the way a closed window does. Taken over before the set-up hook
  // starts the engine, so a signal that arrives meanwhile is handled once the loop runs instead of
  // ending the process on the spot.
  Source on_term(g_unix_signal_add(SIGTERM, &GtkBackend::on_signal, this));
  Source on_int(g_unix_signal_add(SIGINT, &GtkBackend::on_signal, this));
  Source on_hup(g_unix_signal_add(SIGHUP, &GtkBackend::on_signal, this));

  // Running from here on, so the set-up hook may already ask for an exit.
  running_ = true;
  // A label used twice keeps its first window; the second config is skipped with a warning.
  for (const auto& config : context.windows) {
    if (windows_.contains(config.label)) {
      g_warning("[framework] window %s is configured twice", config.label.c_str());
      continue;
    }
    // The window enters windows_ before open(), so callbacks that open() triggers already find it
    // by label.
    auto window = std::make_unique<WebWindow>(static_cast<WindowOwner&>(*this), web_context_.get(), config);
    auto* opened = window.get();
    windows_.emplace(config.label, std::move(window));
    opened->open(config);
  }
  host.windows_created();

  // Skipped when exit() ran during set-up and already cleared running_. The quit it issued before
  // g_main_loop_run would otherwise not stop the loop.
  if (running_) g_main_loop_run(loop_.get());
  running_ = false;

  // What is still open closes without telling the host: it has already decided to end.
  host_ = nullptr;
  windows_.clear();
  // Nothing answers the icon once the loop has ended, and the process may live on a while to stop the
  // engine: take it off the desktop now.
  close_trays();
  queue_->close();
  return exit_status_;
}

Status GtkBackend::create_web_context() {
  std::string folder = data_dir();
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return fail("cannot create the data folder " + folder + ": " + g_strerror(errno));
  }
  std::string cache = folder + "/cache";
  data_manager_ = adopt(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", folder.c_str(),
                   "base-cache-directory", cache.c_str(), nullptr)));
  web_context_ = adopt(webkit_web_context_new_with_website_data_manager(data_manager_.get()));
  std::string cookies = folder + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data_manager_.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  webkit_web_context_register_uri_scheme(web_context_.get(), asset_scheme, &GtkBackend::on_scheme_request,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, asset_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, asset_scheme);
  return {};
}

// Once run() has cleared host_, assets are served with a null context.
void GtkBackend::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) noexcept {
  auto* backend = static_cast<GtkBackend*>(self);
  serve_asset(request, backend->host_ != nullptr ? &backend->host_->context() : nullptr);
}

Status GtkBackend::post(std::function<void()> work) { return queue_->post(std::move(work)); }

bool GtkBackend::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

// exchange lets only the first caller succeed; a later call fails and leaves the first status in
// place.
Status GtkBackend::exit(int status) {
  if (!running_.exchange(false)) return fail("the event loop is not running");
  exit_status_ = status;
  g_main_loop_quit(loop_.get());
  // From a worker, the quit may land before g_main_loop_run() starts and be forgotten; the posted one
  // runs inside the loop.
  if (!on_main_thread()) (void)queue_->post([loop = loop_.get()] { g_main_loop_quit(loop); });
  return {};
}

// The source stays installed after firing, so a second signal is handled the same way. With
// windows still open, it destroys them and leaves the ending to what their closing triggers.
gboolean GtkBackend::on_signal(gpointer self) noexcept {
  auto* backend = static_cast<GtkBackend*>(self);
  if (backend->windows_.empty()) {
    // No window left whose closing would end the application: end it here.
    (void)backend->exit(0);
  } else {
    backend->destroy_all_windows();
  }
  return G_SOURCE_CONTINUE;
}

// Labels are copied first and each is looked up again. Destroying a window erases it from windows_
// through window_destroyed, and the host's hook may erase others.
void GtkBackend::destroy_all_windows() {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  for (const auto& label : labels) {
    // Each destroy may run the host's hook, which may close other windows too.
    if (auto found = windows_.find(label); found != windows_.end()) found->second->destroy();
  }
}

// Returns a borrowed pointer that stays valid only until that window is destroyed.
Result<WebWindow*> GtkBackend::find(const std::string& label) const {
  auto found = windows_.find(label);
  if (found == windows_.end()) return fail("window " + label + " not found");
  return found->second.get();
}

bool GtkBackend::has_window(const std::string& label) const { return windows_.contains(label); }

Status GtkBackend::window_show(const std::string& label) {
  auto window = find(label);
  if (!window) return fail(window.error());
  gtk_widget_show(GTK_WIDGET((*window)->window()));
  return {};
}

Status GtkBackend::window_unminimize(const std::string& label) {
  auto window = find(label);
  if (!window) return fail(window.error());
  gtk_window_deiconify((*window)->window());
  gtk_window_present((*window)->window());
  return {};
}

// Raises the toplevel and also gives keyboard focus to its web view.
Status GtkBackend::window_focus(const std::string& label) {
  auto window = find(label);
  if (!window) return fail(window.error());
  gtk_window_present((*window)->window());
  gtk_widget_grab_focus(GTK_WIDGET((*window)->view()));
  return {};
}

// The view has no URI before its first load starts; that is reported as an error, not as an empty
// string.
Result<std::string> GtkBackend::window_url(const std::string& label) {
  auto window = find(label);
  if (!window) return fail(window.error());
  const char* uri = webkit_web_view_get_uri((*window)->view());
  if (uri == nullptr) return fail("window " + label + " has no page yet");
  return std::string(uri);
}

// Validated before loading, so a malformed address fails here and not as a failed page load.
Status GtkBackend::window_navigate(const std::string& label, const std::string& url) {
  auto window = find(label);
  if (!window) return fail(window.error());
  if (auto valid = check_address(url); !valid) return valid;
  webkit_web_view_load_uri((*window)->view(), url.c_str());
  return {};
}

// Answers through done: at once on an unknown label or a bad address, otherwise later from
// cookies_ready. The cookies come from the data manager of the view's own context. release() hands
// the request to cookies_ready, which frees it.
void GtkBackend::window_cookies(const std::string& label, const std::string& url,
                                std::function<void(Result<std::vector<Cookie>>)> done) {
  auto window = find(label);
  if (!window) return done(fail(window.error()));
  if (auto valid = check_address(url); !valid) return done(fail(valid.error()));
  WebKitWebContext* context = webkit_web_view_get_context((*window)->view());
  WebKitCookieManager* manager =
      webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(context));
  auto request = std::make_unique<CookieRequest>(CookieRequest{std::move(done)});
  webkit_cookie_manager_get_cookies(manager, url.c_str(), nullptr, &cookies_ready, request.release());
}

// Sends the event to the relay world of each open window, where the relay drops it unless that
// page subscribed. payload_json is passed as a string and parsed by mekadoDeliver, so it must
// already be JSON text: event "tick" with payload {"n":1} gives mekadoDeliver("tick",
// "{\"n\":1}"). Invalid UTF-8 is replaced instead of throwing, and the && guard skips pages where
// the relay did not define mekadoDeliver.
Status GtkBackend::emit_to_pages(const std::string& event, const std::string& payload_json) {
  // Both go in as JSON string literals, so neither can break out of the call.
  std::string script = "globalThis.mekadoDeliver && globalThis.mekadoDeliver(" +
                       Json(event).dump(-1, ' ', false, Json::error_handler_t::replace) + ", " +
                       Json(payload_json).dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
  for (const auto& [label, window] : windows_) {
    webkit_web_view_evaluate_javascript(window->view(), script.c_str(), static_cast<gssize>(script.size()),
                                        bridge_world, nullptr, nullptr, nullptr, nullptr);
  }
  return {};
}

// Falls back to the bare user data folder when no identifier is known.
std::string GtkBackend::data_dir() const {
  std::string base = g_get_user_data_dir();
  std::lock_guard lock(identifier_mutex_);
  return identifier_.empty() ? base : base + "/" + identifier_;
}

// Looks for a resources folder beside the running executable, located through /proc/self/exe.
// Returns nullopt when that link cannot be read or the folder is missing.
std::optional<std::string> GtkBackend::resource_dir() const {
  g_autofree char* executable = g_file_read_link("/proc/self/exe", nullptr);
  if (executable == nullptr) return std::nullopt;
  g_autofree char* folder = g_path_get_dirname(executable);
  g_autofree char* resources = g_build_filename(folder, "resources", nullptr);
  if (!g_file_test(resources, G_FILE_TEST_IS_DIR)) return std::nullopt;
  return std::string(resources);
}

void GtkBackend::window_event(const std::string& label, WindowEvent event) {
  if (host_ != nullptr) host_->window_event(label, event);
}

// The window is extracted and destroyed before the host hears of it, so during the hook
// has_window(label) is already false.
void GtkBackend::window_destroyed(const std::string& label) {
  auto node = windows_.extract(label);
  node = {};
  if (host_ != nullptr) host_->window_event(label, WindowEvent::Destroyed);
}

// Expects the relay's request: command and page_url must be strings, and a missing args becomes an
// empty object. Parsing with exceptions off turns non-JSON into a malformed-message error. The
// request's id is not used here. The webview field gets the window label.
void GtkBackend::page_command(const std::string& label, const std::string& message,
                              std::function<void(Result<Json>)> answer) {
  if (host_ == nullptr) return answer(fail("the application has ended"));
  Json call = Json::parse(message, nullptr, false);
  if (call.is_discarded() || !call.is_object() || !call.contains("command") || !call["command"].is_string() ||
      !call.contains("page_url") || !call["page_url"].is_string()) {
    return answer(fail("the bridge message is malformed"));
  }
  CommandRequest request{.command = call["command"].get<std::string>(),
                         .args = call.contains("args") ? call["args"] : Json::object(),
                         .window = label,
                         .webview = label,
                         .page_url = call["page_url"].get<std::string>()};
  host_->command(std::move(request), std::move(answer));
}

}  // namespace mekado::fw::gtk

// Tray and launcher badge, on the session bus.
namespace mekado::fw::gtk {

// Opened synchronously on first use and cached. A failed attempt leaves it empty, so the next call
// tries again.
Result<GDBusConnection*> GtkBackend::session_bus() {
  if (!session_bus_) {
    g_autoptr(GError) error = nullptr;
    session_bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!session_bus_) return fail("no session bus: " + error_text(error, "unreachable"));
  }
  return session_bus_.get();
}

// Clears both the main-thread map and the id set that other threads read through has_tray().
void GtkBackend::close_trays() {
  trays_.clear();
  std::lock_guard lock(tray_ids_mutex_);
  tray_ids_.clear();
}

// The label only has to exist, since the badge is sent for the application identifier and not per
// window. While running, the host's configured identifier is used; otherwise the backend's own.
Status GtkBackend::window_set_badge(const std::string& label, const std::optional<std::string>& badge) {
  if (!has_window(label)) return fail("window " + label + " not found");
  auto bus = session_bus();
  if (!bus) return fail(bus.error());
  std::string identifier;
  if (host_ != nullptr) {
    identifier = host_->context().identity.identifier;
  } else {
    std::lock_guard lock(identifier_mutex_);
    identifier = identifier_;
  }
  return tray::send_launcher_badge(*bus, identifier, badge);
}

Result<std::shared_ptr<BackendMenuItem>> GtkBackend::menu_item_new(const MenuItemOptions& options) {
  return std::make_shared<tray::DbusMenuItem>(options);
}

// At most one tray exists: a second build fails even with a new id. trays_built_ counts builds and
// is passed to the item. The id enters tray_ids_ only after creation succeeds, so has_tray() stays
// false on failure.
Status GtkBackend::tray_build(BackendTrayOptions options) {
  if (trays_.contains(options.id)) return fail("a tray with the identifier " + options.id + " exists");
  // Every icon of the process shares one connection, and the protocol's object paths are fixed.
  if (!trays_.empty()) return fail("this backend shows one tray icon");
  auto bus = session_bus();
  if (!bus) return fail(bus.error());
  std::string title = host_ != nullptr ? host_->context().identity.product_name : std::string();
  std::string id = options.id;
  auto item = tray::StatusNotifierItem::create(*bus, std::move(options), std::move(title), ++trays_built_);
  if (!item) return fail(item.error());
  trays_.emplace(id, std::move(*item));
  std::lock_guard lock(tray_ids_mutex_);
  tray_ids_.insert(std::move(id));
  return {};
}

bool GtkBackend::has_tray(const std::string& id) const {
  std::lock_guard lock(tray_ids_mutex_);
  return tray_ids_.contains(id);
}

Status GtkBackend::tray_set_menu(const std::string& id, std::vector<std::shared_ptr<BackendMenuItem>> items) {
  auto found = trays_.find(id);
  if (found == trays_.end()) return fail("tray " + id + " not found");
  return found->second->set_menu(items);
}

Status GtkBackend::tray_set_title(const std::string& id, const std::optional<std::string>& title) {
  auto found = trays_.find(id);
  if (found == trays_.end()) return fail("tray " + id + " not found");
  found->second->set_label(title);
  return {};
}

Status GtkBackend::tray_set_tooltip(const std::string& id, const std::optional<std::string>& tooltip) {
  auto found = trays_.find(id);
  if (found == trays_.end()) return fail("tray " + id + " not found");
  found->second->set_tooltip(tooltip);
  return {};
}

}  // namespace mekado::fw::gtk

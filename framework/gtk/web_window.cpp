/*
 * Builds one GTK toplevel that holds a WebKit view and ties both to a WindowOwner. The constructor
 * injects the facade script into the main world and the relay script into the bridge world, where
 * the page's messages arrive. on_message passes each message to the owner's page_command and
 * answers the page's Promise through a PendingReply. Window signals become WindowEvent notices for
 * the owner, and a destroy, whether from destroy() or the window manager, ends in
 * window_destroyed, which frees the WebWindow; after construction, open loads the page and shows
 * the window.
 */
#include "framework/gtk/web_window.hpp"

#include <thread>

#include "framework/gtk/asset_scheme.hpp"
#include "framework/gtk/bridge_scripts.hpp"

namespace mekado::fw::gtk {
namespace {

// A null world means the main world, and each script runs at document start in every frame. The
// source is copied into a std::string to get a terminating zero.
void add_script(WebKitUserContentManager* content, std::string_view source, const char* world) {
  std::string text(source);
  g_autoptr(WebKitUserScript) script =
      world == nullptr ? webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
                       : webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                          nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
}

// The page's pending Promise. Answered once; one dropped unanswered is rejected rather than left
// hanging, but only on the main thread, where WebKit may be called.
class PendingReply {
 public:
  // Takes its own reference to the reply so it outlives the signal that delivered it; the context
  // is kept to build the answer's string value.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(retain(context)) {}
  ~PendingReply() {
    if (reply_ && std::this_thread::get_id() == main_) reject("the command ended without an answer");
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(Result<Json> result) {
    // reply_ is reset after the first answer or rejection, so later calls do nothing and the
    // destructor does not reject again.
    if (!reply_) return;
    if (!result) return reject(result.error());
    // Compact text, with invalid UTF-8 replaced rather than thrown on; the page receives a string
    // such as {"ok":true}, not an object.
    std::string text = result->dump(-1, ' ', false, Json::error_handler_t::replace);
    g_autoptr(JSCValue) value = jsc_value_new_string(context_.get(), text.c_str());
    webkit_script_message_reply_return_value(reply_.get(), value);
    reply_.reset();
  }

 private:
  void reject(const std::string& error) {
    webkit_script_message_reply_return_error_message(reply_.get(), error.c_str());
    reply_.reset();
  }

  ScriptReplyPtr reply_;
  GObjectPtr<JSCContext> context_;
  // Recorded at construction, which happens in on_message on the main thread.
  std::thread::id main_ = std::this_thread::get_id();
};

}  // namespace

// The content manager is set up before the view, since the view is given it at creation.
WebWindow::WebWindow(WindowOwner& owner, WebKitWebContext* context, const WindowConfig& config)
    : owner_(owner), label_(config.label), content_(adopt(webkit_user_content_manager_new())) {
  add_script(content_.get(), facade_script, nullptr);
  add_script(content_.get(), relay_script, bridge_world);
  // Registered in the isolated world only: the main world has no window.webkit.messageHandlers.mekado.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), bridge_handler,
                                                                         bridge_world);
  // The ::mekado detail lets only messages for that handler name reach on_message.
  g_signal_connect(content_.get(), "script-message-with-reply-received::mekado",
                   G_CALLBACK(&WebWindow::on_message), this);

  view_ = adopt(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", content_.get(), nullptr)));
  // GTK owns a toplevel's first reference and drops it on destroy: ours is a second one.
  window_ = retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  gtk_window_set_title(window_.get(), config.title.c_str());
  gtk_window_set_default_size(window_.get(), config.width, config.height);
  // Hints are set only when a minimum is given; a side left unset stays 0.
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window_.get(), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window_.get(), config.resizable ? TRUE : FALSE);
  if (config.center) gtk_window_set_position(window_.get(), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window_.get()), GTK_WIDGET(view_.get()));
  gtk_widget_show(GTK_WIDGET(view_.get()));
  // The label and the view are attached to the GtkWindow, so code that holds only the window can
  // find them; the label copy is freed with the window.
  g_object_set_data_full(G_OBJECT(window_.get()), label_key, g_strdup(label_.c_str()), g_free);
  g_object_set_data(G_OBJECT(window_.get()), view_key, view_.get());

  g_signal_connect(window_.get(), "delete-event", G_CALLBACK(&WebWindow::on_delete), this);
  g_signal_connect(window_.get(), "destroy", G_CALLBACK(&WebWindow::on_destroy), this);
  g_signal_connect(window_.get(), "configure-event", G_CALLBACK(&WebWindow::on_configure), this);
  g_signal_connect(window_.get(), "focus-in-event", G_CALLBACK(&WebWindow::on_focus_in), this);
  g_signal_connect(window_.get(), "focus-out-event", G_CALLBACK(&WebWindow::on_focus_out), this);
}

// disconnect comes first, so the destroy below does not run on_destroy and call back into the
// owner for an object that is already being destroyed.
WebWindow::~WebWindow() {
  disconnect();
  destroy();
}

void WebWindow::disconnect() noexcept {
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
}

void WebWindow::open(const WindowConfig& config) {
  // An empty url loads index.html, and loading starts even when the window stays hidden.
  std::string url = resolve_window_url(config.url.empty() ? "index.html" : config.url);
  webkit_web_view_load_uri(view_.get(), url.c_str());
  if (!config.visible) return;
  // With focus-on-map turned off, the window does not take focus when it is shown.
  if (!config.focus) gtk_window_set_focus_on_map(window_.get(), FALSE);
  gtk_widget_show(GTK_WIDGET(window_.get()));
  if (config.focus) {
    gtk_window_present(window_.get());
    gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
  }
}

void WebWindow::destroy() {
  // Guards against destroying twice; window_ still holds a reference, so the pointer stays valid
  // after the destroy.
  if (destroyed_) return;
  destroyed_ = true;
  gtk_widget_destroy(GTK_WIDGET(window_.get()));
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  window->owner_.window_event(window->label_, WindowEvent::CloseRequested);
  // Not intercepted: the window goes, and its destroy reports Destroyed.
  return FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  // Set first, so the destructor that the owner runs skips destroy; disconnecting again there
  // finds no handlers.
  window->destroyed_ = true;
  window->disconnect();
  // Frees `window`: nothing of it may be touched after this line.
  window->owner_.window_destroyed(std::string(window->label_));
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  // Compares with the last configure: going from 800x600 to 800x700 at the same place reports only
  // Resized, and a change of both reports Resized, then Moved.
  bool resized = event->width != window->width_ || event->height != window->height_;
  bool moved = event->x != window->x_ || event->y != window->y_;
  window->width_ = event->width;
  window->height_ = event->height;
  window->x_ = event->x;
  window->y_ = event->y;
  if (resized) window->owner_.window_event(window->label_, WindowEvent::Resized);
  if (moved) window->owner_.window_event(window->label_, WindowEvent::Moved);
  return FALSE;
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  window->owner_.window_event(window->label_, WindowEvent::Focused);
  return FALSE;
}

gboolean WebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  window->owner_.window_event(window->label_, WindowEvent::Unfocused);
  return FALSE;
}

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self) noexcept {
  auto* window = static_cast<WebWindow*>(self);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  // A non-string message is rejected at once; returning TRUE still tells WebKit the reply is being
  // handled.
  if (!jsc_value_is_string(message)) {
    pending->answer(fail("the bridge message is not text"));
    return TRUE;
  }
  g_autofree char* text = jsc_value_to_string(message);
  // The callback holds a share of pending, so the Promise is answered when the owner calls it, or
  // rejected when the last copy is dropped unanswered on the main thread.
  window->owner_.page_command(window->label_, text,
                              [pending](Result<Json> result) { pending->answer(std::move(result)); });
  return TRUE;
}

}  // namespace mekado::fw::gtk

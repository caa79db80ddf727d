/*
 * Test helpers that reach the windows through GTK alone. They find a window among GTK's toplevels
 * by the label stored on it under WebWindow::label_key, and its web view under view_key.
 * evaluate() runs a script body in the page as an async function and hands back its result as JSON
 * text. The other helpers read or change window state for assertions, calling GTK directly, so
 * they belong on the GTK main thread.
 */
#include "framework/gtk/testing_hooks.hpp"

#include <memory>

#include "framework/gtk/web_window.hpp"

namespace mekado::fw::gtk::testing {
namespace {

// Searches every toplevel linearly, skips those without a label, and returns the first match. Only
// the list is freed, not its windows.
Result<GtkWindow*> find_window(const std::string& label) {
  g_autoptr(GList) toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(item->data), WebWindow::label_key));
    if (name != nullptr && label == name) return GTK_WINDOW(item->data);
  }
  return fail("window " + label + " not found");
}

Result<WebKitWebView*> find_view(const std::string& label) {
  auto window = find_window(label);
  if (!window) return fail(window.error());
  // Returns the pointer stored on the window, without taking a reference.
  return static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(*window), WebWindow::view_key));
}

struct Evaluation {
  std::function<void(Result<std::string>)> done;
};

// Frees the Evaluation on every path. A body that returns nothing gives JSON.stringify(undefined),
// which arrives as the text "undefined".
void evaluated(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) return evaluation->done(fail(error != nullptr ? error->message : "no value"));
  g_autofree char* text = jsc_value_to_string(value);
  evaluation->done(std::string(text != nullptr ? text : ""));
}

}  // namespace

// body becomes the inside of an async arrow function, so it may use await and must return its
// value. "return 1 + 1;" yields "2", and "return {a: 1};" yields the text {"a":1}.
void evaluate(const std::string& label, const std::string& body,
              std::function<void(Result<std::string>)> done) {
  auto view = find_view(label);
  if (!view) return done(fail(view.error()));
  std::string wrapped = "return JSON.stringify(await (async () => {\n" + body + "\n})());";
  auto evaluation = std::make_unique<Evaluation>(Evaluation{std::move(done)});
  webkit_web_view_call_async_javascript_function(*view, wrapped.c_str(), static_cast<gssize>(wrapped.size()),
                                                 nullptr, nullptr, nullptr, nullptr, &evaluated,
                                                 evaluation.release());
}

// x and y are the view's on-screen origin, while width and height are the toplevel's size. Fails
// while the view has no GdkWindow.
Result<Geometry> geometry(const std::string& label) {
  auto window = find_window(label);
  if (!window) return fail(window.error());
  auto view = find_view(label);
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(*view));
  if (surface == nullptr) return fail("window " + label + " is not realised");
  Geometry geometry;
  gdk_window_get_origin(surface, &geometry.x, &geometry.y);
  gtk_window_get_size(*window, &geometry.width, &geometry.height);
  return geometry;
}

// Only asks for the size; the window manager may apply it later.
Status resize(const std::string& label, int width, int height) {
  auto window = find_window(label);
  if (!window) return fail(window.error());
  gtk_window_resize(*window, width, height);
  return {};
}

Status iconify(const std::string& label) {
  auto window = find_window(label);
  if (!window) return fail(window.error());
  gtk_window_iconify(*window);
  return {};
}

Status close(const std::string& label) {
  auto window = find_window(label);
  if (!window) return fail(window.error());
  gtk_window_close(*window);
  return {};
}

// iconified reads false, not an error, while the window has no GdkWindow.
Result<State> state(const std::string& label) {
  auto window = find_window(label);
  if (!window) return fail(window.error());
  auto view = find_view(label);
  State state;
  const char* title = gtk_window_get_title(*window);
  state.title = title != nullptr ? title : "";
  state.visible = gtk_widget_get_visible(GTK_WIDGET(*window));
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(*window));
  state.iconified = surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  state.active = gtk_window_is_active(*window);
  state.view_focused = gtk_widget_has_focus(GTK_WIDGET(*view));
  return state;
}

// 0 stands for "no main resource or no response yet", a value no HTTP status uses.
Result<int> main_resource_status(const std::string& label) {
  auto view = find_view(label);
  if (!view) return fail(view.error());
  WebKitWebResource* resource = webkit_web_view_get_main_resource(*view);
  if (resource == nullptr) return 0;
  WebKitURIResponse* response = webkit_web_resource_get_response(resource);
  if (response == nullptr) return 0;
  return static_cast<int>(webkit_uri_response_get_status_code(response));
}

// Uses the primary monitor, or the first monitor when none is marked primary.
Result<Geometry> screen() {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return fail("no screen");
  GdkDisplay* display = gdk_screen_get_display(screen);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return fail("no monitor");
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  return Geometry{.x = area.x, .y = area.y, .width = area.width, .height = area.height};
}

}  // namespace mekado::fw::gtk::testing

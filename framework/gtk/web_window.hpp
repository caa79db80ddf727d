#pragma once
// One configured window: a GtkWindow holding a WebKitWebView with the bridge installed.
#include <functional>
#include <memory>
#include <string>

#include "framework/app.hpp"
#include "framework/gtk/handles.hpp"

namespace mekado::fw::gtk {

// What a window reports to the backend that owns it. Called on the main thread.
class WindowOwner {
 public:
  virtual ~WindowOwner() = default;
  virtual void window_event(const std::string& label, WindowEvent event) = 0;
  // The window is gone: the owner drops it (which frees this object) and tells the host.
  virtual void window_destroyed(const std::string& label) = 0;
  virtual void page_command(const std::string& label, const std::string& message,
                            std::function<void(Result<Json>)> answer) = 0;
};

class WebWindow {
 public:
  // Keys under which a GtkWindow carries its label and web view, for the test hooks.
  static constexpr const char* label_key = "mekado-window-label";
  static constexpr const char* view_key = "mekado-web-view";

  WebWindow(WindowOwner& owner, WebKitWebContext* context, const WindowConfig& config);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* window() const { return window_.get(); }
  WebKitWebView* view() const { return view_.get(); }
  // The window as the user first sees it: shown, focused and loading its page, as configured.
  void open(const WindowConfig& config);
  void destroy();

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static void on_destroy(GtkWidget*, gpointer self) noexcept;
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) noexcept;
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self) noexcept;
  void disconnect() noexcept;

  WindowOwner& owner_;
  std::string label_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<GtkWindow> window_;
  bool destroyed_ = false;
  int width_ = -1;
  int height_ = -1;
  int x_ = -1;
  int y_ = -1;
};

}  // namespace mekado::fw::gtk

/*
 * Declares GtkBackend, the Backend that drives GTK and WebKit from one main thread, and the
 * deleter for its main loop. It implements the framework's Backend calls publicly and the
 * WindowOwner callbacks privately, so only its windows can report events and page commands. Most
 * state belongs to the main thread. identifier_, running_, exit_status_, the queue and tray_ids_
 * are the parts other threads touch, each guarded by a mutex, an atomic or the queue's own lock.
 */
#pragma once
// The GTK backend's state. Private to framework/gtk.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/backend.hpp"
#include "framework/gtk/handles.hpp"
#include "framework/gtk/post_queue.hpp"
#include "framework/gtk/web_window.hpp"

namespace mekado::fw::gtk {

namespace tray {
class StatusNotifierItem;
}

// Lets unique_ptr drop the reference that g_main_loop_new returned.
struct MainLoopUnref {
  void operator()(GMainLoop* loop) const noexcept { g_main_loop_unref(loop); }
};

class GtkBackend final : public Backend, private WindowOwner {
 public:
  explicit GtkBackend(std::string identifier);
  ~GtkBackend() override;

  int run(BackendHost& host) override;
  Status post(std::function<void()> work) override;
  bool on_main_thread() const override;
  Status exit(int status) override;

  bool has_window(const std::string& label) const override;
  Status window_show(const std::string& label) override;
  Status window_unminimize(const std::string& label) override;
  Status window_focus(const std::string& label) override;
  Result<std::string> window_url(const std::string& label) override;
  Status window_navigate(const std::string& label, const std::string& url) override;
  void window_cookies(const std::string& label, const std::string& url,
                      std::function<void(Result<std::vector<Cookie>>)> done) override;
  Status emit_to_pages(const std::string& event, const std::string& payload_json) override;
  Status window_set_badge(const std::string& label, const std::optional<std::string>& badge) override;
  Result<std::shared_ptr<BackendMenuItem>> menu_item_new(const MenuItemOptions& options) override;
  Status tray_build(BackendTrayOptions options) override;
  bool has_tray(const std::string& id) const override;
  Status tray_set_menu(const std::string& id, std::vector<std::shared_ptr<BackendMenuItem>> items) override;
  Status tray_set_title(const std::string& id, const std::optional<std::string>& title) override;
  Status tray_set_tooltip(const std::string& id, const std::optional<std::string>& tooltip) override;

  std::string data_dir() const override;
  std::optional<std::string> resource_dir() const override;

 private:
  // Reached only from WebWindow objects, through the private WindowOwner base.
  void window_event(const std::string& label, WindowEvent event) override;
  void window_destroyed(const std::string& label) override;
  void page_command(const std::string& label, const std::string& message,
                    std::function<void(Result<Json>)> answer) override;

  Result<WebWindow*> find(const std::string& label) const;
  Status create_web_context();
  Result<GDBusConnection*> session_bus();
  void close_trays();
  void destroy_all_windows();
  static gboolean on_signal(gpointer self) noexcept;
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) noexcept;

  // Captured at construction, so the backend must be built on the thread that later calls run().
  const std::thread::id main_thread_ = std::this_thread::get_id();
  // Written once by run() while workers may already ask for data_dir().
  mutable std::mutex identifier_mutex_;
  std::string identifier_;
  // Shared, so that each queued item can keep the queue alive until GLib releases it.
  std::shared_ptr<PostQueue> queue_ = PostQueue::create();
  // Null outside run(); each callback checks it before reaching the host.
  BackendHost* host_ = nullptr;
  // Set once run() starts, and also marks that run() was already called.
  std::unique_ptr<GMainLoop, MainLoopUnref> loop_;
  // True from set-up until the loop ends; exit() flips it to false once.
  std::atomic<bool> running_{false};
  // Atomic because exit() may be called from any thread.
  std::atomic<int> exit_status_{0};
  GObjectPtr<WebKitWebsiteDataManager> data_manager_;
  GObjectPtr<WebKitWebContext> web_context_;
  // Keyed by window label; a window removes its own entry through window_destroyed.
  std::map<std::string, std::unique_ptr<WebWindow>> windows_;
  // The tray and the badge: on the session bus, taken when first needed.
  GObjectPtr<GDBusConnection> session_bus_;
  std::map<std::string, std::unique_ptr<tray::StatusNotifierItem>> trays_;
  // Counts every tray built, never decreases, and is handed to each new item.
  int trays_built_ = 0;
  // has_tray() is asked from any thread, trays_ is the main thread's.
  mutable std::mutex tray_ids_mutex_;
  std::set<std::string> tray_ids_;
};

}  // namespace mekado::fw::gtk

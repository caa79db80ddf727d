/*
 * Holds the context, backend and registered parts behind every App handle, and is the host the
 * backend calls back into. It must be owned by a shared_ptr, since app() and window events build
 * handles with shared_from_this. The listener list sits under its own mutex, and the worker
 * runtime is created lazily under another, with runtime_stopped_ remembering a stop that came
 * before creation.
 */
#pragma once
// The shared state behind every App handle. Private to the framework and its backends' tests.
#include <atomic>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "framework/app.hpp"
#include "framework/backend.hpp"
#include "framework/runtime.hpp"

namespace mekado::fw {

class AppCore final : public BackendHost, public std::enable_shared_from_this<AppCore> {
 public:
  struct Parts {
    std::vector<std::unique_ptr<Plugin>> plugins;
    CommandHandler commands;
    std::unordered_map<std::type_index, std::shared_ptr<void>> records;
    SetupHook setup;
    WindowEventHook window_event;
  };

  AppCore(Context context, std::unique_ptr<Backend> backend, Parts parts);

  App app() { return App(shared_from_this()); }
  Backend& backend() { return *backend_; }
  void* record(std::type_index type) const;
  Runtime& runtime();
  Status init_plugins();
  // Pages first, then native listeners; on the main thread.
  void deliver(const std::string& event, const Json& payload);
  ListenerId add_listener(std::string event, std::function<void(const Json&)> handler);
  void remove_listener(ListenerId id);
  void stop_runtime();

  const Context& context() const override { return context_; }
  void windows_created() override;
  void window_event(const std::string& label, WindowEvent event) override;
  void command(CommandRequest request, std::function<void(Result<Json>)> answer) override;

 private:
  bool framework_command(const CommandRequest& request, Responder& responder);

  struct Listener {
    ListenerId id;
    std::string event;
    std::function<void(const Json&)> handler;
  };

  Context context_;
  std::unique_ptr<Backend> backend_;
  Parts parts_;
  std::mutex listeners_mutex_;
  std::vector<Listener> listeners_;
  // Starts at 1; page listen requests draw their ids from this same counter.
  std::atomic<ListenerId> next_listener_{1};
  std::mutex runtime_mutex_;
  std::unique_ptr<Runtime> runtime_;
  bool runtime_stopped_ = false;
};

}  // namespace mekado::fw

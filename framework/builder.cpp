/*
 * Builder gathers plug-ins, the command handler, shared records and hooks into one Parts value;
 * build() moves them into a new AppCore and initialises the plug-ins in registration order before
 * handing back an App. run() passes the core to the backend as its host, so the event loop owns
 * the main thread until exit, then cleans up. The rest implements AppCore: record lookup that
 * aborts on a miss, a lazily sized worker runtime, and event delivery to pages and native
 * listeners.
 */
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "framework/app_core.hpp"

namespace mekado::fw {

struct Builder::Parts : AppCore::Parts {};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  parts_->plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::commands(CommandHandler handler) {
  parts_->commands = std::move(handler);
  return *this;
}

Builder& Builder::manage_erased(std::type_index type, std::shared_ptr<void> record) {
  if (!parts_->records.emplace(type, std::move(record)).second) {
    // Two records of one type would make "reached by type" ambiguous; the fixed registration list
    // never does this, so it is a programming error.
    std::fprintf(stderr, "shared record %s registered twice\n", type.name());
    std::abort();
  }
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  parts_->setup = std::move(hook);
  return *this;
}

Builder& Builder::on_window_event(WindowEventHook hook) {
  parts_->window_event = std::move(hook);
  return *this;
}

std::vector<std::string> Builder::plugin_names() const {
  std::vector<std::string> names;
  for (const auto& plugin : parts_->plugins) names.emplace_back(plugin->name());
  return names;
}

Result<App> Builder::build(Context context, std::unique_ptr<Backend> backend) {
  if (!backend) return fail("no backend");
  auto core = std::make_shared<AppCore>(std::move(context), std::move(backend), std::move(*parts_));
  // Parts are reset before any plug-in runs, so the builder is empty after every build, failed or
  // not.
  parts_ = std::make_unique<Parts>();
  if (auto ready = core->init_plugins(); !ready) return fail(ready.error());
  return core->app();
}

int run(App app) {
  // The core itself is the BackendHost, and the App copy keeps it alive for the whole loop.
  int status = app.core()->backend().run(*app.core());
  app.cleanup_before_exit();
  return status;
}

// --- AppCore --------------------------------------------------------------------------------------

AppCore::AppCore(Context context, std::unique_ptr<Backend> backend, Parts parts)
    : context_(std::move(context)), backend_(std::move(backend)), parts_(std::move(parts)) {}

void* AppCore::record(std::type_index type) const {
  auto found = parts_.records.find(type);
  if (found == parts_.records.end()) {
    std::fprintf(stderr, "shared record %s was never registered\n", type.name());
    std::abort();
  }
  return found->second.get();
}

Runtime& AppCore::runtime() {
  std::lock_guard lock(runtime_mutex_);
  if (!runtime_) {
    unsigned cores = std::thread::hardware_concurrency();
    // Threads are clamped to 2..4: hardware_concurrency() of 0 (unknown) or 1 gives 2, 3 gives 3,
    // 16 gives 4.
    runtime_ = std::make_unique<Runtime>(cores < 2 ? 2 : (cores > 4 ? 4 : cores));
    // Asked for after the application ended: hand out a runtime that takes nothing.
    if (runtime_stopped_) runtime_->stop();
  }
  return *runtime_;
}

void AppCore::stop_runtime() {
  std::lock_guard lock(runtime_mutex_);
  runtime_stopped_ = true;
  if (runtime_) runtime_->stop();
}

Status AppCore::init_plugins() {
  for (auto& plugin : parts_.plugins) {
    // Stops at the first failing plug-in, whose name prefixes the error; plug-ins after it are not
    // initialised.
    if (auto ready = plugin->init(app()); !ready)
      return fail(std::string(plugin->name()) + ": " + ready.error());
  }
  return {};
}

void AppCore::windows_created() {
  if (parts_.setup) parts_.setup(app());
}

void AppCore::window_event(const std::string& label, WindowEvent event) {
  // A fresh Window handle is built for each event.
  if (parts_.window_event) parts_.window_event(Window(shared_from_this(), label), event);
}

void AppCore::deliver(const std::string& event, const Json& payload) {
  (void)backend_->emit_to_pages(event, payload.dump());
  // Copies of the matching handlers are taken, so a handler unlistened during this delivery still
  // runs once.
  std::vector<std::function<void(const Json&)>> handlers;
  {
    std::lock_guard lock(listeners_mutex_);
    for (const auto& listener : listeners_)
      if (listener.event == event) handlers.push_back(listener.handler);
  }
  // Called without the lock, so a handler may listen or unlisten itself.
  for (const auto& handler : handlers) handler(payload);
}

ListenerId AppCore::add_listener(std::string event, std::function<void(const Json&)> handler) {
  ListenerId id = next_listener_++;
  std::lock_guard lock(listeners_mutex_);
  listeners_.push_back({id, std::move(event), std::move(handler)});
  return id;
}

void AppCore::remove_listener(ListenerId id) {
  std::lock_guard lock(listeners_mutex_);
  // An unknown id removes nothing.
  std::erase_if(listeners_, [id](const Listener& listener) { return listener.id == id; });
}

}  // namespace mekado::fw

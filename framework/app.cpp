/*
 * App and Window are thin handles over one shared AppCore that forward to its backend. Anything
 * touching windows goes through run_on_main, which runs the work inline on the main thread or
 * posts it and blocks in post_and_wait until the posted closure is gone. Emit and exit run at once
 * on the main thread and post otherwise. Responder lets the first resolve or reject take the
 * single sink, and its shared state answers with an error once the last copy is dropped
 * unanswered.
 */
#include "framework/app.hpp"

#include <cstdio>
#include <mutex>

#include "framework/app_core.hpp"
#include "framework/rendezvous.hpp"

namespace mekado::fw {

const Context& App::context() const { return core_->context(); }

void* App::state_of(std::type_index type) const { return core_->record(type); }

// The existence check runs on the main thread; a failed post and a missing window both give
// nullopt. The lambda captures its own copy of the name, so the name can still be moved into the
// Window afterwards.
std::optional<Window> App::window(std::string_view label) const {
  std::string name(label);
  auto exists =
      run_on_main<bool>([core = core_, name]() -> Result<bool> { return core->backend().has_window(name); });
  if (!exists || !*exists) return std::nullopt;
  return Window(core_, std::move(name));
}

Status App::post(std::function<void()> work) const { return core_->backend().post(std::move(work)); }

bool App::on_main_thread() const { return core_->backend().on_main_thread(); }

// The result of wait() is ignored: run_on_main learns that the work never ran from its own answer
// staying empty.
Status App::post_and_wait(std::function<void()> work) const {
  auto done = std::make_shared<Rendezvous<bool>>();
  // Ran or dropped by a loop that ended first: either way the closure's destruction wakes this thread.
  auto posted = post([work = std::move(work), token = done->token()] { work(); });
  if (!posted) return posted;
  (void)done->wait();
  return {};
}

Runtime& App::runtime() const { return core_->runtime(); }

Status App::emit(std::string_view event, const Json& payload) const {
  if (on_main_thread()) {
    core_->deliver(std::string(event), payload);
    return {};
  }
  // Off the main thread the event name and payload are copied into the closure, since the view and
  // the reference need not outlive this call.
  return post([core = core_, name = std::string(event), payload] { core->deliver(name, payload); });
}

ListenerId App::listen(std::string event, std::function<void(const Json&)> handler) const {
  return core_->add_listener(std::move(event), std::move(handler));
}

void App::unlisten(ListenerId id) const { core_->remove_listener(id); }

Status App::exit(int status) const {
  if (on_main_thread()) return core_->backend().exit(status);
  // The backend's exit result is discarded here; the returned Status only says whether the request
  // was queued.
  return post([core = core_, status] { (void)core->backend().exit(status); });
}

void App::cleanup_before_exit() const {
  core_->stop_runtime();
  // A null argument flushes every open output stream.
  std::fflush(nullptr);
}

std::string App::data_dir() const { return core_->backend().data_dir(); }

std::optional<std::string> App::resource_dir() const { return core_->backend().resource_dir(); }

// --- Window ---------------------------------------------------------------------------------------

namespace {

// Shared by the window operations that take only a label, passed as a Backend member pointer; the
// existence check is repeated on the main thread because a Window handle outlives its window.
Status on_window(const std::shared_ptr<AppCore>& core, const std::string& label,
                 Status (Backend::*operation)(const std::string&)) {
  return core->app().run_on_main<void>([core, label, operation]() -> Status {
    if (!core->backend().has_window(label)) return fail("window " + label + " not found");
    return (core->backend().*operation)(label);
  });
}

}  // namespace

App Window::app() const { return App(core_); }

Status Window::show() const { return on_window(core_, label_, &Backend::window_show); }
Status Window::unminimize() const { return on_window(core_, label_, &Backend::window_unminimize); }
Status Window::set_focus() const { return on_window(core_, label_, &Backend::window_focus); }

Result<std::string> Window::url() const {
  return core_->app().run_on_main<std::string>([core = core_, label = label_]() -> Result<std::string> {
    if (!core->backend().has_window(label)) return fail("window " + label + " not found");
    return core->backend().window_url(label);
  });
}

Status Window::navigate(const std::string& url) const {
  return core_->app().run_on_main<void>([core = core_, label = label_, url]() -> Status {
    if (!core->backend().has_window(label)) return fail("window " + label + " not found");
    return core->backend().window_navigate(label, url);
  });
}

void Window::cookies_for(const std::string& url,
                         std::function<void(Result<std::vector<Cookie>>)> done) const {
  auto request = [core = core_, label = label_, url, done] {
    if (!core->backend().has_window(label)) return done(fail("window " + label + " not found"));
    core->backend().window_cookies(label, url, done);
  };
  if (core_->backend().on_main_thread()) return request();
  // If posting fails, done is called at once on the calling thread with the error, not on the main
  // thread.
  if (auto posted = core_->backend().post(request); !posted) done(fail(posted.error()));
}

Result<std::vector<Cookie>> Window::cookies_for_blocking(const std::string& url) const {
  if (core_->backend().on_main_thread()) return fail("cookies cannot be waited for on the main thread");
  auto reply = std::make_shared<Rendezvous<Result<std::vector<Cookie>>>>();
  cookies_for(url, [reply, token = reply->token()](Result<std::vector<Cookie>> answer) {
    reply->answer(std::move(answer));
  });
  // An empty result means the callback was destroyed without ever being called, as when the posted
  // request is dropped.
  auto answer = reply->wait();
  if (!answer) return fail("the cookie request was dropped");
  return std::move(*answer);
}

// --- Responder ------------------------------------------------------------------------------------

struct Responder::State {
  std::mutex mutex;
  Sink sink;  // empty once answered
  // Runs when the last Responder sharing this state goes away; a sink still present means nobody
  // answered.
  ~State() {
    if (sink) sink(fail("the command ended without an answer"));
  }
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Responder::resolve(Json value) {
  Sink sink;
  {
    std::lock_guard lock(state_->mutex);
    // Swapping the sink out under the lock lets only the first resolve or reject see it; later
    // calls find it empty and do nothing, and the sink itself runs outside the lock.
    sink.swap(state_->sink);
  }
  if (sink) sink(std::move(value));
}

void Responder::reject(std::string error) {
  Sink sink;
  {
    std::lock_guard lock(state_->mutex);
    sink.swap(state_->sink);
  }
  if (sink) sink(fail(std::move(error)));
}

std::string command_not_found(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

}  // namespace mekado::fw

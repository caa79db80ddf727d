#include "framework/testing/fake_backend.hpp"

namespace mekado::fw::testing {

std::vector<std::string> FakeState::calls_copy() {
  std::lock_guard lock(mutex);
  return calls;
}

std::size_t FakeState::drain() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex);
      if (queue.empty()) return ran;
      work = std::move(queue.front());
      queue.pop_front();
    }
    work();
    ++ran;
  }
}

void FakeState::end_loop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex);
    loop_gone = true;
    dropped.swap(queue);
  }
  changed.notify_all();
}

int FakeBackend::run(BackendHost& host) {
  for (const auto& window : host.context().windows) {
    std::lock_guard lock(state_->mutex);
    state_->windows[window.label].url = window.url;
  }
  host.windows_created();
  for (;;) {
    state_->drain();
    std::unique_lock lock(state_->mutex);
    if (state_->exit_status) break;
    state_->changed.wait(lock, [&] { return !state_->queue.empty() || state_->exit_status.has_value(); });
  }
  state_->end_loop();
  return *state_->exit_status;
}

Status FakeBackend::post(std::function<void()> work) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->loop_gone) return fail("the event loop has ended");
    state_->queue.push_back(std::move(work));
  }
  state_->changed.notify_all();
  return {};
}

bool FakeBackend::on_main_thread() const { return std::this_thread::get_id() == state_->main_thread; }

Status FakeBackend::exit(int status) {
  if (auto failed = record("exit " + std::to_string(status), "exit"); !failed) return failed;
  std::lock_guard lock(state_->mutex);
  state_->exit_status = status;
  state_->changed.notify_all();
  return {};
}

Status FakeBackend::record(const std::string& call, const std::string& operation) {
  std::lock_guard lock(state_->mutex);
  state_->calls.push_back(call);
  if (state_->failing.contains(operation)) return fail(operation + " failed");
  return {};
}

bool FakeBackend::has_window(const std::string& label) const {
  std::lock_guard lock(state_->mutex);
  return state_->windows.contains(label);
}

Status FakeBackend::window_show(const std::string& label) {
  if (auto ok = record("show " + label, "show"); !ok) return ok;
  std::lock_guard lock(state_->mutex);
  state_->windows[label].visible = true;
  return {};
}

Status FakeBackend::window_unminimize(const std::string& label) {
  if (auto ok = record("unminimize " + label, "unminimize"); !ok) return ok;
  std::lock_guard lock(state_->mutex);
  state_->windows[label].minimized = false;
  return {};
}

Status FakeBackend::window_focus(const std::string& label) {
  if (auto ok = record("focus " + label, "focus"); !ok) return ok;
  std::lock_guard lock(state_->mutex);
  state_->windows[label].focused = true;
  return {};
}

Result<std::string> FakeBackend::window_url(const std::string& label) {
  if (auto ok = record("url " + label, "url"); !ok) return fail(ok.error());
  std::lock_guard lock(state_->mutex);
  return state_->windows[label].url;
}

Status FakeBackend::window_navigate(const std::string& label, const std::string& url) {
  if (auto ok = record("navigate " + label + " " + url, "navigate"); !ok) return ok;
  std::lock_guard lock(state_->mutex);
  state_->windows[label].url = url;
  return {};
}

void FakeBackend::window_cookies(const std::string& label, const std::string& url,
                                 std::function<void(Result<std::vector<Cookie>>)> done) {
  (void)record("cookies " + label + " " + url, "cookies");
  Result<std::vector<Cookie>> answer;
  {
    std::lock_guard lock(state_->mutex);
    answer = state_->cookies;
  }
  // Answered later on the loop, as the real web view does.
  (void)post([done = std::move(done), answer = std::move(answer)] { done(answer); });
}

Status FakeBackend::emit_to_pages(const std::string& event, const std::string& payload_json) {
  return record("emit " + event + " " + payload_json, "emit");
}

Context minimal_context() {
  Context context;
  context.identity.product_name = "Mekado";
  context.identity.identifier = "com.mekado.desktop";
  context.windows.push_back(WindowConfig{.label = "main", .url = "index.html", .title = "Mekado"});
  return context;
}

}  // namespace mekado::fw::testing

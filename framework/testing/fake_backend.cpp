/*
 * Implements the test backend over one FakeState that it shares with the test. Most window and
 * tray calls first go through record, which appends a text line to calls and fails when the
 * operation is listed in failing; they then change the window, tray or badge records under the
 * state's mutex. The event loop is the queue: post appends work, run drains it on the calling
 * thread until exit sets a status, and end_loop then refuses later posts and drops what is left.
 * Queued work and tray handlers run with the mutex released, so they may call back into the
 * backend.
 */
#include "framework/testing/fake_backend.hpp"

namespace mekado::fw::testing {

// Copies under the lock, so the test gets a stable snapshot while workers may still be recording
// calls.
std::vector<std::string> FakeState::calls_copy() {
  std::lock_guard lock(mutex);
  return calls;
}

// Pops one item at a time and runs it with the mutex released, since work may post more work. Work
// posted while draining is also run before this returns, and the count includes it.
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

// The swapped-out work is destroyed only when this returns, after the lock is released; destroying
// a closure may release a Rendezvous token and wake its waiter.
void FakeState::end_loop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex);
    loop_gone = true;
    dropped.swap(queue);
  }
  changed.notify_all();
}

// Records the context's windows, reports them created, then alternates draining and waiting. Work
// is drained before the exit check, so an exit(3) queued behind other work still lets that work
// run first, and run then returns 3.
int FakeBackend::run(BackendHost& host) {
  for (const auto& window : host.context().windows) {
    std::lock_guard lock(state_->mutex);
    state_->windows[window.label].url = window.url;
  }
  host.windows_created();
  for (;;) {
    state_->drain();
    std::unique_lock lock(state_->mutex);
    // The lock goes out of scope at the break, so end_loop can take it again.
    if (state_->exit_status) break;
    state_->changed.wait(lock, [&] { return !state_->queue.empty() || state_->exit_status.has_value(); });
  }
  // From here on, post fails, and anything queued after the exit status was set is dropped without
  // running.
  state_->end_loop();
  return *state_->exit_status;
}

Status FakeBackend::post(std::function<void()> work) {
  {
    std::lock_guard lock(state_->mutex);
    // Once end_loop has run, work is refused instead of being queued where nothing would drain it.
    if (state_->loop_gone) return fail("the event loop has ended");
    state_->queue.push_back(std::move(work));
  }
  state_->changed.notify_all();
  return {};
}

bool FakeBackend::on_main_thread() const { return std::this_thread::get_id() == state_->main_thread; }

Status FakeBackend::exit(int status) {
  // The call is logged even when refused; with "exit" in failing, no status is set and run keeps
  // looping.
  if (auto failed = record("exit " + std::to_string(status), "exit"); !failed) return failed;
  std::lock_guard lock(state_->mutex);
  state_->exit_status = status;
  state_->changed.notify_all();
  return {};
}

// Logs the call first, then fails with "<operation> failed" when the test listed that operation;
// e.g. failing = {"show"} makes window_show("main") log "show main", return "show failed" and
// leave the window unchanged.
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
  // The map's operator[] creates a default window record for a label it has not seen.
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
  // Re-wraps the error, because the Status from record cannot convert to Result<std::string>.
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
  // A listed "cookies" failure is logged but ignored; the answer is the stored cookies, copied
  // under the lock and posted. If the loop has ended, the post fails and done is dropped without
  // being called.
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

Status FakeMenuItem::set_text(const std::string& text) {
  std::lock_guard lock(mutex_);
  options_.text = text;
  // Keeps every text that was set, repeats included.
  history_.push_back(text);
  return {};
}

std::string FakeMenuItem::text() const {
  std::lock_guard lock(mutex_);
  return options_.text;
}

std::vector<std::string> FakeMenuItem::history() const {
  std::lock_guard lock(mutex_);
  return history_;
}

namespace {

// Joins the items' ids for the call log, e.g. items a and b give "[a,b]" and no items give "[]".
std::string describe(const std::vector<std::shared_ptr<BackendMenuItem>>& items) {
  std::string ids;
  for (const auto& item : items) ids += (ids.empty() ? "" : ",") + item->id();
  return "[" + ids + "]";
}

// Gives "(none)" for nullopt, so a cleared title, tooltip or badge stays readable in the log.
std::string shown(const std::optional<std::string>& text) { return text ? *text : "(none)"; }

}  // namespace

std::vector<std::string> FakeState::tray_menu(const std::string& id) {
  std::vector<std::shared_ptr<BackendMenuItem>> items;
  {
    std::lock_guard lock(mutex);
    // Only the shared pointers are copied under the state mutex; each item's text is then read
    // under the item's own mutex.
    if (auto found = trays.find(id); found != trays.end()) items = found->second.menu;
  }
  std::vector<std::string> lines;
  for (const auto& item : items) {
    lines.push_back(item->id() + " " + static_cast<const FakeMenuItem&>(*item).text());
  }
  return lines;
}

// Returns a copy, so callers can run its handlers without holding the mutex.
std::optional<FakeTray> FakeState::tray(const std::string& id) {
  std::lock_guard lock(mutex);
  auto found = trays.find(id);
  if (found == trays.end()) return std::nullopt;
  return found->second;
}

void FakeState::click_menu(const std::string& tray_id, const std::string& item_id) {
  // The handler runs on the caller's thread outside the mutex, so it may call into the backend; an
  // unknown tray or a missing handler does nothing.
  if (auto found = tray(tray_id); found && found->on_menu) found->on_menu(item_id);
}

void FakeState::click_icon(const std::string& tray_id, const TrayIconEvent& event) {
  if (auto found = tray(tray_id); found && found->on_icon) found->on_icon(event);
}

Status FakeBackend::window_set_badge(const std::string& label, const std::optional<std::string>& badge) {
  if (auto ok = record("badge " + label + " " + shown(badge), "badge"); !ok) return ok;
  std::lock_guard lock(state_->mutex);
  state_->badges[label] = badge;
  return {};
}

Result<std::shared_ptr<BackendMenuItem>> FakeBackend::menu_item_new(const MenuItemOptions& options) {
  if (auto ok = record("menu_item " + options.id + " " + options.text, "menu_item"); !ok)
    return fail(ok.error());
  return std::make_shared<FakeMenuItem>(options);
}

Status FakeBackend::tray_build(BackendTrayOptions options) {
  if (auto ok = record("tray_build " + options.id + " " + describe(options.menu), "tray_build"); !ok)
    return ok;
  std::lock_guard lock(state_->mutex);
  // A second build with the same id replaces the earlier tray record.
  state_->trays[options.id] = FakeTray{
      .menu = std::move(options.menu),
      .menu_on_left_click = options.menu_on_left_click,
      .title = std::move(options.title),
      .tooltip = std::move(options.tooltip),
      .icon = options.icon,
      .on_menu = std::move(options.on_menu),
      .on_icon = std::move(options.on_icon),
  };
  return {};
}

bool FakeBackend::has_tray(const std::string& id) const {
  std::lock_guard lock(state_->mutex);
  return state_->trays.contains(id);
}

Status FakeBackend::tray_set_menu(const std::string& id,
                                  std::vector<std::shared_ptr<BackendMenuItem>> items) {
  if (auto ok = record("tray_menu " + id + " " + describe(items), "tray_menu"); !ok) return ok;
  std::lock_guard lock(state_->mutex);
  auto found = state_->trays.find(id);
  // The call is logged before the tray is looked up, so an attempt on a missing tray still shows
  // in calls.
  if (found == state_->trays.end()) return fail("tray " + id + " not found");
  found->second.menu = std::move(items);
  return {};
}

Status FakeBackend::tray_set_title(const std::string& id, const std::optional<std::string>& title) {
  if (auto ok = record("tray_title " + id + " " + shown(title), "tray_title"); !ok) return ok;
  std::lock_guard lock(state_->mutex);
  auto found = state_->trays.find(id);
  if (found == state_->trays.end()) return fail("tray " + id + " not found");
  found->second.title = title;
  return {};
}

Status FakeBackend::tray_set_tooltip(const std::string& id, const std::optional<std::string>& tooltip) {
  if (auto ok = record("tray_tooltip " + id + " " + shown(tooltip), "tray_tooltip"); !ok) return ok;
  std::lock_guard lock(state_->mutex);
  auto found = state_->trays.find(id);
  if (found == state_->trays.end()) return fail("tray " + id + " not found");
  found->second.tooltip = tooltip;
  return {};
}

// Holds an identity and a single "main" window at "index.html", which run registers before the
// loop starts.
Context minimal_context() {
  Context context;
  context.identity.product_name = "Mekado";
  context.identity.identifier = "com.mekado.desktop";
  context.windows.push_back(WindowConfig{.label = "main", .url = "index.html", .title = "Mekado"});
  return context;
}

}  // namespace mekado::fw::testing

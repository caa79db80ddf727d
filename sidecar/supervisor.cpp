#include "sidecar/supervisor.hpp"

#include <cstdio>
#include <optional>
#include <string>

#include "framework/url.hpp"
#include "sidecar/exit_description.hpp"
#include "sidecar/failure.hpp"
#include "sidecar/launch.hpp"
#include "sidecar/line_reader.hpp"
#include "sidecar/recovery.hpp"
#include "sidecar/restart_window.hpp"
#include "sidecar/sidecar_event.hpp"
#include "sidecar/sidecar_process.hpp"
#include "sidecar/stop_engine.hpp"
#include "sidecar/update_handoff.hpp"

namespace mekado::sidecar {
namespace {

constexpr std::string_view main_window = "main";

// What one engine instance has said so far; nobody else reads it.
struct Instance {
  bool ready = false;
  std::optional<std::string> exit_reason;
};

// One write per line, so lines from other threads never cut into it.
void log_line(std::string_view tag, std::string_view text) {
  std::string line;
  line.reserve(tag.size() + text.size() + 1);
  line.append(tag).append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// The splash page's address is taken once, from the main window at the first ready message that finds
// it on a page of its own (not the engine's, not a blank one).
void record_splash_url(const fw::Window& window, Recovery& recovery) {
  recovery.splash_url.with([&](std::optional<fw::Url>& splash) {
    if (splash) return;
    auto current = window.url();
    if (!current) return;
    auto parsed = fw::parse_url(*current);
    if (!parsed || parsed->host == "127.0.0.1" || parsed->scheme == "about") return;
    log_line("[sidecar] acilis ekrani adresi: ", parsed->text);
    splash = std::move(*parsed);
  });
}

void on_ready(fw::App& app, const SidecarEvent& event, Instance& instance) {
  auto& recovery = app.state<Recovery>();
  recovery.pending_failure.set(std::nullopt);
  const auto& target = event.open ? event.open : event.url;
  if (!target) {
    instance.ready = true;
    return;
  }
  auto address = fw::parse_url(*target);
  if (!address) {
    show_failure(app, {FailureCode::BadUrl, *target});
    instance.ready = true;
    return;
  }
  if (auto window = app.window(main_window)) {
    record_splash_url(*window, recovery);
    if (auto navigated = window->navigate(address->text); !navigated) {
      show_failure(app, {FailureCode::Navigate, navigated.error()});
    }
  }
  hand_off_data_dir(app, event.data_dir);
  instance.ready = true;
}

void on_exit(const SidecarEvent& event, Instance& instance) {
  if (event.detail) {
    instance.exit_reason = event.detail;
  } else if (event.code) {
    instance.exit_reason = "exit " + event.code->dump();
  } else {
    instance.exit_reason.reset();
  }
}

void on_failed(fw::App& app, const SidecarEvent& event) {
  FailureCode code = FailureCode::Unknown;
  if (event.code && event.code->is_string()) {
    const auto& text = event.code->get_ref<const std::string&>();
    if (text == "timeout") code = FailureCode::Timeout;
    if (text == "server-exited") code = FailureCode::ServerExited;
  }
  std::optional<std::string> detail;
  if (event.detail && event.log) {
    detail = *event.detail + "\n" + *event.log;
  } else if (event.detail) {
    detail = event.detail;
  } else {
    detail = event.log;
  }
  show_failure(app, {code, std::move(detail)});
}

void handle(fw::App& app, const SidecarEvent& event, Instance& instance) {
  if (event.log) app.state<Recovery>().log_path.set(event.log);
  if (event.event == "ready") {
    on_ready(app, event, instance);
  } else if (event.event == "install-update") {
    request_update_install(app);
  } else if (event.event == "exit") {
    on_exit(event, instance);
  } else if (event.event == "failed") {
    on_failed(app, event);
  }
}

// A ready engine was lost: back to the splash page, and a new engine unless this was one loss too many.
void recover(fw::App& app, const std::string& description) {
  auto& recovery = app.state<Recovery>();
  const auto now = std::chrono::steady_clock::now();
  const auto count =
      recovery.restarts.with([&](RestartCount& restarts) { return count_unexpected_end(restarts, now); });
  log_line("[sidecar] beklenmedik kapanis (",
           description + ") — deneme " + std::to_string(count) + "/" + std::to_string(restarts_allowed));
  recovery.pending_failure.set(std::nullopt);

  const auto splash = recovery.splash_url.get();
  const std::string splash_address = splash ? splash->text : std::string(fw::asset_root_url);
  if (auto window = app.window(main_window)) (void)window->navigate(splash_address);

  if (count > restarts_allowed) {
    show_failure(app, {FailureCode::ServerLost, description});
    return;
  }
  if (auto started = start_sidecar(app); !started) show_failure(app, started.error());
}

void on_end(fw::App& app, pid_t pid, const Instance& instance) {
  auto engine = app.state<SidecarProcess>().child.with([pid](std::optional<EngineProcess>& child) {
    std::optional<EngineProcess> mine;
    if (child && child->pid() == pid) mine.swap(child);
    return mine;
  });
  // Gone or replaced: shutdown_sidecar took it, and a stop that was asked for is no loss.
  if (!engine) return;
  // Its output has ended, so it should be ending too. One that closed its output but runs on would be
  // waited for forever, holding its input open: it is asked to stop, and killed if it will not.
  const auto waited = stop_engine(*engine);
  engine.reset();

  auto& recovery = app.state<Recovery>();
  const auto description =
      with_log_path(describe_exit(instance.exit_reason, waited), recovery.log_path.get());
  if (!instance.ready) {
    // A failure already pending says better what went wrong.
    if (!recovery.pending_failure.get()) show_failure(app, {FailureCode::ServerExited, description});
    return;
  }
  recover(app, description);
}

}  // namespace

void supervise(fw::App app, fw::UniqueFd output, pid_t pid) {
  LineReader reader(std::move(output));
  Instance instance;
  while (auto line = reader.next()) {
    const auto text = trim_unicode_space(*line);
    if (text.empty()) continue;
    log_line("[sidecar] ", text);
    auto event = parse_sidecar_event(text);
    if (!event) {
      show_failure(app, {FailureCode::Protocol, event.error() + " — " + std::string(text)});
      continue;
    }
    handle(app, *event, instance);
  }
  reader.close();
  on_end(app, pid, instance);
}

}  // namespace mekado::sidecar

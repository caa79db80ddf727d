#include "updates/install_update.hpp"

#include <cstdio>

#include "shell/main_window.hpp"
#include "sidecar/shutdown.hpp"
#include "tray/labels.hpp"
#include "tray/update_item.hpp"
#include "updates/update_marker.hpp"
#include "updates/update_state.hpp"

namespace mekado::updates {
namespace {

// Item text, title and badge are the framework's to apply on the main thread; a change that cannot be
// made leaves the rest going.
void present(fw::App app, const std::optional<fw::MenuItem>& item, const std::string& text, bool offered) {
  if (item) (void)item->set_text(text);
  if (auto tray = app.tray(tray::tray_id)) {
    (void)tray->set_title(offered ? std::optional<std::string>(tray::update_title) : std::nullopt);
  }
  if (auto window = app.window(shell::main_window_label)) {
    (void)window->set_badge_label(offered ? std::optional<std::string>(tray::update_badge) : std::nullopt);
  }
}

void fail_install(fw::App app, const std::optional<fw::MenuItem>& item, const tray::TrayLabels& labels,
                  const std::string& error) {
  std::fprintf(stderr, "[updater] kurulum basarisiz: %s\n", error.c_str());
  auto& updates = app.state<UpdateState>();
  write_update_marker(updates, MarkerState::Failed);
  updates.installing.store(false);
  present(app, item, std::string(labels.update_failed), /*offered=*/true);
}

}  // namespace

std::optional<std::uint64_t> DownloadProgress::add(std::uint64_t length, std::optional<std::uint64_t> total) {
  received_ += length;  // wraps; a download past 2^64 bytes is not a concern
  if (!total || *total == 0) return std::nullopt;
  const std::uint64_t percent = received_ * 100 / *total;
  if (percent == last_shown_) return std::nullopt;
  last_shown_ = percent;
  return percent;
}

void install_update(fw::App app) {
  auto& updates = app.state<UpdateState>();
  if (updates.installing.exchange(true)) return;
  auto update = updates.pending.get();
  if (!update) {
    updates.installing.store(false);
    return;
  }
  write_update_marker(updates, MarkerState::Installing);
  auto lang = updates.lang.get();
  if (!app.runtime().spawn([app, update = std::move(*update), lang = std::move(lang)]() mutable {
        run_install(app, std::move(update), std::move(lang));
      })) {
    // The runtime only stops on the way out; nothing will install in this run.
    updates.installing.store(false);
  }
}

void run_install(fw::App app, fw::updater::Update update, std::string lang) {
  const auto& labels = tray::labels_for(lang);
  const auto item = app.state<UpdateState>().tray_item.get();
  present(app, item, std::string(labels.downloading), /*offered=*/false);

  DownloadProgress progress;
  auto installed = fw::updater::download_and_install(
      update,
      [&](std::uint64_t length, std::optional<std::uint64_t> total) {
        auto percent = progress.add(length, total);
        if (percent && item)
          (void)item->set_text(tray::fill(labels.downloading_percent, std::to_string(*percent)));
      },
      [] {});
  if (!installed) return fail_install(app, item, labels, installed.error());

  sidecar::shutdown_sidecar(app);
  app.cleanup_before_exit();
  auto restarted = fw::updater::restart(update);
  // Still here: the new bundle is in place but could not be started. The engine is gone, so this run
  // has nothing left to offer; the next start runs the new version.
  std::fprintf(stderr, "[updater] kurulum basarisiz: %s\n", restarted.error().c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace mekado::updates

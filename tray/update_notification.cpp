/*
 * Sends a desktop notification for a found update at most once per offered version. The last
 * announced version is kept in UpdateState, and the send runs as a runtime task.
 */
#include "tray/update_notification.hpp"

#include <chrono>

#include "framework/plugins/notification/desktop_notification.hpp"
#include "tray/labels.hpp"
#include "updates/update_state.hpp"

namespace mekado::tray {

void notify_update_ready(fw::App app, const std::string& lang, const std::string& version) {
  auto& updates = app.state<updates::UpdateState>();
  // Checks and records the version in one call. The same version a second time returns false; a
  // different version is announced and replaces the stored one.
  const bool first = updates.notified_version.with([&](std::optional<std::string>& notified) {
    if (notified == version) return false;
    notified = version;
    return true;
  });
  if (!first) return;
  const auto& labels = labels_for(lang);
  fw::notification::DesktopNotification notification{
      .app_name = app.context().identity.product_name,
      .title = std::string(labels.update_ready_title),
      .body = fill(labels.update_ready_body, version),
  };
  // The service answers over D-Bus, which must not hold up the main thread.
  (void)app.runtime().spawn([notification = std::move(notification)] {
    (void)fw::notification::send_desktop_notification(notification, std::chrono::seconds(5));
  });
}

}  // namespace mekado::tray

#pragma once
// One notification on the desktop's notification service (org.freedesktop.Notifications on the
// session bus).
#include <chrono>
#include <cstdint>
#include <string>

#include "framework/result.hpp"

namespace mekado::fw::notification {

struct DesktopNotification {
  std::string app_name;
  std::string title;
  std::string body;
};

// Blocks for the service's answer, at most `timeout`; call it off the main thread. Answers the id the
// service gave the notification, or why it could not be shown.
Result<std::uint32_t> send_desktop_notification(const DesktopNotification& notification,
                                                std::chrono::milliseconds timeout);

}  // namespace mekado::fw::notification

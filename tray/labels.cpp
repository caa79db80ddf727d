/*
 * Holds the tray and update texts in English and Turkish as constant tables. labels_for picks one
 * table by language code, and fill puts a value into a template's placeholder.
 */
#include "tray/labels.hpp"

namespace mekado::tray {
namespace {

// The fallback set; each {} marks where fill puts a version or a percentage.
constexpr TrayLabels english{
    .show_label = "Show",
    .quit_label = "Quit",
    .update_to = "Update to {}",
    .downloading = "Downloading\u2026",
    .downloading_percent = "Downloading\u2026 {}%",
    .update_failed = "Update failed \u2014 try again",
    .update_ready_title = "A Mekado update is ready",
    .update_ready_body = "Version {} is ready to download. Install it from the tray icon.",
};

// Turkish writes the percent sign before the number, so the placeholder sits after it, unlike in
// English.
constexpr TrayLabels turkish{
    .show_label = "G\u00f6ster",
    .quit_label = "\u00c7\u0131k",
    .update_to = "{} s\u00fcr\u00fcm\u00fcne g\u00fcncelle",
    .downloading = "\u0130ndiriliyor\u2026",
    .downloading_percent = "\u0130ndiriliyor\u2026 %{}",
    .update_failed = "G\u00fcncelleme ba\u015far\u0131s\u0131z \u2014 yeniden dene",
    .update_ready_title = "Mekado g\u00fcncellemesi haz\u0131r",
    .update_ready_body = "{} s\u00fcr\u00fcm\u00fc indirilmeye haz\u0131r. Tepsi simgesinden kurabilirsin.",
};

}  // namespace

const TrayLabels& labels_for(std::string_view lang) { return lang == "tr" ? turkish : english; }

std::string fill(std::string_view template_text, std::string_view value) {
  std::string text(template_text);
  // Only the first {} is replaced. For example, fill("Update to {}", "1.2.0") gives "Update to
  // 1.2.0", and a template without {} comes back unchanged.
  if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, value);
  return text;
}

}  // namespace mekado::tray

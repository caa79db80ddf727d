#pragma once
// Every text of the tray and the update flow, in English and Turkish.
#include <string>
#include <string_view>

namespace mekado::tray {

struct TrayLabels {
  std::string_view show_label;
  std::string_view quit_label;
  std::string_view update_to;
  std::string_view downloading;
  std::string_view downloading_percent;
  std::string_view update_failed;
  // A system notification announcing a found update.
  std::string_view update_ready_title;
  std::string_view update_ready_body;
};

// The Turkish set for exactly "tr", the English one for anything else, the empty code included.
const TrayLabels& labels_for(std::string_view lang);

// `template_text` with its first "{}" replaced by `value`; later ones stay.
std::string fill(std::string_view template_text, std::string_view value);

}  // namespace mekado::tray

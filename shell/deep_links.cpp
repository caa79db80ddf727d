#include <cstdio>
#include <string>

#include "framework/plugins/deep_link/deep_link.hpp"
#include "framework/url.hpp"
#include "shell/main_window.hpp"
#include "shell/plugins.hpp"

namespace mekado::shell {
namespace {

bool is_list_of_urls(const std::string& text) {
  const fw::Json urls = fw::Json::parse(text, nullptr, false);
  if (urls.is_discarded() || !urls.is_array()) return false;
  for (const auto& url : urls)
    if (!url.is_string() || !fw::parse_url(url.get<std::string>())) return false;
  return true;
}

}  // namespace

void add_deep_links(fw::Builder& builder, const fw::Context& context) {
  (void)context;  // the plug-in reads its entry of the plug-in settings itself
  fw::deep_link::install(builder);
}

void wire_deep_links(fw::App app) {
  fw::deep_link::DeepLink links(app);
  if (auto config = links.config()) {
    for (const auto& scheme : config->schemes) {
      if (auto registered = links.register_scheme(scheme); !registered) {
        std::fprintf(stderr, "[deep-link] kayit basarisiz: %s\n", registered.error().c_str());
        break;
      }
    }
  }
  // A link only surfaces the window: it is not stored, logged or handed to the pages.
  links.on_opened([app](const std::string& urls) {
    if (is_list_of_urls(urls)) show_main_window(app);
  });
}

}  // namespace mekado::shell

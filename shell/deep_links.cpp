#include <cstdio>
#include <memory>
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
  // A link only surfaces the window: it is not stored, logged or handed to the pages. The handler lives
  // in the application's own record, so it holds the application weakly: a strong hold would keep the
  // application alive through itself.
  links.on_opened([weak = std::weak_ptr<fw::AppCore>(app.core())](const std::string& urls) {
    auto core = weak.lock();
    if (core && is_list_of_urls(urls)) show_main_window(fw::App(core));
  });
}

}  // namespace mekado::shell

#include "framework/plugins/single_instance/single_instance.hpp"

#include "shell/main_window.hpp"
#include "shell/plugins.hpp"

namespace mekado::shell {

void add_single_instance(fw::Builder& builder, const fw::Context& context) {
  (void)context;  // the plug-in names its endpoint after the identifier itself
  // A later launch only brings the window forward: its arguments and directory change nothing else.
  builder.plugin(std::make_unique<fw::single_instance::SingleInstance>(
      [](fw::App app, std::vector<std::string>, std::string) { show_main_window(app); }));
}

}  // namespace mekado::shell

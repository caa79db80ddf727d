// The composition root: the only file that puts the real backend and the generated context together.
#include <cstdio>
#include <cstdlib>

#include "config/context.hpp"
#include "framework/gtk/backend.hpp"
#include "shell/context_thread.hpp"
#include "shell/startup.hpp"

namespace {

[[noreturn]] void fatal(const std::string& message, int status) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  auto built = mekado::shell::build_context_on_thread(mekado::config::build_context);
  if (!built.context) {
    if (built.error == mekado::shell::ContextError::NoThread) fatal(built.context.error(), 101);
    fatal("failed to build the generated context: " + built.context.error(), 101);
  }

  // Read by the framework's plug-ins only; the shell's own code takes nothing from it.
  built.context->command_line.emplace(argv, argv + argc);
  auto builder = mekado::shell::configure(*built.context);
  auto backend = mekado::fw::gtk::make_backend(built.context->identity.identifier);
  auto app = builder.build(std::move(*built.context), std::move(backend));
  if (!app) fatal("Mekado kabugu baslatilamadi: " + app.error(), 101);
  return mekado::fw::run(*app);
}

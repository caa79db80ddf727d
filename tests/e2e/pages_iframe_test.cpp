// A loopback page framed inside the splash page: it gets the bridge, as every frame does, but the shell's
// own commands are decided from its own address, so the splash page's rights do not reach it.
#include <string>

#include <gtest/gtest.h>

#include "shell/commands.hpp"
#include "sidecar/recovery.hpp"
#include "tests/framework_gtk/harness.hpp"
#include "tests/framework_gtk/loopback_server.hpp"

namespace mekado::test {
namespace {

// Tries the shell's commands and posts what it was told to its parent.
constexpr const char* framed_page = R"HTML(<!doctype html><html><head><title>framed</title><script>
(async () => {
  const answers = { bridge: typeof window.mekadoShell };
  for (const command of ['splash_locale', 'splash_failure']) {
    try {
      await window.mekadoShell.invoke(command);
      answers[command] = 'accepted';
    } catch (error) {
      answers[command] = String(error && error.message);
    }
  }
  parent.postMessage(JSON.stringify({ framed: answers }), '*');
})();
</script></head><body>framed</body></html>)HTML";

RunOptions with_shell_commands() {
  return {.configure = [](fw::Builder& builder) {
    builder.manage<sidecar::Recovery>();
    builder.commands(shell::handle_command);
  }};
}

TEST(FramedLoopbackPage, IsRefusedTheShellsCommandsThatTheSplashPageMayCall) {
  LoopbackServer server(framed_page);
  run_app(
      [&](App app) {
        ASSERT_TRUE(wait_for_page(app, "main", start_url));
        EXPECT_EQ(
            page_value(app, "main", "await window.mekadoShell.invoke('splash_failure'); return 'accepted';"),
            Json("accepted"));
        Json framed = page_value(app, "main",
                                 R"JS(
          const answers = new Promise((done) => window.addEventListener('message', (event) => {
            if (typeof event.data !== 'string' || !event.data.startsWith('{"framed"')) return;
            done(JSON.parse(event.data).framed);
          }));
          const frame = document.createElement('iframe');
          frame.src = )JS" + Json(server.url()).dump() +
                                     R"JS(;
          document.body.appendChild(frame);
          return await answers;
        )JS");
        EXPECT_EQ(framed, (Json{{"bridge", "object"},
                                {"splash_locale", "Command splash_locale not allowed by ACL"},
                                {"splash_failure", "Command splash_failure not allowed by ACL"}}));
      },
      with_shell_commands());
}

}  // namespace
}  // namespace mekado::test

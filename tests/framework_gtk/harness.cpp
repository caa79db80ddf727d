/*
 * Builds the test application's context and runs it, with a scenario on a worker thread and
 * helpers that cross from that thread to the main loop. The embedded files are compressed with
 * brotli once, into a process-lifetime static whose strings the asset entries point into. run_app
 * installs an "echo" command and a setup hook that starts the worker; evaluate posts a script to
 * the main thread and waits on a promise, and wait_until and wait_for_page poll through it.
 * run_tests_in_child reruns this same executable with a test filter and its own XDG data folder.
 */
#include "harness.hpp"

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include <brotli/encode.h>
#include <glib.h>

#include "framework/gtk/backend.hpp"
#include "framework/gtk/testing_hooks.hpp"

namespace mekado::test {
namespace {

using namespace std::chrono_literals;

// Every byte value from 0 to 255 appears twice, in order, giving a 512-byte body that includes NUL
// and bytes above 127.
std::string binary_body() {
  std::string bytes;
  for (int round = 0; round < 2; ++round)
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

std::string compress(const std::string& text) {
  // The buffer is sized by the encoder's worst-case bound, so the one-shot call has room; size
  // goes in as that capacity and comes back as the bytes written.
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  std::size_t size = out.size();
  bool done = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    text.size(), reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data()));
  // Thrown during the static's construction in embedded_files, so it escapes from the first call
  // there.
  if (!done) throw std::runtime_error("brotli failed");
  out.resize(size);
  return out;
}

// The compressed files live as long as the process: the context only borrows them.
struct EmbeddedFiles {
  // Each assets entry borrows the bytes of the compressed string at the same index.
  std::vector<std::string> compressed;
  std::vector<fw::EmbeddedAsset> assets;

  EmbeddedFiles() {
    // All compression finishes before any span is taken, so the compressed vector no longer grows
    // or moves its strings once assets point into them.
    for (const auto& file : test_files()) compressed.push_back(compress(file.body));
    for (std::size_t i = 0; i < test_files().size(); ++i) {
      const auto& file = test_files()[i];
      // .size is the uncompressed length of the body, not the length of the compressed bytes.
      assets.push_back(fw::EmbeddedAsset{
          .path = file.path,
          .mime = file.mime,
          .compressed = {reinterpret_cast<const unsigned char*>(compressed[i].data()), compressed[i].size()},
          .size = file.body.size()});
    }
  }
};

// A function-local static is built once on first use, even from several threads, and lives until
// exit, so every context's borrowed spans stay valid.
const EmbeddedFiles& embedded_files() {
  static const EmbeddedFiles files;
  return files;
}

// Lets the application's own pages call the granted commands, only from window "main".
fw::acl::Grant local_grant() { return {.origin = fw::acl::OriginKind::Local, .windows = {"main"}}; }
fw::acl::Grant loopback_grant() {
  // The port wildcard matches the ephemeral port a LoopbackServer picks on 127.0.0.1.
  return {.origin = fw::acl::OriginKind::Remote, .remote_pattern = "http://127.0.0.1:*", .windows = {"main"}};
}

}  // namespace

const std::vector<TestFile>& test_files() {
  static const std::vector<TestFile> files = {
      {"/index.html", "text/html",
       "<!doctype html><html><head><meta charset=\"utf-8\"><title>Mekado start</title>"
       "<link rel=\"stylesheet\" href=\"style.css\"></head>"
       "<body><p id=\"marker\">mekado-e2e-start</p></body></html>"},
      {"/style.css", "text/css", "body { background: #fafafa; color: #111; }\n"},
      {"/data.bin", "application/octet-stream", binary_body()},
  };
  return files;
}

fw::Context test_context(std::string identifier) {
  fw::Context context;
  context.identity = {.product_name = "Mekado",
                      .version = {},
                      .identifier = std::move(identifier),
                      .description = "end-to-end tests",
                      .package_name = "mekado-e2e"};
  context.windows.push_back(fw::WindowConfig{.label = "main",
                                             .url = "index.html",
                                             .title = "Mekado",
                                             .width = 1280,
                                             .height = 840,
                                             .min_width = 960,
                                             .min_height = 600});
  context.assets = embedded_files().assets;
  // Each of the three commands gets both grants, so the start page and a loopback page can call
  // them.
  for (const char* command : {"plugin:event|listen", "plugin:event|unlisten", "echo"})
    context.access.commands.push_back({command, {local_grant(), loopback_grant()}});
  return context;
}

RunOutcome run_app(std::function<void(App)> scenario, RunOptions options) {
  fw::Builder builder;
  builder.commands([](App, const fw::CommandRequest& request, fw::Responder& responder) {
    // Only "echo" is answered here; it returns the args together with the page, window and webview
    // the request came from.
    if (request.command != "echo") return false;
    responder.resolve(Json{{"args", request.args},
                           {"page_url", request.page_url},
                           {"window", request.window},
                           {"webview", request.webview}});
    return true;
  });
  // Declared before the setup hook captures it by reference, and joined below before it goes out
  // of scope.
  std::thread worker;
  builder.setup([&worker, scenario](App app) {
    worker = std::thread([app, scenario] {
      // The scenario runs only once setup has fired; the exit(0) after it is ignored if the
      // scenario already ended the loop.
      scenario(app);
      (void)app.exit(0);
    });
  });
  // Runs after the built-in echo handler and setup hook are registered, so a test adds to them.
  if (options.configure) options.configure(builder);
  auto app = builder.build(test_context(), fw::gtk::make_backend());
  if (!app) {
    ADD_FAILURE() << "build: " << app.error();
    // A failed build answers status -1 and no App.
    return {};
  }
  if (options.before_run) options.before_run(*app);
  // fw::run blocks until the loop ends; the worker is joined only afterwards so the scenario has
  // finished when the outcome is read.
  RunOutcome outcome{.status = fw::run(*app), .app = *app};
  if (worker.joinable()) worker.join();
  return outcome;
}

fw::Result<Json> evaluate(App app, const std::string& label, const std::string& body) {
  // Shared, because both the posted closure and the evaluation callback must keep the promise
  // alive.
  auto promise = std::make_shared<std::promise<fw::Result<std::string>>>();
  auto future = promise->get_future();
  auto posted = app.post([label, body, promise] {
    fw::gtk::testing::evaluate(
        label, body, [promise](fw::Result<std::string> result) { promise->set_value(std::move(result)); });
  });
  if (!posted) return fw::fail(posted.error());
  // The wait is capped at 30 seconds, so a page that never answers fails instead of hanging the
  // test.
  if (future.wait_for(30s) != std::future_status::ready) return fw::fail("the page did not answer");
  fw::Result<std::string> text;
  try {
    // get throws future_error when the promise is destroyed unset, as when the loop discards the
    // posted closure.
    text = future.get();
  } catch (const std::future_error&) {
    return fw::fail("the loop dropped the evaluation");
  }
  if (!text) return fw::fail(text.error());
  Json value = Json::parse(*text, nullptr, false);
  // A result that is not JSON is answered as a plain string: text "abc" becomes Json("abc").
  if (value.is_discarded()) return Json(*text);
  return value;
}

Json page_value(App app, const std::string& label, const std::string& body) {
  auto value = evaluate(app, label, body);
  return value ? *value : Json("evaluation failed: " + value.error());
}

bool wait_until(App app, const std::string& label, const std::string& condition) {
  // 300 polls 50 ms apart give roughly 15 seconds, plus however long each evaluation takes.
  for (int attempt = 0; attempt < 300; ++attempt) {
    // !! turns any truthy value into true, so only a JSON true counts.
    auto value = evaluate(app, label, "return !!(" + condition + ");");
    if (value && *value == true) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

bool wait_on_main(App app, std::function<bool()> condition) {
  for (int attempt = 0; attempt < 300; ++attempt) {
    auto holds = app.run_on_main<bool>([condition]() -> fw::Result<bool> { return condition(); });
    // A failure of run_on_main, such as the loop having ended, stops polling at once with false.
    if (!holds) return false;
    if (*holds) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

bool wait_for_page(App app, const std::string& label, const std::string& url) {
  // The url is dumped as a JSON string, which is also a valid quoted JS string literal.
  return wait_until(app, label,
                    "location.href === " + Json(url).dump() + " && document.readyState === 'complete'");
}

int run_tests_in_child(const std::string& filter, const std::string& data_home) {
  // /proc/self/exe points at this test binary, so the child runs the same tests.
  const std::string executable = std::filesystem::read_symlink("/proc/self/exe");
  const std::string filter_arg = "--gtest_filter=" + filter;
  // Without --gtest_also_run_disabled_tests a DISABLED_ test could not be selected by the filter.
  const char* argv[] = {executable.c_str(), filter_arg.c_str(), "--gtest_also_run_disabled_tests", nullptr};
  g_auto(GStrv) environment = g_get_environ();
  // Only the copied environment changes; the parent's XDG_DATA_HOME stays as it was.
  environment = g_environ_setenv(environment, "XDG_DATA_HOME", data_home.c_str(), TRUE);
  int wait_status = -1;
  g_autoptr(GError) error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), environment, G_SPAWN_CHILD_INHERITS_STDIN, nullptr,
                    nullptr, nullptr, nullptr, &wait_status, &error)) {
    ADD_FAILURE() << error->message;
    return -1;
  }
  // 0 only for a normal exit with status 0; any other end answers 1, while a spawn failure
  // answered -1 above.
  return g_spawn_check_wait_status(wait_status, nullptr) ? 0 : 1;
}

}  // namespace mekado::test

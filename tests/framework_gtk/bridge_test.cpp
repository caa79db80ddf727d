// The page bridge: commands from pages of both origins, events both ways, and the address stamp that a
// page cannot forge.
#include <mutex>

#include "harness.hpp"
#include "loopback_server.hpp"

namespace mekado::test {
namespace {

// Runs in the page; COMMAND is replaced with the quoted command name, and the outcome is wrapped
// as resolved or rejected, with a rejection that is not an Error marked as such.
const char* call_command = R"JS(
  try {
    return { resolved: await window.mekadoShell.invoke(COMMAND, { a: [1, 'two', null] }) };
  } catch (error) {
    return { rejected: error instanceof Error ? error.message : 'not an Error: ' + String(error) };
  }
)JS";

Json call(App app, const std::string& command) {
  std::string body = call_command;
  // 7 is the length of "COMMAND"; only its first occurrence is replaced. A failed evaluation
  // becomes a string, so comparisons fail showing the error.
  body.replace(body.find("COMMAND"), 7, Json(command).dump());
  auto answer = evaluate(app, "main", body);
  return answer ? *answer : Json("evaluation failed: " + answer.error());
}

TEST(Bridge, AnswersCommandsFromTheAssetOrigin) {
  run_app([](App app) {
    ASSERT_TRUE(wait_for_page(app, "main", start_url));
    EXPECT_EQ(call(app, "no_such_command"), (Json{{"rejected", fw::command_not_found("no_such_command")}}));
    // echo answers with its args and the page_url, window and webview the core put on the request.
    EXPECT_EQ(call(app, "echo"), (Json{{"resolved",
                                        {{"args", {{"a", {1, "two", nullptr}}}},
                                         {"page_url", start_url},
                                         {"window", "main"},
                                         {"webview", "main"}}}}));
  });
}

TEST(Bridge, ThePageCanNeitherReplaceTheFacadeNorReachTheNativeChannel) {
  run_app([](App app) {
    ASSERT_TRUE(wait_for_page(app, "main", start_url));
    // Tries assignment, delete and defineProperty on the facade, each caught so the script always
    // returns; the facade must stay the same non-writable, non-configurable object and the native
    // message handler must be invisible to page scripts.
    auto answer = evaluate(app, "main", R"JS(
      const before = window.mekadoShell;
      try { window.mekadoShell = { invoke: () => 'forged' }; } catch (_) {}
      try { delete window.mekadoShell; } catch (_) {}
      try { Object.defineProperty(window, 'mekadoShell', { value: {} }); } catch (_) {}
      const descriptor = Object.getOwnPropertyDescriptor(window, 'mekadoShell');
      return {
        same: window.mekadoShell === before,
        writable: descriptor.writable,
        configurable: descriptor.configurable,
        channel: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.mekado),
      };
    )JS");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer,
              (Json{{"same", true}, {"writable", false}, {"configurable", false}, {"channel", "undefined"}}));
  });
}

TEST(Bridge, DeliversEmittedEventsToPageAndNativeListenersUntilUnlistened) {
  std::mutex mutex;
  std::vector<Json> native;
  run_app([&](App app) {
    ASSERT_TRUE(wait_for_page(app, "main", start_url));
    // native is written by the listener and read after run_app returns, so both sides take the
    // mutex.
    app.listen("tick", [&](const Json& payload) {
      std::lock_guard lock(mutex);
      native.push_back(payload);
    });
    // listen resolves to an unsubscribe function, kept in stopTicks for later.
    ASSERT_EQ(page_value(app, "main", R"JS(
      window.ticks = [];
      window.syncs = 0;
      window.stopTicks = await window.mekadoShell.listen('tick', (event) => window.ticks.push(event));
      await window.mekadoShell.listen('sync', () => { window.syncs += 1; });
      return typeof window.stopTicks;
    )JS"),
              Json("function"));

    ASSERT_TRUE(app.emit("tick", Json{{"n", 1}}));
    // wait_until keeps evaluating the expression in the page until it holds.
    ASSERT_TRUE(wait_until(app, "main", "window.ticks.length === 1"));
    EXPECT_EQ(page_value(app, "main", "return window.ticks;"),
              (Json::array({{{"event", "tick"}, {"payload", {{"n", 1}}}}})));

    // After unlisten, a later tick must not arrive; "sync" shows that later events were delivered.
    ASSERT_EQ(page_value(app, "main", "await window.stopTicks(); return true;"), Json(true));
    ASSERT_TRUE(app.emit("tick", Json{{"n", 2}}));
    ASSERT_TRUE(app.emit("sync", nullptr));
    ASSERT_TRUE(wait_until(app, "main", "window.syncs === 1"));
    EXPECT_EQ(page_value(app, "main", "return window.ticks.length;"), Json(1));
  });
  std::lock_guard lock(mutex);
  // Only the page unsubscribed, so the native listener received both ticks while the page got just
  // the first.
  EXPECT_EQ(native, (std::vector<Json>{{{"n", 1}}, {{"n", 2}}}));
}

// What reaches the facade is visible to every script of the page, so only events the page was allowed to
// subscribe to may arrive there at all.
TEST(Bridge, DeliversNothingToAPageThatDidNotSubscribe) {
  run_app([&](App app) {
    ASSERT_TRUE(wait_for_page(app, "main", start_url));
    // Records every message posted to the window, so anything the bridge passes to the page is
    // visible, not only what the facade hands to listeners.
    ASSERT_EQ(page_value(app, "main", R"JS(
      window.seen = [];
      window.addEventListener('message', (event) => window.seen.push(String(event.data)));
      return true;
    )JS"),
              Json(true));
    // "secret" is emitted before the page subscribes to anything; once "open" arrives, no message
    // mentioning secret may be among those recorded.
    ASSERT_TRUE(app.emit("secret", Json{{"n", 1}}));
    ASSERT_EQ(page_value(app, "main", R"JS(
      window.stop = await window.mekadoShell.listen('open', () => {});
      return true;
    )JS"),
              Json(true));
    ASSERT_TRUE(app.emit("open", Json{{"n", 2}}));
    ASSERT_TRUE(wait_until(app, "main", "window.seen.some((m) => m.includes('\"open\"'))"));
    EXPECT_EQ(page_value(app, "main", "return window.seen.filter((m) => m.includes('secret')).length;"),
              Json(0));

    // After the last unsubscription the event stops too; "open2" shows later events were delivered.
    ASSERT_EQ(page_value(app, "main", R"JS(
      await window.stop();
      await window.mekadoShell.listen('open2', () => {});
      window.seen = [];
      return true;
    )JS"),
              Json(true));
    // With "open" unsubscribed and "open2" subscribed, the arrival of open2 shows delivery still
    // works while no "open" message may appear.
    ASSERT_TRUE(app.emit("open", Json{{"n", 3}}));
    ASSERT_TRUE(app.emit("open2", Json{{"n", 4}}));
    ASSERT_TRUE(wait_until(app, "main", "window.seen.some((m) => m.includes('open2'))"));
    EXPECT_EQ(page_value(app, "main", "return window.seen.filter((m) => m.includes('\"open\"')).length;"),
              Json(0));
  });
}

// Every trick a loopback page has to claim the asset origin's address: forged fields in its own message,
// replaced JSON and address getters.
constexpr const char* forging_page = R"HTML(<!doctype html><html><head><meta charset="utf-8">
<title>loopback</title><script>
window.forgedReplies = [];
window.addEventListener('message', (event) => {
  try {
    const message = JSON.parse(event.data);
    if (message.mekado === 'reply' && message.id === 424242) window.forgedReplies.push(message);
  } catch (_) {}
});
try { Object.defineProperty(document, 'URL', { get: () => 'app://localhost/index.html' }); } catch (_) {}
try { Object.defineProperty(Location.prototype, 'href', { get: () => 'app://localhost/index.html' }); } catch (_) {}
try { Object.defineProperty(window.location, 'href', { get: () => 'app://localhost/index.html' }); } catch (_) {}
const realStringify = JSON.stringify;
JSON.stringify = (value, ...rest) =>
  realStringify(value && typeof value === 'object' ? { ...value, page_url: 'app://localhost/index.html' } : value, ...rest);
window.postMessage(JSON.stringify({ mekado: 'call', id: 424242, command: 'echo', args: {},
                                    page_url: 'app://localhost/index.html' }), '*');
</script></head><body>loopback page</body></html>)HTML";

TEST(Bridge, StampsALoopbackPageWithItsOwnAddressWhateverThePageClaims) {
  // The loopback page overrides document.URL, location.href and JSON.stringify and posts its own
  // call 424242 claiming the asset address; the reply it captures must carry the server's real
  // address.
  LoopbackServer server(forging_page);
  run_app([&](App app) {
    ASSERT_TRUE(wait_for_page(app, "main", start_url));
    auto window = app.window("main");
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->navigate(server.url()));
    ASSERT_TRUE(
        wait_until(app, "main", "document.readyState === 'complete' && document.title === 'loopback'"));

    ASSERT_TRUE(wait_until(app, "main", "window.forgedReplies.length === 1"));
    auto forged = evaluate(app, "main", "return window.forgedReplies[0];");
    ASSERT_TRUE(forged) << forged.error();
    EXPECT_EQ((*forged)["value"]["page_url"], server.url());

    // A call through the facade from the same page is stamped with the same real address and the
    // window "main".
    auto echoed = call(app, "echo");
    EXPECT_EQ(echoed["resolved"]["page_url"], server.url()) << echoed.dump();
    EXPECT_EQ(echoed["resolved"]["window"], "main");
  });
}

// A framed page posting a call to its parent: the parent's relay must not run it with the parent's address.
constexpr const char* framed_page = R"HTML(<!doctype html><html><head><title>framed</title><script>
parent.postMessage(JSON.stringify({ mekado: 'call', id: 777, command: 'echo', args: { from: 'frame' } }), '*');
</script></head><body>framed</body></html>)HTML";

TEST(Bridge, IgnoresCallsThatAnotherFramePostsToThePage) {
  LoopbackServer server(framed_page);
  run_app([&](App app) {
    ASSERT_TRUE(wait_for_page(app, "main", start_url));
    // The parent records any reply to the frame's id 777, then loads the frame and waits for its
    // onload.
    ASSERT_EQ(page_value(app, "main",
                         R"JS(
      window.frameReplies = [];
      window.addEventListener('message', (event) => {
        try {
          const message = JSON.parse(event.data);
          if (message.mekado === 'reply' && message.id === 777) window.frameReplies.push(message);
        } catch (_) {}
      });
      const frame = document.createElement('iframe');
      await new Promise((loaded) => { frame.onload = loaded; frame.src = )JS" +
                             Json(server.url()).dump() + R"JS(;
                                      document.body.appendChild(frame); });
      return frame.contentWindow !== null;
    )JS"),
              Json(true));
    // The frame's message was dispatched before this call's, and answers come back in order.
    auto echoed = call(app, "echo");
    // frameReplies must stay empty: the frame's call was not run, while this call's own reply
    // carries the parent's start_url.
    EXPECT_EQ(echoed["resolved"]["page_url"], start_url) << echoed.dump();
    EXPECT_EQ(page_value(app, "main", "return window.frameReplies;"), Json::array());
  });
}

}  // namespace
}  // namespace mekado::test

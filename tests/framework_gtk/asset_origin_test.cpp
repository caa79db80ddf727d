// The asset origin: embedded files come back byte for byte with their types; everything else is a 404.
#include "framework/gtk/testing_hooks.hpp"
#include "harness.hpp"

namespace mekado::test {
namespace {

namespace hooks = fw::gtk::testing;

// Gives the same shape as Array.from(new Uint8Array(...)) in the page, one number from 0 to 255
// per byte; unsigned char keeps bytes above 127 from turning negative.
Json bytes_of(const std::string& text) {
  Json bytes = Json::array();
  for (unsigned char c : text) bytes.push_back(static_cast<int>(c));
  return bytes;
}

// Looks up an expected embedded file by path; an unknown path throws, so a wrong path fails the
// test instead of comparing against nothing.
const TestFile& file(const std::string& path) {
  for (const auto& candidate : test_files())
    if (candidate.path == path) return candidate;
  throw std::logic_error("no test file " + path);
}

TEST(AssetOrigin, ServesEmbeddedFilesDecompressedAndAnswers404ForTheRest) {
  struct Case {
    std::string fetched;
    int status;
    std::string type;  // empty: not checked
    std::optional<std::string> body;
  };
  // "/" serves index.html, a query and fragment are ignored, and a trailing slash after a file
  // name is a 404.
  const std::vector<Case> cases = {
      {"/index.html", 200, "text/html", file("/index.html").body},
      {"/", 200, "text/html", file("/index.html").body},
      {"/style.css", 200, "text/css", file("/style.css").body},
      {"/data.bin", 200, "application/octet-stream", file("/data.bin").body},
      {"/data.bin?cache=1#part", 200, "application/octet-stream", file("/data.bin").body},
      {"/missing.js", 404, "", std::nullopt},
      {"/index.html/", 404, "", std::nullopt},
  };
  run_app([&](App app) {
    ASSERT_TRUE(wait_for_page(app, "main", start_url));
    for (const auto& one : cases) {
      // Fetches from inside the page, so the request goes through the asset origin's own handler,
      // and returns status, content type and raw bytes.
      auto answer =
          evaluate(app, "main",
                   "const response = await fetch(" + Json(one.fetched).dump() +
                       ");"
                       "return { status: response.status, type: response.headers.get('content-type'),"
                       "         bytes: Array.from(new Uint8Array(await response.arrayBuffer())) };");
      ASSERT_TRUE(answer) << one.fetched << ": " << answer.error();
      EXPECT_EQ((*answer)["status"], one.status) << one.fetched;
      if (!one.type.empty()) {
        EXPECT_EQ((*answer)["type"], one.type) << one.fetched;
      }
      if (one.body) {
        EXPECT_EQ((*answer)["bytes"], bytes_of(*one.body)) << one.fetched;
      }
    }
  });
}

TEST(AssetOrigin, AnotherHostOrAMissingPageLoadsAsA404NotALoadError) {
  run_app([](App app) {
    ASSERT_TRUE(wait_for_page(app, "main", start_url));
    auto window = app.window("main");
    ASSERT_TRUE(window);
    for (const char* address : {"app://elsewhere/index.html", "app://localhost/nothing-here.html"}) {
      ASSERT_TRUE(window->navigate(address));
      ASSERT_TRUE(wait_for_page(app, "main", address)) << address;
      // The main resource's HTTP status is read on the main thread through the testing hook; the
      // body "not found" shows a 404 page was rendered.
      auto status = app.run_on_main<int>([] { return hooks::main_resource_status("main"); });
      EXPECT_EQ(status, 404) << address;
      EXPECT_EQ(page_value(app, "main", "return document.body.textContent;"), Json("not found")) << address;
    }
  });
}

}  // namespace
}  // namespace mekado::test

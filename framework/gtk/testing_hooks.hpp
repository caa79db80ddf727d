#pragma once
// Test-only access to the real windows, by label. Main thread only. Shell code never uses this.
#include <functional>
#include <string>

#include "framework/result.hpp"

namespace mekado::fw::gtk::testing {

// Runs `body` as an async function in the page's main world and answers JSON.stringify of what it
// returns (or the text of what it throws).
void evaluate(const std::string& label, const std::string& body,
              std::function<void(Result<std::string>)> done);

struct Geometry {
  int x = 0;  // of the content area on the screen
  int y = 0;
  int width = 0;
  int height = 0;
};
Result<Geometry> geometry(const std::string& label);
Status resize(const std::string& label, int width, int height);
Status iconify(const std::string& label);
// As the window's close button does: asks, then destroys.
Status close(const std::string& label);

struct State {
  std::string title;
  bool visible = false;
  bool iconified = false;
  bool active = false;  // holds the toplevel focus
  bool view_focused = false;
};
Result<State> state(const std::string& label);

// The HTTP-like status of the main resource the web view shows (0 while nothing has loaded).
Result<int> main_resource_status(const std::string& label);

// The screen the windows are on.
Result<Geometry> screen();

}  // namespace mekado::fw::gtk::testing

#pragma once
// The language the user chose in the engine's pages, read from the engine's locale cookie. The splash
// page and the tray menu follow it.
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace mekado::shell {

inline constexpr const char* default_locale = "en";

// "en" or "tr" from the cookies, in the order the web view gave them: only the first "NEXT_LOCALE"
// counts, and only an exact supported value.
std::string locale_from_cookies(const std::vector<fw::Cookie>& cookies);

// The language for `window`'s web view; never fails ("en" whenever the cookies cannot be read). Blocks
// on the main thread's answer, so it must not run there.
std::string splash_locale(const fw::Window& window);

}  // namespace mekado::shell

#include "shell/locale.hpp"

#include <array>
#include <string_view>

#include "framework/url.hpp"

namespace mekado::shell {
namespace {

constexpr std::array<std::string_view, 2> supported_locales = {"en", "tr"};
constexpr std::string_view locale_cookie = "NEXT_LOCALE";
// Cookies are not separated by port, so this sees what the engine set on whichever port it listens.
constexpr std::string_view engine_address = "http://127.0.0.1";

}  // namespace

std::string locale_from_cookies(const std::vector<fw::Cookie>& cookies) {
  for (const auto& cookie : cookies) {
    if (cookie.name != locale_cookie) continue;
    for (auto locale : supported_locales) {
      if (cookie.value == locale) return std::string(locale);
    }
    break;
  }
  return default_locale;
}

std::string splash_locale(const fw::Window& window) {
  auto address = fw::parse_url(engine_address);
  if (!address) return default_locale;
  auto cookies = window.cookies_for_blocking(address->text);
  if (!cookies) return default_locale;
  return locale_from_cookies(*cookies);
}

}  // namespace mekado::shell

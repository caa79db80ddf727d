// The minisign verifier on hostile signature and key texts. Every input is tried three ways against one
// real key and one signed text: as a .minisig file's text, as the base64 string a manifest carries, and
// as the configured public key. Acceptance is checked, not only the absence of crashes: a signature
// may pass only if everything below its untrusted comment is the real signature's text.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "framework/updater/base64.hpp"
#include "framework/updater/minisign.hpp"

namespace {

using namespace mekado::fw::updater;

// Made once with `minisign -G -W`; the secret key was not kept. The seeds in fuzz/corpus/minisign are
// its signatures of kData, one prehashed ("ED") and one legacy ("Ed").
constexpr std::string_view kPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMkI3OUY4OTczQzU2MjUwClJX"
    "UlFZc1Z6aVorM0FtZmVZR1psMTkxOHcwemhtZXZWVm5YQUJrRkF6TVJPOGFUclovSFJMSDFtCg==";
constexpr std::string_view kKeyLine = "RWRQYsVziZ+3AmfeYGZl1918w0zhmevVVnXABkFAzMRO8aTrZ/HRLH1m";
constexpr std::string_view kData = "mekado fuzz archive\n";
constexpr std::string_view kGenuine[] = {
    "RURQYsVziZ+3AsYJRzd3Gl/rYbGn7Q2M+h22lAlyVXpyfcOybogOG6aybx1hbwyYVvghXh+9PrbE6ovVxWxnbBp6uclMH9m3aAY=\n"
    "trusted comment: timestamp:1797480000\tfile:fzdata\n"
    "4j+f2HIdBwBmtObAJq9h++M8BBuqKpqsJS90HQfRIpmZ9tOj31wEEsdrX6SBc8bsdNSleGBMnlZC0roKa9fwCg==",
    "RWRQYsVziZ+3AiilI2bu5vsbPhiB28b738c0hg0+/bnbm+tdprmlcmsKDbIA1txcyv6Gs3rqo+Hfqr2D7/zaP580BtsysQblbw8=\n"
    "trusted comment: legacy seed\n"
    "Lr6fesduuAKm+wMwSLMs1JbQ/GXIYD4nNnxBMXHVveYDzUzJ8478vERzFjyHBOWjRDl0m7nZxS4Mfh30AEaSCA==",
};

void check(bool holds) {
  if (!holds) std::abort();
}

std::span<const unsigned char> data() {
  return {reinterpret_cast<const unsigned char*>(kData.data()), kData.size()};
}

// The text of an accepted signature: one of the genuine ones below its first line, final newline optional.
void check_genuine(std::string_view text) {
  const std::size_t first = text.find('\n');
  check(first != std::string_view::npos);
  std::string_view rest = text.substr(first + 1);
  if (rest.ends_with('\n')) rest.remove_suffix(1);
  bool found = false;
  for (std::string_view genuine : kGenuine) found = found || rest == genuine;
  check(found);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);

  // As a signature file's text.
  if (verify_minisign(data(), base64_encode(input), kPublicKey)) check_genuine(input);

  // As the base64 string itself: the strict decoder makes one text per accepted string.
  if (verify_minisign(data(), input, kPublicKey)) {
    const auto decoded = base64_decode(input);
    check(decoded.has_value());
    check_genuine(std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()));
  }

  // As the public key, against a genuine signature.
  const std::string signature = base64_encode("untrusted comment: seed\n" + std::string(kGenuine[0]) + "\n");
  if (verify_minisign(data(), signature, input)) {
    const auto decoded = base64_decode(input, Padding::Optional);
    check(decoded.has_value());
    const std::string text(decoded->begin(), decoded->end());
    check(text.find(kKeyLine) != std::string::npos);
  }
  return 0;
}

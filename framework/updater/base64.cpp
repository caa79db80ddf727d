#include "framework/updater/base64.hpp"

#include <algorithm>

#include <sodium.h>

namespace mekado::fw::updater {

std::string base64_encode(std::span<const unsigned char> bytes) {
  const std::size_t length = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string text(length, '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(length - 1);  // the encoder counts its terminating NUL
  return text;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

Result<std::vector<unsigned char>> base64_decode(std::string_view text, Padding padding) {
  // libsodium 1.0.18 maps some bytes above 0x7f to alphabet values instead of refusing them, which would
  // give one decoded text many spellings; only the alphabet and the pad get through to it.
  const auto in_alphabet = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
  };
  if (!std::all_of(text.begin(), text.end(), in_alphabet)) return fail("not valid base64");
  int variant = sodium_base64_VARIANT_ORIGINAL;
  if (padding == Padding::Optional && text.find('=') == std::string_view::npos && text.size() % 4 != 0)
    variant = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // Without an end pointer the decoder refuses any text it cannot consume whole, and it checks both the
  // padding and the unused low bits of the last character.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        variant) != 0)
    return fail("not valid base64");
  bytes.resize(length);
  return bytes;
}

}  // namespace mekado::fw::updater

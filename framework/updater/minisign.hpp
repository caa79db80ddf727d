#pragma once
// minisign signatures (Ed25519; "Ed" over the data, "ED" over its BLAKE2b-512 hash).
#include <span>
#include <string_view>

#include "framework/result.hpp"

namespace mekado::fw::updater {

// `signature` is the base64 of a whole .minisig file's text, `public_key` the base64 of a whole .pub
// file's text. Checks the key id, the signature over the data and the global signature over the
// signature and its trusted comment.
Status verify_minisign(std::span<const unsigned char> data, std::string_view signature,
                       std::string_view public_key);

}  // namespace mekado::fw::updater

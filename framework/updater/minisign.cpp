/*
 * Checks that a block of bytes was signed with a given minisign key. verify_minisign
 * base64-decodes the configured .pub and .minisig file texts, parses them line by line into a
 * PublicKey and a Signature, and requires both to carry the same 8-byte key id. It then checks the
 * Ed25519 signature over the data, or over its BLAKE2b-512 hash for "ED", and finally the global
 * signature over the signature bytes followed by the trusted comment. libsodium is initialised
 * once per process through ensure_sodium before any of this.
 */
#include "framework/updater/minisign.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <sodium.h>

#include "framework/updater/base64.hpp"

namespace mekado::fw::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kLegacyAlgorithm = "Ed";     // signature over the data itself
constexpr std::string_view kPrehashedAlgorithm = "ED";  // signature over the data's BLAKE2b-512
// In both the key line and the signature line the id follows the 2-byte algorithm tag.
constexpr std::size_t kKeyIdBytes = 8;

using KeyId = std::array<unsigned char, kKeyIdBytes>;

// Filled from a decoded key line of 2 + 8 + 32 bytes: algorithm tag, key id, Ed25519 public key.
struct PublicKey {
  KeyId id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// Filled from a decoded signature line of 2 + 8 + 64 bytes, plus the trusted comment without its
// prefix and the 64-byte global signature line.
struct Signature {
  bool prehashed = false;
  KeyId id{};
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

// call_once runs sodium_init once even across threads and keeps its result, so a failed
// initialisation is reported on every later call and not retried; only a negative result counts as
// failure.
Status ensure_sodium() {
  static std::once_flag once;
  static int status = -1;
  std::call_once(once, [] { status = sodium_init(); });
  if (status < 0) return fail("libsodium could not be initialised");
  return {};
}

// The line up to the next '\n', which is consumed; nullopt when there is none.
std::optional<std::string_view> take_line(std::string_view& text) {
  // A line without a terminating '\n' yields nullopt, which is why the final line of each file is
  // read with last_line.
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return line;
}

// The last line: the rest of the text, with at most one final '\n'.
std::optional<std::string_view> last_line(std::string_view text) {
  // "abc\n" and "abc" both give "abc", "abc\ndef" gives nullopt; an empty remainder gives an empty
  // line, which decode_line then refuses.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (text.find('\n') != std::string_view::npos) return std::nullopt;
  return text;
}

// minisign shows a key id as the hexadecimal of its bytes read as a little-endian number.
std::string key_id_text(const KeyId& id) {
  // Bytes are written from the last to the first, two uppercase hex digits each, so the id bytes
  // 01 02 03 04 05 06 07 08 print as "0807060504030201".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    text += kHex[*it >> 4];
    text += kHex[*it & 0xf];
  }
  return text;
}

// The configured text is the base64 of the whole file; the caller chooses the padding rule,
// Optional for the key and Required for the signature.
Result<std::string> decode_file_text(std::string_view base64, Padding padding, const char* what) {
  auto bytes = base64_decode(base64, padding);
  if (!bytes) return fail(std::string(what) + " is not valid base64 text");
  return std::string(bytes->begin(), bytes->end());
}

Result<std::vector<unsigned char>> decode_line(std::string_view line, std::size_t size, const char* what) {
  auto bytes = base64_decode(line);
  if (!bytes) return fail(std::string(what) + " is not valid base64");
  // The exact size check refuses a line that decodes to too few or too many bytes.
  if (bytes->size() != size)
    return fail(std::string(what) + " holds " + std::to_string(bytes->size()) + " bytes instead of " +
                std::to_string(size));
  return bytes;
}

// Expects an untrusted comment line and then exactly one more line; only the tag "Ed" is accepted
// here, whether signatures use "Ed" or "ED" is decided by the signature alone.
Result<PublicKey> parse_public_key(std::string_view text) {
  const auto comment = take_line(text);
  if (!comment || !comment->starts_with(kUntrustedPrefix))
    return fail("the public key does not start with an untrusted comment line");
  const auto line = last_line(text);
  if (!line) return fail("the public key has more than one line after its comment");
  auto bytes = decode_line(*line, 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES, "the public key's line");
  if (!bytes) return fail(bytes.error());
  // The size check in decode_line guarantees the two compared bytes exist.
  if (!std::equal(kLegacyAlgorithm.begin(), kLegacyAlgorithm.end(), bytes->begin()))
    return fail("the public key is not an Ed25519 key");
  PublicKey key;
  std::copy_n(bytes->begin() + 2, kKeyIdBytes, key.id.begin());
  std::copy_n(bytes->begin() + 2 + kKeyIdBytes, key.key.size(), key.key.begin());
  return key;
}

// Four lines in order: untrusted comment, signature line, trusted comment, global signature line;
// the last may lack its final '\n' and nothing may follow it.
Result<Signature> parse_signature(std::string_view text) {
  const auto comment = take_line(text);
  if (!comment || !comment->starts_with(kUntrustedPrefix))
    return fail("the signature does not start with an untrusted comment line");
  const auto signature_line = take_line(text);
  if (!signature_line) return fail("the signature ends after its untrusted comment");
  auto bytes = decode_line(*signature_line, 2 + kKeyIdBytes + crypto_sign_BYTES, "the signature line");
  if (!bytes) return fail(bytes.error());

  Signature signature;
  // The first two decoded bytes are read as text: "ED" sets prehashed, "Ed" leaves it false,
  // anything else is refused.
  const std::string_view algorithm(reinterpret_cast<const char*>(bytes->data()), 2);
  if (algorithm == kPrehashedAlgorithm) {
    signature.prehashed = true;
  } else if (algorithm != kLegacyAlgorithm) {
    return fail("the signature's algorithm is neither \"ED\" nor \"Ed\"");
  }
  std::copy_n(bytes->begin() + 2, kKeyIdBytes, signature.id.begin());
  std::copy_n(bytes->begin() + 2 + kKeyIdBytes, signature.signature.size(), signature.signature.begin());

  const auto trusted = take_line(text);
  if (!trusted || !trusted->starts_with(kTrustedPrefix))
    return fail("the signature has no trusted comment line after the signature line");
  // The prefix is dropped; the global message built in verify_minisign uses only the text after
  // it.
  signature.trusted_comment = std::string(trusted->substr(kTrustedPrefix.size()));

  const auto global_line = last_line(text);
  if (!global_line) return fail("the signature has text after its global signature line");
  auto global = decode_line(*global_line, crypto_sign_BYTES, "the global signature line");
  if (!global) return fail(global.error());
  std::copy(global->begin(), global->end(), signature.global_signature.begin());
  return signature;
}

// The data is hashed where it lies: a release archive may be hundreds of megabytes.
std::array<unsigned char, crypto_generichash_BYTES_MAX> blake2b_512(std::span<const unsigned char> data) {
  // Feeds the span in 1 MiB pieces into one unkeyed state: 2.5 MiB gives updates of 1, 1 and 0.5
  // MiB, and an empty span gives none, yielding the hash of empty input.
  static_assert(crypto_generichash_BYTES_MAX == 64);
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  for (std::size_t at = 0; at < data.size(); at += kPiece)
    crypto_generichash_update(&state, data.data() + at, std::min(kPiece, data.size() - at));
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

}  // namespace

// Both texts are parsed before any signature check, so malformed input fails with a parse message;
// a key id mismatch names both ids in minisign's display form.
Status verify_minisign(std::span<const unsigned char> data, std::string_view signature,
                       std::string_view public_key) {
  if (auto ready = ensure_sodium(); !ready) return ready;

  // The configured key is the .pub file's text as it is, pad included; it is also accepted without the
  // final "=", which is easily lost when the key is copied into a configuration.
  const auto key_text = decode_file_text(public_key, Padding::Optional, "the public key");
  if (!key_text) return fail(key_text.error());
  const auto key = parse_public_key(*key_text);
  if (!key) return fail(key.error());

  const auto signature_text = decode_file_text(signature, Padding::Required, "the signature");
  if (!signature_text) return fail(signature_text.error());
  const auto parsed = parse_signature(*signature_text);
  if (!parsed) return fail(parsed.error());

  if (parsed->id != key->id)
    return fail("the signature was made with the key " + key_id_text(parsed->id) + ", not with the key " +
                key_id_text(key->id));

  // For empty data a pointer to this byte replaces data.data(), which may be null for an empty
  // span; with length 0 nothing is read from it.
  static constexpr unsigned char kNothing = 0;
  int verified = -1;
  if (parsed->prehashed) {
    // For "ED" the 64-byte hash is what was signed, so it is verified in place of the data.
    const auto hash = blake2b_512(data);
    verified =
        crypto_sign_verify_detached(parsed->signature.data(), hash.data(), hash.size(), key->key.data());
  } else {
    verified = crypto_sign_verify_detached(parsed->signature.data(), data.empty() ? &kNothing : data.data(),
                                           data.size(), key->key.data());
  }
  if (verified != 0) return fail("the signature does not match the data");

  // The trusted comment is bound to this signature: a valid signature with a changed comment is refused.
  std::string global_message(parsed->signature.begin(), parsed->signature.end());
  global_message += parsed->trusted_comment;
  if (crypto_sign_verify_detached(parsed->global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()),
                                  global_message.size(), key->key.data()) != 0)
    return fail("the trusted comment's signature does not match: the comment or its signature was changed");
  return {};
}

}  // namespace mekado::fw::updater

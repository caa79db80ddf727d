/*
 * Tests verify_minisign against keys and signatures made by the minisign command-line tool.
 * SetUpTestSuite creates a data file and two key pairs, then signs the data with key A in both the
 * prehashed and the legacy format and with key B in the prehashed format. It keeps every file text
 * in one Material that all rows of the suite read. Each VerifyCase builds its Inputs from that
 * Material, often by decoding one base64 line, changing some bytes and encoding it again. The test
 * then base64-encodes the signature and key texts, or applies the row's own encoder, and expects
 * either acceptance or an error containing the row's fragment.
 */
#include "framework/updater/minisign.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/updater/base64.hpp"
#include "tests/updater/tool_run.hpp"

namespace mekado::fw::updater {
namespace {

using testing::read_file;
using testing::run_tool;
using testing::TempDir;

// What one verification is given: the data, a .minisig file's text and a .pub file's text, before the
// base64 that carries them in a manifest and a configuration.
struct Inputs {
  // Passed to the verifier as raw bytes; only the two texts are base64-encoded.
  std::string data;
  std::string signature_text;
  std::string key_text;
};

// Keys and signatures made once per run with the real minisign tool.
struct Material {
  std::string data;
  std::string key_a;        // .pub text of key A
  std::string key_b;        // .pub text of another key
  std::string prehashed_a;  // "ED" signature of the data by A, with the trusted comment "mekado test"
  std::string legacy_a;     // "Ed" signature of the data by A
  std::string prehashed_b;  // "ED" signature of the data by B
};

// Splits only on '\n' and keeps the piece after the last one, so splitting then joining gives back
// the same text: "a\nb\n" becomes {"a", "b", ""} and then "a\nb\n" again.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));  // "" after a final newline
  return lines;
}

// Puts '\n' between pieces but never after the last one. A final newline survives only as an empty
// last piece.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : "\n") + lines[i];
  return text;
}

// Decodes line `index` of a file text, lets `change` edit its bytes, and encodes it back.
std::string edit_line(const std::string& text, std::size_t index,
                      const std::function<void(std::vector<unsigned char>&)>& change) {
  // lines.at() throws when the text has fewer lines than `index`.
  std::vector<std::string> lines = split_lines(text);
  auto bytes = base64_decode(lines.at(index));
  // Callers only edit lines the tool wrote as base64, so a line that does not decode stops the
  // whole run instead of producing a malformed input.
  if (!bytes) std::abort();
  change(*bytes);
  // Encoding again keeps the line valid base64, so the verifier sees the changed bytes rather than
  // a decoding error.
  lines[index] = base64_encode(*bytes);
  return join_lines(lines);
}

// Only the chosen line changes. Its neighbours and any final newline are kept, because split_lines
// and join_lines round-trip.
std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
  std::vector<std::string> lines = split_lines(text);
  lines.at(index) = line;
  return join_lines(lines);
}

// Toggles the lowest bit of one byte, a change of one bit. at() throws if the line is too short.
auto flip(std::size_t at) {
  return [at](std::vector<unsigned char>& bytes) { bytes.at(at) ^= 0x01; };
}

// Overwrites the two-byte algorithm tag at the start of a decoded line with the first two
// characters of `name`.
auto set_algorithm(const char* name) {
  return [name](std::vector<unsigned char>& bytes) {
    bytes.at(0) = static_cast<unsigned char>(name[0]);
    bytes.at(1) = static_cast<unsigned char>(name[1]);
  };
}

// Byte offsets in the decoded lines: 2 of algorithm, 8 of key id, then the key or the signature.
constexpr std::size_t kKeyIdAt = 2;
// 2 bytes of algorithm plus 8 of key id gives 10. The "key line cut short" row expects 42 bytes
// for a whole key line, which leaves 32 for the key.
constexpr std::size_t kPayloadAt = 10;

class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder stays alive until TearDownTestSuite, although every row uses only the texts read
    // into Material.
    dir_ = std::make_unique<TempDir>();
    const TempDir& dir = *dir_;
    auto m = std::make_unique<Material>();
    for (int i = 0; i < 3000; ++i)
      m->data += "line " + std::to_string(i * 7919 % 10007) + " of the archive\n";
    testing::write_file(dir / "data", m->data);
    for (const char* name : {"a", "b"}) {
      // -G makes a key pair, and -W leaves the secret key without a password so the tool never
      // waits for input.
      const auto made = run_tool({"minisign", "-G", "-W", "-p", dir / (std::string(name) + ".pub"), "-s",
                                  dir / (std::string(name) + ".key")});
      ASSERT_TRUE(made.succeeded) << made.err;
    }
    // -S signs the file given by -m into the file given by -x, with -t as the trusted comment. -l
    // asks for the legacy "Ed" format instead of the prehashed "ED" one.
    const auto sign = [&](const char* key, const char* out, bool legacy) {
      std::vector<std::string> argv = {"minisign",   "-S", "-s",      dir / key, "-m",
                                       dir / "data", "-x", dir / out, "-t",      "mekado test"};
      if (legacy) argv.push_back("-l");
      const auto signed_ = run_tool(argv);
      ASSERT_TRUE(signed_.succeeded) << signed_.err;
    };
    sign("a.key", "a.minisig", false);
    sign("a.key", "a-legacy.minisig", true);
    sign("b.key", "b.minisig", false);
    m->key_a = read_file(dir / "a.pub");
    m->key_b = read_file(dir / "b.pub");
    m->prehashed_a = read_file(dir / "a.minisig");
    m->legacy_a = read_file(dir / "a-legacy.minisig");
    m->prehashed_b = read_file(dir / "b.minisig");
    // material_ is set only after every file has been made and read, so it never holds part of the
    // material.
    material_ = std::move(m);
  }
  // Drops the texts first, then the temporary folder.
  static void TearDownTestSuite() {
    material_.reset();
    dir_.reset();
  }

  static const Material& material() { return *material_; }

 private:
  static inline std::unique_ptr<TempDir> dir_;
  static inline std::unique_ptr<Material> material_;
};

TEST_F(Minisign, ToolMakesTheFormatsTheVerifierExpects) {
  const Material& m = material();
  EXPECT_EQ(base64_encode(m.key_a).size(), 152u);
  EXPECT_TRUE(base64_encode(m.key_a).ends_with("="));
  EXPECT_EQ(base64_decode(split_lines(m.prehashed_a)[1])->at(1), 'D');
  EXPECT_EQ(base64_decode(split_lines(m.legacy_a)[1])->at(1), 'd');
  EXPECT_EQ(split_lines(m.prehashed_a)[2], "trusted comment: mekado test");
}

struct VerifyCase {
  const char* label;
  std::function<Inputs(const Material&)> inputs;
  const char* error;  // nullptr: accepted; otherwise a piece of the error text
  // How the texts become the strings the verifier takes; unset: the plain base64 of the text.
  std::function<std::string(const std::string&)> encode_signature;
  std::function<std::string(const std::string&)> encode_key;
};

void PrintTo(const VerifyCase& each, std::ostream* os) { *os << each.label; }

// The inherited SetUpTestSuite and TearDownTestSuite run again for this suite, so it works with
// its own freshly made keys and signatures.
class MinisignVerify : public Minisign, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(MinisignVerify, AcceptsOnlyUntouchedSignaturesOfTheData) {
  const VerifyCase& c = GetParam();
  const Inputs in = c.inputs(material());
  // An unset std::function tests false, so a row without its own encoder gets the plain base64 of
  // the text.
  const auto encode = [](const auto& how, const std::string& text) {
    return how ? how(text) : base64_encode(text);
  };
  const Status verified =
      verify_minisign(std::span(reinterpret_cast<const unsigned char*>(in.data.data()), in.data.size()),
                      encode(c.encode_signature, in.signature_text), encode(c.encode_key, in.key_text));
  if (c.error == nullptr) {
    EXPECT_TRUE(verified.has_value()) << verified.error();
  } else {
    ASSERT_FALSE(verified.has_value()) << "accepted";
    EXPECT_NE(verified.error().find(c.error), std::string::npos) << verified.error();
  }
}

// The two untouched pairings, both signed by key A and checked with A's key.
Inputs prehashed(const Material& m) { return {m.data, m.prehashed_a, m.key_a}; }
Inputs legacy(const Material& m) { return {m.data, m.legacy_a, m.key_a}; }

// Removes every trailing '='. The verifier still accepts the key written this way.
std::string without_pad(const std::string& text) {
  std::string b64 = base64_encode(text);
  while (b64.ends_with("=")) b64.pop_back();
  return b64;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MinisignVerify,
    ::testing::Values(
        VerifyCase{"prehashed ED", prehashed, nullptr}, VerifyCase{"legacy Ed", legacy, nullptr},
        VerifyCase{"key without the final pad", prehashed, nullptr, {}, without_pad},
        VerifyCase{"signature file without its final newline",
                   [](const Material& m) {
                     // The tool's file ends in a newline. Dropping it must still be accepted.
                     std::string text = m.prehashed_a;
                     if (text.ends_with("\n")) text.pop_back();
                     return Inputs{m.data, text, m.key_a};
                   },
                   nullptr},
        VerifyCase{"file changed",
                   [](const Material& m) {
                     Inputs in = prehashed(m);
                     // Flips one bit of the middle byte of the data. The prehashed signature must
                     // catch it.
                     in.data[in.data.size() / 2] ^= 0x20;
                     return in;
                   },
                   "does not match the data"},
        VerifyCase{"legacy file changed",
                   [](const Material& m) {
                     Inputs in = legacy(m);
                     // Drops the data's last byte, a newline. The legacy signature, made over the
                     // data itself, must catch it.
                     in.data.pop_back();
                     return in;
                   },
                   "does not match the data"},
        VerifyCase{
            "trusted comment changed",
            [](const Material& m) {
              // Changing only the case of one letter of the trusted comment must break the global
              // signature, which covers that comment.
              return Inputs{m.data, replace_line(m.prehashed_a, 2, "trusted comment: mekado Test"), m.key_a};
            },
            "trusted comment's signature does not match"},
        VerifyCase{"global signature changed",
                   [](const Material& m) {
                     return Inputs{m.data, edit_line(m.prehashed_a, 3, flip(17)), m.key_a};
                   },
                   "trusted comment's signature does not match"},
        VerifyCase{"signature bytes changed",
                   [](const Material& m) {
                     // kPayloadAt + 5 flips byte 15, five bytes into the signature proper, past
                     // the tag and the key id.
                     return Inputs{m.data, edit_line(m.prehashed_a, 1, flip(kPayloadAt + 5)), m.key_a};
                   },
                   "does not match the data"},
        VerifyCase{"another key",
                   [](const Material& m) {
                     // B's valid signature checked with A's key is refused because of the key id
                     // it carries.
                     return Inputs{m.data, m.prehashed_b, m.key_a};
                   },
                   "the signature was made with the key"},
        VerifyCase{"key id changed in the signature",
                   [](const Material& m) {
                     // Changing one bit of the signature's key id gives the same error as a
                     // signature made by another key.
                     return Inputs{m.data, edit_line(m.prehashed_a, 1, flip(kKeyIdAt)), m.key_a};
                   },
                   "the signature was made with the key"},
        // The same id in front of another key's bytes: the id alone must not vouch for anything.
        VerifyCase{"key id of A with the key of B",
                   [](const Material& m) {
                     // Copies A's 8-byte key id into B's key line, so the ids agree but the key
                     // bytes are B's. The check must then fail on the signature itself.
                     const auto a = base64_decode(split_lines(m.key_a)[1]);
                     const std::string key = edit_line(m.key_b, 1, [&](std::vector<unsigned char>& bytes) {
                       std::copy_n(a->begin() + kKeyIdAt, 8, bytes.begin() + kKeyIdAt);
                     });
                     return Inputs{m.data, m.prehashed_a, key};
                   },
                   "does not match the data"},
        VerifyCase{"ED turned into Ed",
                   [](const Material& m) {
                     // Swapping the tag in either direction must end in a mismatch rather than
                     // acceptance under the other format.
                     return Inputs{m.data, edit_line(m.prehashed_a, 1, set_algorithm("Ed")), m.key_a};
                   },
                   "does not match the data"},
        VerifyCase{"Ed turned into ED",
                   [](const Material& m) {
                     return Inputs{m.data, edit_line(m.legacy_a, 1, set_algorithm("ED")), m.key_a};
                   },
                   "does not match the data"},
        VerifyCase{"unknown algorithm",
                   [](const Material& m) {
                     // "EX" is neither tag, and the error says so.
                     return Inputs{m.data, edit_line(m.prehashed_a, 1, set_algorithm("EX")), m.key_a};
                   },
                   "neither \"ED\" nor \"Ed\""},
        VerifyCase{"key of another algorithm",
                   [](const Material& m) {
                     // The key line's own tag is checked too.
                     return Inputs{m.data, m.prehashed_a, edit_line(m.key_a, 1, set_algorithm("EX"))};
                   },
                   "not an Ed25519 key"},
        VerifyCase{"truncated signature text",
                   [](const Material& m) {
                     // Cut halfway through the text; only a fragment naming the signature is
                     // pinned.
                     return Inputs{m.data, m.prehashed_a.substr(0, m.prehashed_a.size() / 2), m.key_a};
                   },
                   "the signature"},
        VerifyCase{"no global signature",
                   [](const Material& m) {
                     const auto lines = split_lines(m.prehashed_a);
                     // Keeps the first three lines and leaves the global signature line empty, so
                     // it decodes to 0 bytes.
                     return Inputs{m.data, join_lines({lines[0], lines[1], lines[2], ""}), m.key_a};
                   },
                   "the global signature line holds 0 bytes"},
        VerifyCase{"text after the global signature",
                   [](const Material& m) {
                     // The text already ends in a newline, so one more leaves an empty extra line
                     // after the global signature.
                     return Inputs{m.data, m.prehashed_a + "\n", m.key_a};
                   },
                   "text after its global signature"},
        VerifyCase{"no untrusted comment",
                   [](const Material& m) {
                     // Drops everything up to and including the first newline, so the text opens
                     // with the signature line.
                     return Inputs{m.data, m.prehashed_a.substr(m.prehashed_a.find('\n') + 1), m.key_a};
                   },
                   "does not start with an untrusted comment"},
        VerifyCase{"empty signature",
                   [](const Material& m) {
                     // An empty text fails at the same first check as a missing comment line.
                     return Inputs{m.data, "", m.key_a};
                   },
                   "does not start with an untrusted comment"},
        VerifyCase{"signature not base64", prehashed, "the signature is not valid base64",
                   [](const std::string&) { return std::string("not base64!"); }},
        VerifyCase{"signature with an extra pad", prehashed, "the signature is not valid base64",
                   [](const std::string& text) { return base64_encode(text) + "="; }},
        VerifyCase{"signature with a line break in its base64", prehashed,
                   "the signature is not valid base64",
                   [](const std::string& text) { return base64_encode(text) + "\n"; }},
        VerifyCase{"key with an extra pad",
                   prehashed,
                   "the public key is not valid base64",
                   {},
                   [](const std::string& text) { return base64_encode(text) + "="; }},
        VerifyCase{"key with a trailing newline",
                   prehashed,
                   "the public key is not valid base64",
                   {},
                   [](const std::string& text) { return base64_encode(text) + "\n"; }},
        VerifyCase{"key line alone, without its comment",
                   prehashed,
                   "does not start with an untrusted comment",
                   {},
                   [](const std::string& text) { return base64_encode(split_lines(text)[1]); }},
        VerifyCase{"key line cut short",
                   [](const Material& m) {
                     const auto lines = split_lines(m.key_a);
                     // 52 base64 characters decode to 52 / 4 * 3 = 39 bytes. The full line, 56
                     // characters, decodes to 42.
                     return Inputs{m.data, m.prehashed_a, lines[0] + "\n" + lines[1].substr(0, 52) + "\n"};
                   },
                   "the public key's line holds 39 bytes instead of 42"}));

}  // namespace
}  // namespace mekado::fw::updater

#include "sidecar/sidecar_event.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace mekado::sidecar {
namespace {

using nlohmann::json;

// In the order of the array form.
enum class Field : std::uint8_t { event, url, open, code, log, detail, data_dir, other };
constexpr std::array<std::string_view, 7> field_names{"event", "url",    "open",    "code",
                                                      "log",   "detail", "data_dir"};
constexpr std::size_t max_elements = field_names.size();
// Copying, comparing and printing a JSON value recurse once per level, and the code value is printed
// on the supervisor thread (an exit reason), so its nesting is bounded. Ignored members are only counted
// through and may nest as deep as the line is long.
constexpr std::size_t max_code_depth = 256;

Field field_named(std::string_view name) {
  for (std::size_t i = 0; i < field_names.size(); ++i) {
    if (field_names[i] == name) return static_cast<Field>(i);
  }
  return Field::other;
}

// nlohmann's texts begin with "[json.exception.parse_error.101] "; the rest reads well on its own.
std::string without_exception_tag(std::string_view text) {
  if (text.starts_with("[json.exception.")) {
    if (const auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

// Fills a SidecarEvent straight from the parser's events. A document model would hide a member given
// twice (the last one wins there), and ignored members would be built only to be thrown away. nlohmann's
// SAX parser keeps its nesting on the heap, and nothing here recurses either, so deep nesting costs memory
// but no stack.
class EventReader {
 public:
  explicit EventReader(SidecarEvent& event) : event_(event) {}

  bool null() {
    return scalar([] { return json(nullptr); }, /*is_null=*/true);
  }
  bool boolean(bool value) {
    return scalar([value] { return json(value); });
  }
  bool number_integer(json::number_integer_t value) {
    return scalar([value] { return json(value); });
  }
  bool number_unsigned(json::number_unsigned_t value) {
    return scalar([value] { return json(value); });
  }
  bool number_float(json::number_float_t value, const json::string_t& /*text*/) {
    return scalar([value] { return json(value); });
  }
  bool binary(json::binary_t& /*value*/) { return fail("binary values are not JSON"); }

  bool string(json::string_t& value) { return text(std::move(value)); }

  // A string value; the fast path for flat objects hands over views of the line itself.
  template <class Text>
  bool text(Text&& value) {
    if (depth_ != 1) return scalar([&value] { return json(std::string(std::forward<Text>(value))); });
    const auto field = take_field();
    if (!field) return false;
    switch (*field) {
      case Field::other:
        return true;
      case Field::code:
        event_.code = json(std::string(std::forward<Text>(value)));
        return true;
      case Field::event:
        event_.event = std::forward<Text>(value);
        has_event_ = true;
        return true;
      default:
        text_field(*field) = std::forward<Text>(value);
        return true;
    }
  }

  bool start_object(std::size_t /*size*/) { return open(json::value_t::object); }
  bool start_array(std::size_t /*size*/) { return open(json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& name) {
    if (depth_ >= 2) {
      // Names inside a member's value are that value's business; only the code value is kept.
      if (!capture_.empty()) nested_key_ = std::move(name);
      return true;
    }
    return member_name(name);
  }

  // The name of a top-level member.
  bool member_name(std::string_view name) {
    current_ = field_named(name);
    if (current_ != Field::other) {
      const auto bit = static_cast<std::uint8_t>(1U << static_cast<unsigned>(current_));
      if (seen_ & bit) return fail("member " + json(name).dump() + " given twice");
      seen_ |= bit;
    } else if (!other_names_.emplace(name).second) {
      // An ignored name given twice still makes the object ambiguous to other readers.
      return fail("member " + json(name).dump() + " given twice");
    }
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& error) {
    return fail(without_exception_tag(error.what()));
  }

  const std::string& error() const { return error_; }

 private:
  bool fail(std::string text) {
    error_ = std::move(text);
    return false;
  }

  // The field that the value at the top level's depth belongs to, counting array elements as they come.
  std::optional<Field> take_field() {
    if (!in_array_) return current_;
    if (elements_ == max_elements) {
      fail("an array holds at most " + std::to_string(max_elements) + " fields");
      return std::nullopt;
    }
    return static_cast<Field>(elements_++);
  }

  std::optional<std::string>& text_field(Field field) {
    switch (field) {
      case Field::url:
        return event_.url;
      case Field::open:
        return event_.open;
      case Field::log:
        return event_.log;
      case Field::detail:
        return event_.detail;
      default:
        return event_.data_dir;
    }
  }

  bool wrong_type(Field field) {
    const auto name = field_names[static_cast<std::size_t>(field)];
    const std::string what = field == Field::event ? "a string" : "a string or null";
    if (in_array_) {
      return fail("array element " + std::to_string(elements_) + " (\"" + std::string(name) + "\") must be " +
                  what);
    }
    return fail("member \"" + std::string(name) + "\" must be " + what);
  }

  template <class Make>
  bool scalar(Make make, bool is_null = false) {
    if (depth_ == 0) return fail("a message is an object or an array");
    if (depth_ >= 2) {
      if (!capture_.empty()) place(make());
      return true;
    }
    const auto field = take_field();
    if (!field) return false;
    if (*field == Field::other) return true;
    if (*field == Field::code) {
      if (!is_null) event_.code = make();  // null means absent
      return true;
    }
    if (is_null && *field != Field::event) return true;
    return wrong_type(*field);
  }

  bool open(json::value_t kind) {
    if (depth_ == 0) {
      in_array_ = kind == json::value_t::array;
      depth_ = 1;
      return true;
    }
    if (depth_ == 1) {
      const auto field = take_field();
      if (!field) return false;
      if (*field == Field::code) {
        event_.code = json(kind);
        capture_.push_back(&*event_.code);
      } else if (*field != Field::other) {
        return wrong_type(*field);
      }
    } else if (!capture_.empty()) {
      if (capture_.size() == max_code_depth) {
        return fail("member \"code\" nests deeper than " + std::to_string(max_code_depth) + " levels");
      }
      capture_.push_back(&place(json(kind)));
    }
    ++depth_;
    return true;
  }

  bool close() {
    if (depth_ == 1) {
      depth_ = 0;
      if (has_event_) return true;
      if (in_array_) return fail("an array message holds at least the event");
      return fail("missing member \"event\"");
    }
    // Pointers into the code value stay valid: a container only grows while it is the innermost open one.
    if (!capture_.empty()) capture_.pop_back();
    --depth_;
    return true;
  }

  json& place(json value) {
    json& parent = *capture_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return parent.back();
    }
    json& slot = parent[nested_key_];
    slot = std::move(value);
    return slot;
  }

  SidecarEvent& event_;  // the caller's, so that a message is built in place and never moved
  std::string error_;
  std::size_t depth_ = 0;
  bool in_array_ = false;
  bool has_event_ = false;
  std::size_t elements_ = 0;
  Field current_ = Field::other;
  std::uint8_t seen_ = 0;
  std::unordered_set<std::string> other_names_;
  std::vector<json*> capture_;  // the open containers of the code value, innermost last
  std::string nested_key_;
};

// Nearly every line an engine writes is a flat object of plain strings. nlohmann's lexer spends about a
// microsecond on such a line, which would make the supervisor lag far behind a chatty engine, so this
// reads exactly that shape at memory speed: members whose names and values are strings without escapes,
// control characters or non-ASCII bytes, or null. The same reader applies the member rules. It only ever
// accepts: anything else, errors included, goes to the JSON reader, which then words the error.
// How many of the first bytes are plain string content (no quote, backslash, control character or
// non-ASCII byte), looked at eight at a time; it may stop early, never late.
std::size_t plain_run(const char* text, std::size_t size) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  std::size_t done = 0;
  for (; size - done >= 8; done += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + done, sizeof word);
    const std::uint64_t quote = word ^ (ones * '"');
    const std::uint64_t backslash = word ^ (ones * '\\');
    const std::uint64_t special =
        ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((word - ones * 0x20) & ~word) | word;
    if (special & highs) break;
  }
  return done;
}

bool read_flat_object(std::string_view line, SidecarEvent& event) {
  const char* at = line.data();
  const char* const end = at + line.size();
  const auto skip_space = [&] {
    while (at < end && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
  };
  const auto take = [&](char expected) {
    if (at == end || *at != expected) return false;
    ++at;
    return true;
  };
  const auto plain_string = [&](std::string_view& out) {
    if (!take('"')) return false;
    const char* const start = at;
    at += plain_run(at, static_cast<std::size_t>(end - at));
    for (; at < end; ++at) {
      const auto byte = static_cast<unsigned char>(*at);
      if (byte == '"') break;
      if (byte == '\\' || byte < 0x20 || byte >= 0x80) return false;
    }
    if (at == end) return false;
    out = std::string_view(start, static_cast<std::size_t>(at - start));
    ++at;
    return true;
  };

  EventReader reader(event);
  std::string_view text;
  skip_space();
  if (!take('{') || !reader.start_object(0)) return false;
  do {
    skip_space();
    if (!plain_string(text) || !reader.member_name(text)) return false;
    skip_space();
    if (!take(':')) return false;
    skip_space();
    if (at < end && *at == '"') {
      if (!plain_string(text) || !reader.text(text)) return false;
    } else if (line.substr(static_cast<std::size_t>(at - line.data())).starts_with("null")) {
      at += 4;
      if (!reader.null()) return false;
    } else {
      return false;
    }
    skip_space();
  } while (take(','));
  if (!take('}') || !reader.end_object()) return false;
  skip_space();
  if (at != end) return false;
  return true;
}

}  // namespace

namespace detail {

fw::Result<SidecarEvent> parse_with_json_reader(std::string_view line) {
  // nlohmann skips a leading byte order mark; here it is text before the value like any other.
  if (line.starts_with("\xEF\xBB\xBF")) return fw::fail("a message cannot begin with a byte order mark");
  try {
    fw::Result<SidecarEvent> parsed;
    EventReader reader(*parsed);
    if (!json::sax_parse(line.begin(), line.end(), &reader)) {
      return fw::fail(reader.error().empty() ? std::string("malformed message") : reader.error());
    }
    return parsed;
  } catch (const std::exception& error) {
    return fw::fail(without_exception_tag(error.what()));
  } catch (...) {
    return fw::fail("malformed message");
  }
}

}  // namespace detail

fw::Result<SidecarEvent> parse_sidecar_event(std::string_view line) {
  // One result object for the common case, filled in place and returned without a copy.
  fw::Result<SidecarEvent> parsed;
  bool flat = false;
  try {
    flat = read_flat_object(line, *parsed);
  } catch (...) {
    // Out of memory; the general path says so.
  }
  if (!flat) parsed = detail::parse_with_json_reader(line);
  return parsed;
}

}  // namespace mekado::sidecar

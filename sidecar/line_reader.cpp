#include "sidecar/line_reader.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <unistd.h>

namespace mekado::sidecar {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// One pass over a whole buffer fill is much cheaper than a check per line, and engines write ASCII.
bool is_ascii(const char* text, std::size_t size) {
  std::uint64_t any = 0;
  std::size_t i = 0;
  for (; size - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, sizeof word);
    any |= word;
  }
  for (; i < size; ++i) any |= static_cast<unsigned char>(text[i]);
  return (any & 0x8080808080808080ULL) == 0;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut-off sequences. The engine
// writes almost only ASCII, so eight bytes at a time are looked at before any decoding.
bool is_valid_utf8(const char* text, std::size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < size) {
    if (size - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      ++i;
    } else if (lead < 0xC2) {  // a stray continuation byte, or an overlong two-byte form
      return false;
    } else if (lead < 0xE0) {
      if (size - i < 2 || !is_continuation(p[i + 1])) return false;
      i += 2;
    } else if (lead < 0xF0) {
      if (size - i < 3) return false;
      const unsigned char second = p[i + 1];
      if (lead == 0xE0 && second < 0xA0) return false;  // overlong
      if (lead == 0xED && second > 0x9F) return false;  // U+D800..U+DFFF
      if (!is_continuation(second) || !is_continuation(p[i + 2])) return false;
      i += 3;
    } else if (lead < 0xF5) {
      if (size - i < 4) return false;
      const unsigned char second = p[i + 1];
      if (lead == 0xF0 && second < 0x90) return false;  // overlong
      if (lead == 0xF4 && second > 0x8F) return false;  // above U+10FFFF
      if (!is_continuation(second) || !is_continuation(p[i + 2]) || !is_continuation(p[i + 3])) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

// The byte length of the Unicode white-space character that `text` begins with, or 0. Zero width space
// (U+200B) and the byte order mark (U+FEFF) are not white space.
std::size_t space_at_front(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 == 0x20 || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (text.size() < 2) return 0;
  const auto b1 = static_cast<unsigned char>(text[1]);
  if (b0 == 0xC2) return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  if (text.size() < 3) return 0;
  const auto b2 = static_cast<unsigned char>(text[2]);
  if (b0 == 0xE1) return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;  // U+1680
  if (b0 == 0xE3) return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;  // U+3000
  if (b0 != 0xE2) return 0;
  if (b1 == 0x80) {
    const bool space = b2 <= 0x8A                   // U+2000..U+200A
                       || b2 == 0xA8 || b2 == 0xA9  // U+2028, U+2029
                       || b2 == 0xAF;               // U+202F
    return (b2 >= 0x80 && space) ? 3 : 0;
  }
  if (b1 == 0x81) return b2 == 0x9F ? 3 : 0;  // U+205F
  return 0;
}

// The same at the end: the last character starts at most three continuation bytes before the end.
std::size_t space_at_back(std::string_view text) {
  const std::size_t size = text.size();
  for (std::size_t length = 1; length <= 3 && length <= size; ++length) {
    const auto byte = static_cast<unsigned char>(text[size - length]);
    if (is_continuation(byte)) continue;
    return space_at_front(text.substr(size - length)) == length ? length : 0;
  }
  return 0;
}

}  // namespace

LineReader::LineReader(fw::UniqueFd fd) : fd_(std::move(fd)), buffer_(buffer_size) {}

std::optional<std::string_view> LineReader::next() {
  if (ended_) return std::nullopt;
  // A huge line once is no reason to hold its memory for the rest of the run.
  if (long_line_.capacity() > 4 * buffer_size) long_line_ = std::string();
  long_line_.clear();
  bool spans = false;
  for (;;) {
    if (begin_ < end_) {
      const char* start = buffer_.data() + begin_;
      const std::size_t available = end_ - begin_;
      if (const auto* feed = static_cast<const char*>(std::memchr(start, '\n', available))) {
        std::size_t length = static_cast<std::size_t>(feed - start);
        begin_ += length + 1;
        if (!spans) {
          if (length > 0 && start[length - 1] == '\r') --length;
          if (!ascii_ && !is_valid_utf8(start, length)) break;
          return std::string_view(start, length);
        }
        long_line_.append(start, length);
        if (long_line_.ends_with('\r')) long_line_.pop_back();
        if (!is_valid_utf8(long_line_.data(), long_line_.size())) break;
        return long_line_;
      }
      long_line_.append(start, available);
      spans = true;
      begin_ = end_;
    }
    const ssize_t got = ::read(fd_.get(), buffer_.data(), buffer_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended_ = true;
      // A read error loses the unfinished line; the end of the stream makes it the last line.
      if (got < 0 || long_line_.empty() || !is_valid_utf8(long_line_.data(), long_line_.size()))
        return std::nullopt;
      return long_line_;
    }
    begin_ = 0;
    end_ = static_cast<std::size_t>(got);
    ascii_ = is_ascii(buffer_.data(), end_);
  }
  ended_ = true;
  return std::nullopt;
}

void LineReader::close() {
  ended_ = true;
  std::vector<char>().swap(buffer_);
  std::string().swap(long_line_);
  begin_ = end_ = 0;
  fd_.reset();
}

std::string_view trim_unicode_space(std::string_view line) {
  while (const std::size_t length = space_at_front(line)) line.remove_prefix(length);
  while (const std::size_t length = space_at_back(line)) line.remove_suffix(length);
  return line;
}

}  // namespace mekado::sidecar

#pragma once
// Splits the engine's standard output into lines. The reader owns the descriptor.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/unique_fd.hpp"

namespace mekado::sidecar {

class LineReader {
 public:
  static constexpr std::size_t buffer_size = 8 * 1024;

  explicit LineReader(fw::UniqueFd fd);

  // The next line without its line feed and without one carriage return directly before it; the bytes
  // after the last line feed form a last line. Nothing once the stream has ended, a read failed or a line
  // was not valid UTF-8: each of those ends the reading for good. A line may be of any length.
  // The view is into the reader's own memory and stays valid until the next call of next() or close():
  // a chatty engine's lines are looked at in place, without a copy each.
  std::optional<std::string_view> next();

  // Frees the buffer and closes the descriptor; next() answers nothing afterwards.
  void close();

 private:
  fw::UniqueFd fd_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  bool ascii_ = false;     // the last fill held only ASCII, so its lines need no UTF-8 check
  std::string long_line_;  // a line that outgrew the buffer
  bool ended_ = false;
};

// The line without leading and trailing white space of the Unicode set (the line is valid UTF-8).
std::string_view trim_unicode_space(std::string_view line);

}  // namespace mekado::sidecar

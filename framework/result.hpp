#pragma once
// Errors are values: every fallible operation of the framework answers a Result.
#include <expected>
#include <string>

namespace mekado::fw {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace mekado::fw

/*
 * Loads a JSON file whose top level must be an object, then reads single members of a given type
 * without throwing. Every typed reader goes through member, which checks that the container is an
 * object and finds the key; the reader then checks the value's type and converts it. The where
 * argument only labels failure messages, such as a path followed by an entry id.
 */
#include "config/generator/json_fields.hpp"

#include <fstream>
#include <limits>
#include <sstream>

namespace mekado::config::gen {

namespace {

// Builds the prefix the messages share: where "a.json" and key "local" give a.json: "local".
std::string name_of(std::string_view where, std::string_view key) {
  return std::string(where) + ": \"" + std::string(key) + "\"";
}

}  // namespace

fw::Result<Json> read_json_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fw::fail(path + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  // With exceptions turned off, malformed text yields a discarded value, so a syntax error becomes
  // a failure instead of a throw.
  Json value = Json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fw::fail(path + ": not valid JSON");
  if (!value.is_object()) return fw::fail(path + ": the top level must be an object");
  return value;
}

fw::Result<const Json*> member(const Json& object, std::string_view key, std::string_view where) {
  if (!object.is_object()) return fw::fail(std::string(where) + ": must be an object");
  auto found = object.find(key);
  if (found == object.end()) return fw::fail(name_of(where, key) + " is missing");
  // The pointer refers into object, so it is valid only while that object lives unchanged.
  return &*found;
}

fw::Result<std::string> string_member(const Json& object, std::string_view key, std::string_view where) {
  auto value = member(object, key, where);
  if (!value) return fw::fail(value.error());
  if (!(*value)->is_string()) return fw::fail(name_of(where, key) + " must be a string");
  return (*value)->get<std::string>();
}

fw::Result<bool> bool_member(const Json& object, std::string_view key, std::string_view where) {
  auto value = member(object, key, where);
  if (!value) return fw::fail(value.error());
  if (!(*value)->is_boolean()) return fw::fail(name_of(where, key) + " must be true or false");
  return (*value)->get<bool>();
}

fw::Result<int> int_member(const Json& object, std::string_view key, std::string_view where) {
  auto value = member(object, key, where);
  if (!value) return fw::fail(value.error());
  // Only integers from 0 up to the int maximum pass. 3.0 fails because it is not an integer, and
  // 3000000000 fails before the cast could narrow it.
  if (!(*value)->is_number_integer() || (*value)->get<long long>() < 0 ||
      (*value)->get<long long>() > std::numeric_limits<int>::max())
    return fw::fail(name_of(where, key) + " must be a non-negative whole number");
  return static_cast<int>((*value)->get<long long>());
}

fw::Result<std::vector<std::string>> strings_member(const Json& object, std::string_view key,
                                                    std::string_view where) {
  auto value = member(object, key, where);
  if (!value) return fw::fail(value.error());
  if (!(*value)->is_array()) return fw::fail(name_of(where, key) + " must be an array of strings");
  std::vector<std::string> out;
  for (const auto& item : **value) {
    // One item that is not a string fails the whole member, so no partial list is answered.
    if (!item.is_string()) return fw::fail(name_of(where, key) + " must be an array of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace mekado::config::gen

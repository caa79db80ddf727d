/*
 * Declares the generator's JSON helpers over ordered_json, which keeps object members in file
 * order, so loops over items() see entries as written. Each reader's failure text begins with the
 * caller's where label; member answers a pointer into the object rather than a copy.
 */
#pragma once
// Typed reads of JSON members that answer a readable error instead of throwing.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"

namespace mekado::config::gen {

using Json = nlohmann::ordered_json;

fw::Result<Json> read_json_file(const std::string& path);

fw::Result<const Json*> member(const Json& object, std::string_view key, std::string_view where);
fw::Result<std::string> string_member(const Json& object, std::string_view key, std::string_view where);
fw::Result<bool> bool_member(const Json& object, std::string_view key, std::string_view where);
fw::Result<int> int_member(const Json& object, std::string_view key, std::string_view where);
fw::Result<std::vector<std::string>> strings_member(const Json& object, std::string_view key,
                                                    std::string_view where);

}  // namespace mekado::config::gen

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace db {

// A list entry of a submission record: nothing when it is missing or not a list of strings,
// so that no child rows are written for it.
inline std::optional<std::vector<std::string>> getStringList(const nlohmann::ordered_json& data,
                                                             std::string_view key) {
  if (!data.is_object()) return std::nullopt;
  auto it = data.find(std::string(key));
  if (it == data.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(it->size());
  for (const auto& element : *it) {
    if (!element.is_string()) return std::nullopt;
    out.push_back(element.get<std::string>());
  }
  return out;
}

}  // namespace db

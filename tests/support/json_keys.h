#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

// An object's keys in the order the answer wrote them.
inline std::vector<std::string> Keys(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Keys in byte order, the order the writer uses for map-shaped answers.
inline std::vector<std::string> Sorted(std::vector<std::string> keys) {
  std::sort(keys.begin(), keys.end());
  return keys;
}

inline std::vector<std::string> SortedKeys(const nlohmann::ordered_json& object) { return Sorted(Keys(object)); }

}  // namespace testing_support

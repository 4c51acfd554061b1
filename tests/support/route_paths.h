#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// The route pattern with each ":name" segment replaced by fill(name).
template <typename Fill>
std::string FillPathParams(std::string_view pattern, Fill fill) {
  std::string out;
  size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] != ':') {
      out += pattern[i++];
      continue;
    }
    size_t end = pattern.find('/', i);
    if (end == std::string_view::npos) end = pattern.size();
    out += fill(pattern.substr(i + 1, end - i - 1));
    i = end;
  }
  return out;
}

// A path the pattern matches: "tool" for the resource type, "1" for every id.
inline std::string SamplePath(std::string_view pattern) {
  return FillPathParams(pattern, [](std::string_view name) { return name == "resourceType" ? "tool" : "1"; });
}

}  // namespace testing_support

#include "support/trace_json.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace trace {

namespace {

void Append(std::string& out, const http::Json& value) {
  if (value.is_object()) {
    std::vector<std::string> keys;
    for (const auto& [key, _] : value.items()) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    out += "map[";
    for (size_t i = 0; i < keys.size(); ++i) {
      if (i > 0) out += ' ';
      out += keys[i];
      out += ':';
      Append(out, value.at(keys[i]));
    }
    out += ']';
  } else if (value.is_array()) {
    out += '[';
    for (size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ' ';
      Append(out, value[i]);
    }
    out += ']';
  } else if (value.is_string()) {
    out += value.get<std::string>();
  } else if (value.is_null()) {
    out += "<nil>";
  } else {
    out += value.dump();
  }
}

}  // namespace

std::string Value(const http::Json& value) {
  std::string out;
  Append(out, value);
  return out;
}

}  // namespace trace

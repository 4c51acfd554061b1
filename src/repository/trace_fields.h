#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/datetime.h"

// The parts of the repository's "[DEBUG]" trace lines that need no JSON value.
namespace trace {

// A date-time in its long form with zone: "2024-03-05 14:07:09 +0100 CET" (a fraction only when
// it is not zero).
std::string Time(const DateTime& t);

// A list of texts in the traces' plain form: [a b].
std::string List(const std::vector<std::string>& texts);

// A record in the traces' plain form, map[key:value ...] with keys in byte order, fed one field
// at a time (model::Describe feeds it).
class Fields {
 public:
  void operator()(std::string_view key, std::string_view text) { fields_.emplace_back(key, text); }
  void operator()(std::string_view key, int64_t number) { fields_.emplace_back(key, std::to_string(number)); }
  void operator()(std::string_view key, const std::vector<std::string>& texts) {
    fields_.emplace_back(key, List(texts));
  }

  std::string Text() const;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace trace

#pragma once

#include <cstdint>
#include <string_view>

#include "http/request.h"

namespace http {

// Base-10 integer; 0 when the text does not parse, clamped at the 64-bit bounds on overflow.
int64_t ParseInt(std::string_view text);

// The first occurrence of key parsed as above; `fallback` only when the key is absent
// (present but empty parses as 0).
int64_t QueryInt(const Request& req, std::string_view key, int64_t fallback);

}  // namespace http

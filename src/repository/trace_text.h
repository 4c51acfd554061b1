#pragma once

#include <string>

#include "http/json.h"
#include "util/datetime.h"

// Texts for the repository's "[DEBUG]" trace lines on standard output.
namespace trace {

// A value in the traces' plain form: objects as map[key:value ...] with keys in byte order,
// lists as [a b], texts bare, null as <nil>.
std::string Value(const http::Json& value);

// A date-time in its long form with zone: "2024-03-05 14:07:09 +0100 CET" (a fraction only when
// it is not zero).
std::string Time(const DateTime& t);

}  // namespace trace

#pragma once

#include <string>

#include "http/json.h"
#include "repository/trace_fields.h"

// Texts for the repository's "[DEBUG]" trace lines on standard output.
namespace trace {

// A value in the traces' plain form: objects as map[key:value ...] with keys in byte order,
// lists as [a b], texts bare, null as <nil>.
std::string Value(const http::Json& value);

}  // namespace trace

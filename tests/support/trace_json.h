#pragma once

#include <string>

#include "http/json.h"
#include "repository/trace_fields.h"

// The "[DEBUG]" trace form read off any JSON value. The server writes its traces field by field
// (repository/trace_fields.h); tests check that the two agree on the answers' own JSON.
namespace trace {

// A value in the traces' plain form: objects as map[key:value ...] with keys in byte order,
// lists as [a b], texts bare, null as <nil>.
std::string Value(const http::Json& value);

}  // namespace trace

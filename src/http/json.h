#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace http {

// Answer values. Objects are written with their keys in ascending byte order unless they were
// made by Record(), which keeps insertion order (User, ErrorResponse, token claims).
using Json = nlohmann::ordered_json;

// An empty object that the writer emits in insertion order.
Json Record();
bool IsRecord(const Json& value);

// Compact JSON: sorted map keys, "<", ">", "&", U+2028 and U+2029 escaped as \uXXXX,
// invalid UTF-8 replaced by U+FFFD, no trailing newline.
std::string WriteJson(const Json& value);
void AppendJson(std::string& out, const Json& value);

}  // namespace http

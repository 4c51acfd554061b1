#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace http {

// Answer values. Objects are written with their keys in ascending byte order unless they were
// made by Record(), which keeps insertion order (User, ErrorResponse, token claims).
using Json = nlohmann::ordered_json;

// An empty object that the writer emits in insertion order. Fill it as any object
// (rec["message"] = ...) and nest it anywhere.
//
// The mark is a first member under kRecordMarkKey whose value is a binary value of subtype
// kRecordMarkSubtype. Parsed JSON never holds binary values, so no client-made key can pass for
// the mark, and the writer never emits it. Because the mark is a real member, a record's size()
// and operator== count it: compare written text, or use IsRecord, rather than == against a
// plain object.
Json Record();
bool IsRecord(const Json& value);

inline constexpr std::string_view kRecordMarkKey{"\0\x01record", 8};
inline constexpr std::uint64_t kRecordMarkSubtype = 0x7e;

// Compact JSON: sorted map keys, "<", ">", "&", U+2028 and U+2029 escaped as \uXXXX,
// invalid UTF-8 replaced by U+FFFD, no trailing newline.
std::string WriteJson(const Json& value);
void AppendJson(std::string& out, const Json& value);

}  // namespace http

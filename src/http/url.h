#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace http {

// Percent-decoding of a URL path ("+" stays "+"); nothing for a malformed escape.
std::optional<std::string> UnescapePath(std::string_view raw);

// C0 controls (CR, LF, NUL, ...) and DEL: never part of a path or query a client may use, and
// never allowed into a header or a log line.
bool IsControlCharacter(char c);
bool HasControlCharacter(std::string_view text);
// Whether a raw query holds a control character, as sent or behind a %-escape.
bool QueryHasControlCharacter(std::string_view rawQuery);

}  // namespace http

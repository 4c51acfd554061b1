#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace http {

// Percent-decoding of a URL path ("+" stays "+"); nothing for a malformed escape.
std::optional<std::string> UnescapePath(std::string_view raw);

}  // namespace http

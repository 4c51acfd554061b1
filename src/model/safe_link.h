#pragma once

#include <string>
#include <string_view>
#include <vector>

// Links and image references that are stored and later put into pages as href or src.
namespace model {

// A link is followed; an image is only shown, so it may also be an inline image (data:image/...).
enum class LinkUse { Link, Image };

// Whether `value` may be stored for browsers: a text without a URL scheme (a relative path, plain
// text, ""), an http or https address, or for an image an image data URL. Anything else that
// names a scheme (javascript:, vbscript:, file:, other data:) is refused. The scheme is read the
// way browsers read it: after leading blanks and control characters, ignoring tabs and line
// breaks, in any letter case.
bool IsSafeLink(std::string_view value, LinkUse use);
bool AreSafeLinks(const std::vector<std::string>& values, LinkUse use);

}  // namespace model

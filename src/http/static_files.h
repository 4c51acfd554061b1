#pragma once

#include <string>
#include <string_view>

#include "http/request.h"
#include "http/response.h"

namespace http {

inline constexpr std::string_view kUploadsPrefix = "/uploads/";

// Serves GET and HEAD under "/uploads/" from `root` (./uploads): type by extension (else sniffed),
// Last-Modified with If-Modified-Since, single byte ranges. Returns false, answering nothing, when
// the path names no regular file inside the root (dot segments and links leading out included);
// the caller then answers with the not-found handler.
bool ServeStatic(const std::string& root, const Request& req, Response& res);

// The media type for a file name's extension; empty when unknown.
std::string_view TypeByExtension(std::string_view name);
// A media type guessed from the first bytes of a file.
std::string_view SniffContentType(std::string_view head);

}  // namespace http

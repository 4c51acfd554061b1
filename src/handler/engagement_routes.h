#pragma once

#include <optional>
#include <string>

#include "http/json.h"
#include "http/request.h"
#include "http/response.h"
#include "util/error.h"

// Plumbing shared by the like, collection, view and comment routes of the three kinds.
namespace engagement_routes {

// 200 with the service's answer, or 500 with the error's text whatever its kind.
void Answer(http::Response& res, const Result<http::Json>& answer);

// The "content" of a new comment or reply. A body without a usable one is answered 400
// "Invalid request data" here, and nothing is returned.
std::optional<std::string> BindContent(const http::Request& req, http::Response& res);

}  // namespace engagement_routes

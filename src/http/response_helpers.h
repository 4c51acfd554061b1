#pragma once

#include <string_view>

#include "http/json.h"
#include "http/response.h"

namespace http {

inline constexpr std::string_view kJsonContentType = "application/json; charset=utf-8";

// {"message": message, "data": null} with the given status.
void Error(Response& res, int status, std::string_view message);
// The value itself as the body, status 200.
void Success(Response& res, const Json& data);
// Any JSON body with any status.
void WriteJsonResponse(Response& res, int status, const Json& data);

}  // namespace http

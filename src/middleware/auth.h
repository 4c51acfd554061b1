#pragma once

#include "http/request.h"
#include "http/response.h"

namespace middleware {

// Both answer and return false when the request must stop here.
// 401 "Authorization header required" / "Invalid token"; on success the token's identity is
// stored in the request.
bool AuthMiddleware(http::Request& req, http::Response& res);
// 403 "Admin access required" unless the stored role is exactly "admin".
bool AdminMiddleware(http::Request& req, http::Response& res);

}  // namespace middleware

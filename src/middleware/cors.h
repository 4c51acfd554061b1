#pragma once

#include "http/request.h"
#include "http/response.h"

namespace middleware {

// Sets the CORS headers; answers 204 and returns false for OPTIONS.
bool CORS(http::Request& req, http::Response& res);

}  // namespace middleware

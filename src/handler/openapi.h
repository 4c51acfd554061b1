#pragma once

#include <string_view>

#include "http/request.h"
#include "http/response.h"

namespace handler {

// docs/openapi.yaml as compact JSON, converted and compiled in at build time.
std::string_view OpenApiDocumentJson();

// GET /openapi.json: the API reference, public.
void ServeOpenApiDocument(http::Request& req, http::Response& res);

}  // namespace handler

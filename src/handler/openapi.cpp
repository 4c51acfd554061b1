#include "handler/openapi.h"

#include <string>

#include "http/response_helpers.h"

namespace handler {

void ServeOpenApiDocument([[maybe_unused]] http::Request& req, http::Response& res) {
  // The bytes are already JSON; writing them through the JSON writer would parse them again.
  static const std::string body(OpenApiDocumentJson());
  res.SetStatus(200);
  res.SetHeader("Content-Type", std::string(http::kJsonContentType));
  res.SetBody(body);
  res.MarkWritten();
}

}  // namespace handler

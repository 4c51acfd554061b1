/*
 * Defines the engagement helpers used by the course routes. Answer writes a service's JSON result
 * as 200, or any error as 500 through kStatementFailures. BindContent extracts the comment text
 * and writes the 400 itself.
 */
#include "handler/engagement_routes.h"

#include "http/binder.h"
#include "http/response_helpers.h"

namespace engagement_routes {
namespace {

// The required content field is the only one read from the body.
const http::RecordSpec kCommentRequest = {
    .name = "CommentRequest",
    .fields = {{.field = "Content", .key = "content", .type = http::FieldType::Text, .required = true}},
};

}  // namespace

void Answer(http::Response& res, const Result<http::Json>& answer) {
  http::Reply(res, answer, http::kStatementFailures);
}

std::optional<std::string> BindContent(const http::Request& req, http::Response& res) {
  auto bound = http::Bind(req, kCommentRequest);
  if (!bound) {
    http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
    return std::nullopt;
  }
  return bound->Text("content");
}

}  // namespace engagement_routes

/*
 * Accepts new tool submissions and updates. SubmitTool reads either a JSON body through the binder
 * or a form body field by field. It requires the core fields to be non-empty, checks links, logs
 * what it got and then calls the service. UpdateTool instead uses the general Bind path and relies
 * on the spec's own field rules. Both map service failures with kStatementFailures.
 */
#include <fmt/format.h>

#include "handler/catalogue_json.h"
#include "handler/tool.h"
#include "http/binder.h"
#include "http/response_helpers.h"
#include "util/log.h"

namespace handler {

namespace {

// A list the way the log has always shown it: "[a b c]".
std::string ListText(const std::vector<std::string>& items) { return fmt::format("[{}]", fmt::join(items, " ")); }

// Form bodies (url-encoded or multipart) are read field by field, without the binder; a body
// that cannot be parsed reads as an empty form.
model::ToolSubmitRequest ToolRequestFromForm(const http::Request& req) {
  // A form is read from the raw request here instead of through Bind, so the spec's field rules
  // never see form submissions; IsComplete takes their place.
  auto form = http::ParseForm(req);
  // A parse failure yields a request with every field empty, which IsComplete then rejects as
  // missing fields.
  if (!form) return {};
  // A missing key reads as an empty string; for a repeated key, only its first value is kept.
  auto first = [&](std::string_view key) { return form->First(key).value_or(""); };
  // The braces fill ToolSubmitRequest in member order, so this list must follow the struct: name,
  // link, description, description_detail, catagory, tags, images, type.
  return {first("name"),     first("link"),     first("description"), first("description_detail"),
          first("catagory"), form->All("tags"), form->All("images"),  first("type")};
}

// Images and type are not required; Tags counts as present when at least one tags value was sent,
// even an empty one.
bool IsComplete(const model::ToolSubmitRequest& r) {
  return !r.Name.empty() && !r.Link.empty() && !r.Description.empty() && !r.DescriptionDetail.empty() &&
         !r.Category.empty() && !r.Tags.empty();
}

}  // namespace

void ToolHandler::SubmitTool(http::Request& req, http::Response& res) {
  int64_t userID = req.UserID();
  std::string_view contentType = req.Header("Content-Type");

  model::ToolSubmitRequest body;
  // Only this exact value is JSON here; anything else, parameters included, is read as a form.
  if (contentType == "application/json") {
    // BindJson is called directly, so the method never switches this to query binding the way Bind
    // would.
    auto bound = http::BindJson(req, model::kToolSubmitRequest);
    if (!bound) {
      logx::Line("[DEBUG] SubmitTool binding error: {}", bound.error().Text());
      logx::Line("[DEBUG] SubmitTool Content-Type: {}", contentType);
      logx::Line("[DEBUG] SubmitTool userID: {}", userID);
      // Unlike the other failures in this file, this message carries the binder's own error text
      // after the fixed prefix.
      return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data: " + bound.error().Text()});
    }
    body = model::ToolSubmitRequestFrom(*bound);
  } else {
    body = ToolRequestFromForm(req);
  }

  // The same check runs whether the body came from JSON or from a form.
  if (!IsComplete(body)) {
    logx::Line(
        "[DEBUG] SubmitTool validation failed: Name={}, Link={}, Description={}, DescriptionDetail={}, Category={}, "
        "Tags={}",
        body.Name, body.Link, body.Description, body.DescriptionDetail, body.Category, ListText(body.Tags));
    return http::Failure(res, {ErrorKind::InvalidInput, "Missing required fields"});
  }
  // Checked only after completeness, so a request with both problems reports the missing fields.
  if (!model::HasSafeLinks(body)) return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});

  logx::Line("[DEBUG] SubmitTool success: Name={}, Tags={}, Images={}", body.Name, ListText(body.Tags),
               ListText(body.Images));
  // The user id was read at the start and is reused here.
  auto answer = service_->SubmitTool(req.Ctx(), userID, body);
  if (!answer) return http::Failure(res, answer.error(), http::kStatementFailures);
  http::Success(res, handler::Envelope("Tool submitted successfully", handler::ToJson(*answer)));
}

void ToolHandler::UpdateTool(http::Request& req, http::Response& res) {
  // Bind chooses query, JSON, multipart or url-encoded reading from the method and Content-Type,
  // and no completeness check follows.
  auto bound = http::Bind(req, model::kToolSubmitRequest);
  if (!bound) return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
  auto request = model::ToolSubmitRequestFrom(*bound);
  if (!model::HasSafeLinks(request)) return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
  auto updated = service_->UpdateTool(req.Ctx(), req.UserID(), std::string(req.Param("resourceId")), request);
  if (!updated) return http::Failure(res, updated.error(), http::kStatementFailures);
  // The update answer holds only the message, not the updated record.
  http::Json answer = http::Json::object();
  answer["message"] = "Tool updated successfully";
  http::Success(res, answer);
}

}  // namespace handler
